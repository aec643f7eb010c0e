// The largest requests the argument limits allow, over `kernwell --serve` on a library of
// 20,000 faces: coverage_matrix over 256 languages, and proof_campaign with a 64 KiB text on a
// campaign of 256 languages whose every line reads a real font file. Each is timed with the
// size of its answer, and a snapshot is asked for while it runs; the snapshot's time is given
// as a ratio against a snapshot alone, measured in the same run (the floor).
//
// Usage: node bench/bounds.mjs [BUILD_DIR]   (KW_BENCH_FACES changes the library size)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const here = path.dirname(new URL(import.meta.url).pathname);
if (process.argv[2]) process.env.KW_BUILD = path.resolve(process.argv[2]);
const { dataFile, fixtureFont, makeHome, startServer } = await import('../tests/browser/harness.mjs');

const FACES = Number(process.env.KW_BENCH_FACES || 20000);
const RUNS = 7;
const LANGUAGES = 256; // the most a request may name
const TEXT_BYTES = 64 * 1024; // the longest proof text

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The generated library, with one family moved onto a real font file and a campaign of the
// largest size whose body role uses that family for every language.
function libraryHome() {
  const home = makeHome();
  const file = dataFile(home, 'library.json');
  execFileSync('/usr/bin/python3', [path.join(here, 'make_library.py'), file, String(FACES)]);
  const library = JSON.parse(fs.readFileSync(file, 'utf8'));
  const family = library.faces[0].family;
  for (const face of library.faces) if (face.family === family) face.path = fixtureFont;
  const known = JSON.parse(fs.readFileSync(path.join(here, '../core/language/language_table.json'), 'utf8')).map(
    (row) => row.code,
  );
  const languages = [...known];
  for (let i = 0; languages.length < LANGUAGES; ++i) languages.push(`x-${i}`);
  fs.writeFileSync(file, JSON.stringify(library));
  return { home, file, family, languages };
}

// Creates the campaign through the program (so that its record is whole), then assigns the
// family to every cell of its body role in the stored file.
async function addCampaign({ home, file, family, languages }) {
  const server = await startServer({ home });
  const [campaign] = await server.invoke('create_campaign', { name: 'Largest', languages });
  await server.stop();
  const library = JSON.parse(fs.readFileSync(file, 'utf8'));
  campaign.assignments = Object.fromEntries(languages.map((code) => [`body|${code}`, family]));
  library.campaigns = [campaign];
  fs.writeFileSync(file, JSON.stringify(library));
  return campaign.id;
}

async function timed(server, name, args) {
  const start = performance.now();
  const response = await fetch(`${server.origin}/invoke/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Kernwell-Token': server.token },
    body: JSON.stringify(args),
  });
  const body = await response.text();
  if (!response.ok) throw new Error(`${name}: ${response.status} ${body.slice(0, 200)}`);
  return { ms: performance.now() - start, bytes: Buffer.byteLength(body) };
}

// The request's own time and answer size, and the time of a snapshot asked for 5 ms into it.
async function withSnapshot(server, name, args) {
  const work = timed(server, name, args);
  await new Promise((resolve) => setTimeout(resolve, 5));
  const snapshot = await timed(server, 'snapshot', {});
  return { work: await work, snapshot };
}

const made = libraryHome();
const { home, languages } = made;
const id = await addCampaign(made);
const server = await startServer({ home });
try {
  const text = 'Hamburgefonstiv ÀÉÎÕÜ Жук '.repeat(TEXT_BYTES).slice(0, TEXT_BYTES / 2);
  const proofText = Buffer.from(text)
    .subarray(0, TEXT_BYTES)
    .toString()
    .replace(/\uFFFD$/, '');
  const requests = {
    coverage_matrix: { languages, limit: 500 },
    proof_campaign: { id, roleId: 'body', text: proofText },
  };
  const alone = [];
  const rows = {};
  for (let run = 0; run < RUNS; ++run) {
    alone.push((await timed(server, 'snapshot', {})).ms);
    for (const [name, args] of Object.entries(requests)) {
      (rows[name] ??= []).push(await withSnapshot(server, name, args));
    }
  }
  const floor = median(alone);
  console.log(
    `${FACES} faces, ${languages.length} languages, proof text ${Buffer.byteLength(proofText)} bytes; medians of ${RUNS} runs`,
  );
  console.log(`snapshot alone: ${floor.toFixed(1)} ms`);
  for (const [name, runs] of Object.entries(rows)) {
    const work = median(runs.map((r) => r.work.ms));
    const snapshot = median(runs.map((r) => r.snapshot.ms));
    console.log(
      `${name}: ${work.toFixed(1)} ms, answer ${runs[0].work.bytes} bytes; ` +
        `snapshot during it ${snapshot.toFixed(1)} ms = ${(snapshot / floor).toFixed(2)}x the snapshot alone`,
    );
  }
} finally {
  await server.stop();
  fs.rmSync(home, { recursive: true, force: true });
}
