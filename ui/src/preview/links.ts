// What a click on a link of the preview does. The window never leaves the document.
import { revealAnchor } from './lazyRuns';

export type LinkAction = { kind: 'anchor'; id: string } | { kind: 'external'; url: string } | { kind: 'none' };

const EXTERNAL = /^(?:https?:|mailto:|tel:)/i;

export function linkAction(href: string | null): LinkAction {
  const address = (href ?? '').trim();
  if (address.startsWith('#')) {
    let id = address.slice(1);
    try {
      id = decodeURIComponent(id);
    } catch {
      /* keep the id as written */
    }
    return id ? { kind: 'anchor', id } : { kind: 'none' };
  }
  if (EXTERNAL.test(address)) return { kind: 'external', url: address };
  return { kind: 'none' };
}

function findAnchor(preview: HTMLElement, id: string): HTMLElement | null {
  for (const el of preview.querySelectorAll<HTMLElement>('[id], a[name]')) {
    if (el.id === id || (el.tagName === 'A' && el.getAttribute('name') === id)) return el;
  }
  return null;
}

/** Handles a click inside the preview; links are resolved here instead of by the browser. */
export function handlePreviewClick(
  event: { target: EventTarget | null; preventDefault(): void },
  preview: HTMLElement,
  openExternalLink: (url: string) => void,
): void {
  const target = event.target instanceof Element ? event.target : null;
  const link = target?.closest('a, area');
  if (!link || !preview.contains(link)) return;
  event.preventDefault();
  const action = linkAction(link.getAttribute('href') ?? link.getAttribute('xlink:href'));
  if (action.kind === 'external') {
    openExternalLink(action.url);
  } else if (action.kind === 'anchor') {
    const scrollTo = (anchor: HTMLElement | null) => {
      if (anchor) preview.scrollTop += anchor.getBoundingClientRect().top - preview.getBoundingClientRect().top;
    };
    const anchor = findAnchor(preview, action.id);
    // The target may lie in a part of the document not rendered yet.
    if (anchor) scrollTo(anchor);
    else void revealAnchor(preview, action.id).then((shown) => shown && scrollTo(findAnchor(preview, action.id)));
  }
}
