import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Some components load their renderers on demand; on a slow or busy machine that takes more
// than the default second.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => cleanup());
