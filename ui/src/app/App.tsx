import { useEffect, useState } from 'react';

type Bridge = { invoke(cmd: string, args?: unknown): Promise<unknown> };

// Placeholder start page: asks the shell for the command-line document and shows the answer.
export function App() {
  const [fromArgs, setFromArgs] = useState<string>('');
  useEffect(() => {
    const bridge = (window as unknown as { __RIZU_INTERNALS__?: Bridge }).__RIZU_INTERNALS__;
    if (!bridge) return;
    bridge
      .invoke('open_file_from_args', {})
      .then((v) => setFromArgs(JSON.stringify(v)))
      .catch((e) => setFromArgs(`error: ${String(e)}`));
  }, []);
  return (
    <main>
      <h1>RizuRazede</h1>
      <p id="open-file-from-args">{fromArgs}</p>
    </main>
  );
}
