import { fullHtml, sessionViewer } from './harness/differential';
const text = "[^2]\n[^2]:o<textarea>";
const v = sessionViewer();
console.log(JSON.stringify(fullHtml(text))); console.log(JSON.stringify(v(text)));
