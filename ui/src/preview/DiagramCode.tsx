import { memo, type ReactNode } from 'react';
import { renderSvg } from 'nomnoml';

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

function PlantUml({ source }: { source: string }) {
  try {
    const svg = renderSvg(source);
    return (
      <div
        className="plantuml-diagram"
        style={{ textAlign: 'center', margin: '1em 0' }}
        dangerouslySetInnerHTML={{ __html: svg }}
      />
    );
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return (
      <div className="plantuml-diagram" style={{ textAlign: 'center', margin: '1em 0', color: 'red' }}>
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
