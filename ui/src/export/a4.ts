/** A4 portrait in millimetres; the capture is scaled to the page's width. */
export const A4_MM = { width: 210, height: 297 };
