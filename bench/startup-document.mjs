// The start-up benches' document (bench/startup.sh, bench/first-screen.mjs, bench/preview-worker.mjs):
// sections of a heading, a paragraph, a list and a table, cut at `size` characters.
export function startupDocument(size) {
  let text = '';
  for (let i = 1; i <= size / 100 + 10; i++) {
    text += `\n## Section ${i}\n\nSome *emphasis*, a [link](https://example.org/${i}) and \`code\`.\n\n- item one\n- item two\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n`;
  }
  return text.slice(0, size);
}
