// Floods against `kernwell --serve`, measured by the server's memory (its resident size in
// /proc): request heads past their limits are answered and closed without a token, and a very
// large font goes out to slow readers without being held in memory.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fixtureFont, startServer, tempDir } from '../harness.mjs';

const MiB = 1 << 20;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let server;
let fontFile;
let faceId;

before(async () => {
  const folder = tempDir('kw-large-');
  fontFile = path.join(folder, 'Large.ttf');
  fs.copyFileSync(fixtureFont, fontFile);
  server = await startServer({ folders: [folder] });
  [faceId] = (await server.invoke('snapshot')).faces.map((face) => face.id);
});

after(async () => {
  if (server) assert.deepEqual(await server.stop(), { code: 0, signal: null });
});

// The server's resident memory now and at its peak since the last reset, in bytes.
function memory() {
  const status = fs.readFileSync(`/proc/${server.child.pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]) * 1024;
  return { now: field('VmRSS'), peak: field('VmHWM') };
}

// Starts the peak over from the resident size now.
const resetPeak = () => fs.writeFileSync(`/proc/${server.child.pid}/clear_refs`, '5');

// Opens a connection, writes `head`, then `line` over and over while the server reads, until
// `until` resolves or the server closes. Resolves with what the server answered.
function flood(head, line, until) {
  return new Promise((resolve) => {
    const socket = net.connect(server.port, '127.0.0.1');
    const chunk = Buffer.from(line.repeat(Math.ceil(65536 / Math.max(1, line.length))));
    let answer = '';
    let stopped = false;
    const pump = () => {
      while (line && !stopped && !socket.destroyed && socket.write(chunk));
    };
    socket.on('connect', () => {
      socket.write(head);
      pump();
    });
    socket.on('drain', pump);
    socket.on('data', (d) => (answer += d.toString('latin1')));
    socket.on('error', () => {}); // the server closes while this still writes
    socket.on('close', () => resolve(answer));
    until.then(() => {
      stopped = true;
      socket.destroy();
    });
  });
}

const statusOf = (answer) => answer.split('\r\n')[0];

test('a request head past its limits is answered 414 or 431, without a token', async () => {
  const host = `Host: 127.0.0.1:${server.port}\r\n`;
  const cases = [
    { name: 'endless request line', head: 'GET /', line: 'a', status: 'HTTP/1.1 414 URI Too Long' },
    {
      name: 'header lines without end',
      head: `GET /index.html HTTP/1.1\r\n${host}`,
      line: 'X-Flood: 1\r\n',
      status: 'HTTP/1.1 431 Request Header Fields Too Large',
    },
    {
      name: 'lines ending in LF alone',
      head: `GET /index.html HTTP/1.1\r\n${host}`,
      line: 'X-Flood: 1\n\n',
      status: 'HTTP/1.1 431 Request Header Fields Too Large',
    },
    {
      name: 'one endless header line',
      head: `GET /index.html HTTP/1.1\r\n${host}X-Flood: `,
      line: 'a',
      status: 'HTTP/1.1 431 Request Header Fields Too Large',
    },
    {
      name: 'a head of 99 fields within the limits',
      head: `GET /index.html HTTP/1.1\r\n${host}${'X-Field: 1\r\n'.repeat(98)}Connection: close\r\n\r\n`,
      line: '',
      status: 'HTTP/1.1 200 OK',
    },
    {
      name: 'a command with a flood after its token',
      head: `POST /invoke/snapshot HTTP/1.1\r\n${host}X-Kernwell-Token: ${server.token}\r\n`,
      line: 'Cookie: a=b\r\n',
      status: 'HTTP/1.1 431 Request Header Fields Too Large',
    },
  ];
  for (const c of cases) {
    // Never ends by itself: only the server's answer and close end it.
    const answer = await flood(c.head, c.line, new Promise(() => {}));
    assert.equal(statusOf(answer), c.status, c.name);
  }
});

test('four connections flooding header lines for ten seconds grow the server by less than 64 MB', async (t) => {
  const before = memory().now;
  resetPeak();
  const head = `GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n`;
  const over = sleep(10000);
  let ended = false;
  over.then(() => (ended = true));
  // Each flooder connects again whenever the server closes its connection.
  const flooder = async () => {
    const answers = [];
    while (!ended) answers.push(statusOf(await flood(head, 'X-Flood: 1\r\n', over)));
    return answers;
  };
  const answers = (await Promise.all([flooder(), flooder(), flooder(), flooder()])).flat();
  const grown = memory().peak - before;
  t.diagnostic(`grew by ${(grown / MiB).toFixed(1)} MB at its peak`);
  assert.ok(grown < 64 * MiB, `grew by ${(grown / MiB).toFixed(1)} MB`);
  assert.ok(answers.includes('HTTP/1.1 431 Request Header Fields Too Large'), answers.join());
  assert.deepEqual((await server.invoke('snapshot')).faces.length, 1, 'the server still answers');
});

test("a face served from its file comes whole, with the answer's headers", async () => {
  const response = await fetch(`${server.origin}/kwfont/${faceId}?t=${server.token}`);
  assert.equal(response.status, 200);
  assert.deepEqual(Buffer.from(await response.arrayBuffer()), fs.readFileSync(fontFile));
  const headers = ['content-type', 'cache-control', 'access-control-allow-origin', 'x-content-type-options'];
  assert.deepEqual(
    headers.map((name) => response.headers.get(name)),
    ['font/ttf', 'max-age=86400', '*', 'nosniff'],
  );
});

// Opens an event stream on a socket of its own; `status` resolves with its status line.
function eventStream() {
  const socket = net.connect(server.port, '127.0.0.1');
  let received = '';
  const status = new Promise((resolve) => {
    socket.on('data', (d) => {
      received += d.toString('latin1');
      if (received.includes('\r\n')) resolve(statusOf(received));
    });
    socket.on('close', () => resolve(statusOf(received)));
  });
  socket.on('error', () => {});
  socket.write(`GET /events?t=${server.token} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`);
  return { status, close: () => socket.destroy() };
}

// The server's connections its client has closed but it still holds (close-wait, state 08).
function heldAfterClose() {
  const local = `:${server.port.toString(16).toUpperCase().padStart(4, '0')}`;
  const rows = fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1);
  return rows.map((row) => row.trim().split(/\s+/)).filter((f) => f[1]?.endsWith(local) && f[3] === '08').length;
}

test('event streams are counted apart from connections and end as soon as their client closes', async () => {
  const streams = Array.from({ length: 12 }, eventStream);
  const statuses = await Promise.all(streams.map((s) => s.status));
  const count = (status) => statuses.filter((line) => line === status).length;
  assert.deepEqual([count('HTTP/1.1 200 OK'), count('HTTP/1.1 503 Service Unavailable')], [8, 4], statuses.join());
  const page = await fetch(`${server.origin}/index.html`);
  assert.equal(page.status, 200, 'a page file beside eight streams');
  streams.forEach((s) => s.close());
  // Five seconds only keep a fault from hanging the test: the server notices at once.
  for (let i = 0; i < 50 && heldAfterClose() > 0; i += 1) await sleep(100);
  assert.equal(heldAfterClose(), 0);
  const again = Array.from({ length: 8 }, eventStream);
  assert.deepEqual(await Promise.all(again.map((s) => s.status)), Array(8).fill('HTTP/1.1 200 OK'));
  again.forEach((s) => s.close());
});

// Reads a font answer slowly: `pace` decides after each piece read whether to pause for a
// while. Resolves with the status line and how many body bytes came.
function fontReader(target, pause) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(server.port, '127.0.0.1');
    let head = '';
    let body = 0;
    socket.on('data', (d) => {
      if (!head.includes('\r\n\r\n')) {
        head += d.toString('latin1');
        const end = head.indexOf('\r\n\r\n');
        if (end >= 0) body = head.length - end - 4;
      } else {
        body += d.length;
      }
      pause(socket);
    });
    socket.on('error', reject);
    socket.on('close', () => resolve({ status: head.split('\r\n')[0], body }));
    socket.write(`GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nConnection: close\r\n\r\n`);
  });
}

test('a 500 MB face goes out to three slow readers with the server growing by less than 128 MB', async (t) => {
  const size = 500 * MiB;
  fs.truncateSync(fontFile, size); // the face itself stays as it was; the rest reads as zeros
  const target = `/kwfont/${faceId}?t=${server.token}`;
  const before = memory().now;
  resetPeak();
  // Each reader takes a little at a time, a tenth of a second apart, for the first 3 seconds,
  // so that the three answers are under way together; then it reads the rest at once.
  const started = Date.now();
  const slowly = (socket) => {
    if (Date.now() - started > 3000) return;
    socket.pause();
    setTimeout(() => socket.resume(), 100);
  };
  const answers = await Promise.all([1, 2, 3].map(() => fontReader(target, slowly)));
  const grown = memory().peak - before;
  t.diagnostic(`grew by ${(grown / MiB).toFixed(1)} MB at its peak`);
  for (const answer of answers) assert.deepEqual(answer, { status: 'HTTP/1.1 200 OK', body: size });
  assert.ok(grown < 128 * MiB, `grew by ${(grown / MiB).toFixed(1)} MB`);
});
