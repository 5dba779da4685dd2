/** The file ending of encrypted documents. */
export const QVLT_EXTENSION = '.qvlt';
