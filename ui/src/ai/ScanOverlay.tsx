// The full-window layer shown while a repository scan runs: progress, current file and Cancel.
import { useRef } from 'react';
import { useDialogFrame } from '../ui-kit';
import type { ScanProgressState } from './runner';
import { useAIRunState, useAIRuntime } from './runtime';
import './kevoai.css';

export const percentOf = (done: number, total: number) => (total > 0 ? Math.round((done / total) * 100) : 0);

export default function ScanOverlay() {
  const { runner } = useAIRuntime();
  const scan = useAIRunState((s) => s.scanProgress);
  if (!scan.isScanning) return null;
  return <ScanLayer scan={scan} cancel={() => runner.cancel()} />;
}

// The KevoAI panel is drawn above this layer and stays usable, so its own Cancel Scan works too.
const aiPanels = () => [...document.querySelectorAll<HTMLElement>('.kevoai-panel')];

// A dialog without Escape: only its Cancel (or the panel's) stops the scan.
function ScanLayer({ scan, cancel }: { scan: ScanProgressState; cancel: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useDialogFrame(box, cancel, false, aiPanels);
  return (
    <div className="kevoai-scan-overlay" role="dialog" aria-modal="true" aria-labelledby="kevoai-scan-title">
      <div ref={box} className="kevoai-scan-box">
        <h3 id="kevoai-scan-title">Scanning Repository…</h3>
        <div className="kevoai-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percentOf(scan.filesProcessed, scan.totalFiles)}>
          <div style={{ width: `${percentOf(scan.filesProcessed, scan.totalFiles)}%` }} />
        </div>
        <div>
          {scan.filesProcessed} / {scan.totalFiles} files
        </div>
        <div className="kevoai-current-file" title={scan.currentFile}>
          {scan.currentFile || 'Preparing…'}
        </div>
        <button type="button" className="btn secondary" data-dialog-safe onClick={cancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
