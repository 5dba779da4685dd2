// A process's memory as the benchmarks read it: one field of its smaps rollup, and its PSS once
// the process has settled.
import fs from 'node:fs';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A field of /proc/PID/smaps_rollup ("Pss", "Anonymous", ...), in MB. */
export const smapsMb = (pid: string, field = 'Pss') =>
  Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0) / 1024;

/** PSS of the process once it moved less than 2 % over 5 s (sampled each second, at most 90 s). */
export async function settled(pid: string): Promise<number> {
  const samples: number[] = [];
  for (let i = 0; i < 90; i++) {
    await sleep(1000);
    samples.push(smapsMb(pid));
    const last = samples.slice(-6);
    if (last.length === 6 && (Math.max(...last) - Math.min(...last)) * 100 < 2 * Math.max(...last)) break;
  }
  return samples[samples.length - 1];
}
