// Temporary folders that live as long as the test process: homes, profiles and font copies of
// the page and shell tests and of the benchmarks built on them go at exit.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const temporaryFolders = [];
process.on('exit', () => {
  for (const folder of temporaryFolders) fs.rmSync(folder, { recursive: true, force: true });
});

export function tempDir(prefix) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  temporaryFolders.push(folder);
  return folder;
}
