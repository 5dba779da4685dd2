/** The file ending of encrypted documents. */
export const QVLT_EXTENSION = '.qvlt';

/** The file dialogs' filter for encrypted documents. */
export const ENCRYPTED_FILTER = { name: 'Encrypted Document', extensions: ['qvlt'] };
