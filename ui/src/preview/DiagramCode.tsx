import { memo, useEffect, useState, type ReactNode } from 'react';

type Nomnoml = typeof import('nomnoml');

const errorBoxStyle = {
  textAlign: 'left',
  background: '#f5f5f5',
  padding: '10px',
  borderRadius: '5px',
} as const;

function codeText(children: ReactNode): string {
  if (typeof children === 'string') return children;
  if (Array.isArray(children)) return children.map(codeText).join('');
  return '';
}

/** Source of a diagram element of the preview, kept so that it can be drawn again. */
export const DIAGRAM_SOURCE_ATTRIBUTE = 'data-diagram-source';

// nomnoml is loaded when the first "plantuml" block is drawn, not with the page.
let nomnoml: Promise<Nomnoml> | null = null;
let nomnomlLoaded: Nomnoml | null = null;

function loadNomnoml(): Promise<Nomnoml> {
  nomnoml ??= import('nomnoml').then(
    (module) => (nomnomlLoaded = module),
    (error: unknown) => {
      nomnoml = null; // a later block tries again
      throw error;
    },
  );
  return nomnoml;
}

const diagramStyle = { textAlign: 'center', margin: '1em 0' } as const;

function PlantUml({ source }: { source: string }) {
  const [library, setLibrary] = useState<Nomnoml | Error | null>(nomnomlLoaded);
  useEffect(() => {
    if (library) return;
    let live = true;
    loadNomnoml().then(
      (module) => live && setLibrary(module),
      (error: unknown) => live && setLibrary(error instanceof Error ? error : new Error(String(error))),
    );
    return () => {
      live = false;
    };
  }, [library]);
  if (!library) return <div className="plantuml-diagram" style={diagramStyle} />;
  try {
    if (library instanceof Error) throw library;
    const svg = library.renderSvg(source);
    return (
      <div
        className="plantuml-diagram"
        style={diagramStyle}
        dangerouslySetInnerHTML={{ __html: svg }}
      />
    );
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return (
      <div className="plantuml-diagram" style={{ ...diagramStyle, color: 'red' }}>
        <p>Error rendering UML diagram:</p>
        <pre style={errorBoxStyle}>{message}</pre>
        <details style={{ marginTop: '10px' }}>
          <summary style={{ cursor: 'pointer' }}>View source code</summary>
          <pre style={errorBoxStyle}>{source}</pre>
        </details>
      </div>
    );
  }
}

type CodeProps = { className?: string; children?: ReactNode; node?: unknown } & Record<string, unknown>;

// Code elements arrive with "inline-code" or "code-block" already set by the pipeline.
// Mermaid sources become diagram elements; "plantuml" sources are drawn by nomnoml.
function PreviewCodeImpl({ className, children, node: _node, ...rest }: CodeProps) {
  const classes = (className ?? '').split(/\s+/);
  if (classes.includes('language-mermaid') || classes.includes('language-plantuml')) {
    const source = codeText(children).replace(/\n$/, '');
    if (classes.includes('language-plantuml')) return <PlantUml source={source} />;
    // A new element per source: a changed diagram is never mistaken for one already drawn.
    return (
      <div key={source} className="mermaid" {...{ [DIAGRAM_SOURCE_ATTRIBUTE]: source }}>
        {source}
      </div>
    );
  }
  return (
    <code className={className} {...rest}>
      {children}
    </code>
  );
}

export const PreviewCode = memo(PreviewCodeImpl);
