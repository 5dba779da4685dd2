// HTML to Markdown for every import: ATX headings, fenced code, the GitHub-flavoured rules
// (tables, strikethrough, task-list items) and the converter's other defaults. The converter
// parses the HTML into a document of its own, detached from the page: nothing in it runs or loads.
import TurndownService from 'turndown';
import { gfm } from 'turndown-plugin-gfm';

export interface MarkdownOptions {
  /** Writes every image as "![alt](src)", without a title (the PDF import). */
  plainImages?: boolean;
  /** Drops elements that carry no document text (a fetched web page's scripts and styles). */
  dropPageChrome?: boolean;
}

export function htmlToMarkdown(html: string, options: MarkdownOptions = {}): string {
  if (html.trim() === '') return '';
  const service = new TurndownService({ headingStyle: 'atx', codeBlockStyle: 'fenced' });
  service.use(gfm);
  if (options.plainImages) {
    service.addRule('image', {
      filter: 'img',
      replacement: (_content, node) => {
        const img = node as HTMLElement;
        return `![${img.getAttribute('alt') ?? ''}](${img.getAttribute('src') ?? ''})`;
      },
    });
  }
  if (options.dropPageChrome) {
    service.remove(['script', 'style', 'noscript', 'template', 'title', 'iframe', 'object', 'embed'] as never);
  }
  return service.turndown(html);
}
