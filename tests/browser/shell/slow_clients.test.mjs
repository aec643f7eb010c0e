// Slow clients against `kernwell --serve`: connections that send a request one byte every three
// seconds must not keep real requests waiting, are cut at the request deadline, and never
// delay a stop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { REQUEST_DEADLINE_MS, makeHome, startServer } from '../harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Fails the promise after `ms` so that a stalled server fails the test instead of hanging it.
function within(ms, promise, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// A connection that sends a request head one byte every three seconds. `closed` resolves, once
// the server closes the connection, with what it sent back and how long (ms) it was open.
function slowClient(port) {
  const socket = net.connect(port, '127.0.0.1');
  const head = `GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Padding: ${'x'.repeat(200)}\r\n\r\n`;
  let sent = 0;
  let received = '';
  const send = () => {
    if (sent < head.length && !socket.destroyed) socket.write(head[sent++]);
  };
  const timer = setInterval(send, 3000);
  socket.on('connect', send);
  socket.on('data', (d) => (received += d.toString('latin1')));
  socket.on('error', () => {});
  let connectedAt;
  const connected = new Promise((resolve) => socket.on('connect', resolve)).then(() => (connectedAt = Date.now()));
  const closed = new Promise((resolve) =>
    socket.on('close', () => resolve({ received, open: Date.now() - connectedAt })),
  );
  return {
    connected,
    closed,
    end() {
      clearInterval(timer);
      socket.destroy();
    },
  };
}

// One whole request sent at once; resolves with the status line.
function quickRequest(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let received = '';
    socket.on('data', (d) => (received += d.toString('latin1')));
    socket.on('error', reject);
    socket.on('close', () => resolve(received.split('\r\n')[0]));
    socket.write(`GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`);
  });
}

test('real requests are answered while eight slow connections are open', async () => {
  const server = await startServer({ home: makeHome([]) });
  const slow = Array.from({ length: 8 }, () => slowClient(server.port));
  try {
    await within(10000, Promise.all(slow.map((c) => c.connected)), 'connecting');
    await sleep(1000); // every slow connection accepted and part way through its head
    const snapshot = await within(10000, server.invoke('snapshot'), 'snapshot');
    assert.deepEqual(snapshot.watchedFolders, []);
    assert.equal(await within(10000, quickRequest(server.port), 'page file'), 'HTTP/1.1 200 OK');
    // The slow ones are cut once their request has taken longer than the deadline, not before.
    const answers = await within(REQUEST_DEADLINE_MS + 20000, Promise.all(slow.map((c) => c.closed)), 'deadline');
    assert.ok(
      answers.every((a) => !a.received.includes(' 200 ')),
      'no slow request was answered',
    );
    // The client sees its connection a little after the server starts the clock (Node's event
    // loop delivers the connect event late under load), so a few tens of ms are allowed.
    const open = answers.map((a) => a.open);
    assert.ok(
      open.every((ms) => ms >= REQUEST_DEADLINE_MS - 100),
      `cut after ${open} ms, the deadline being ${REQUEST_DEADLINE_MS}`,
    );
  } finally {
    slow.forEach((c) => c.end());
    assert.deepEqual(await within(10000, server.stop(), 'stop'), { code: 0, signal: null });
  }
});

test('a peer past its share of connections is refused, and SIGTERM stops the server at once', async () => {
  const server = await startServer({ home: makeHome([]) });
  const slow = Array.from({ length: 12 }, () => slowClient(server.port));
  try {
    await within(10000, Promise.all(slow.map((c) => c.connected)), 'connecting');
    await sleep(1000);
    assert.equal(await within(10000, quickRequest(server.port), 'refusal'), 'HTTP/1.1 503 Service Unavailable');
  } finally {
    const started = Date.now();
    assert.deepEqual(await within(10000, server.stop(), 'stop'), { code: 0, signal: null });
    assert.ok(Date.now() - started < 3000, `stopping took ${Date.now() - started} ms`);
    slow.forEach((c) => c.end());
  }
});
