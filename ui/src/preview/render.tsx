import type { Root } from 'hast';
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import type { ReactNode } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { PreviewCode } from './DiagramCode';
import { LocalImage } from './LocalImage';

// Stable component identities: a re-render never remounts unchanged parts of the preview.
const components = { img: LocalImage, code: PreviewCode } as unknown as Partial<Components>;

/** Turns the pipeline's tree into React elements. */
export function hastToReact(tree: Root): ReactNode {
  return toJsxRuntime(tree, {
    Fragment,
    components,
    ignoreInvalidStyle: true,
    jsx,
    jsxs,
    passKeys: true,
  });
}
