// Hostile requests against `kernwell --serve`: each is refused with a 4xx and changes nothing.
// Requests are written by hand on a socket, so that Host, Origin and the path go out exactly
// as written.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import { dataFile, makeHome, readIfThere, startServer, tempDir } from '../harness.mjs';

let server;

before(async () => {
  server = await startServer({ home: makeHome([]) });
});

after(async () => {
  if (server) assert.deepEqual(await server.stop(), { code: 0, signal: null });
});

// Sends one request and answers the response's status code and body.
function send({ method = 'POST', target, headers, body = '', version = 'HTTP/1.1' }) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(server.port, '127.0.0.1');
    let response = Buffer.alloc(0);
    socket.on('data', (d) => (response = Buffer.concat([response, d])));
    socket.on('error', () => {}); // the server may close before it has read everything
    socket.on('close', () => {
      const text = response.toString('latin1');
      const status = /^HTTP\/1\.[01] (\d{3})/.exec(text);
      if (!status) return reject(new Error(`no status line in ${JSON.stringify(text.slice(0, 200))}`));
      resolve({ status: Number(status[1]), body: text.slice(text.indexOf('\r\n\r\n') + 4) });
    });
    const head = [`${method} ${target} ${version}`, ...headers, 'Connection: close'];
    if (method === 'POST') head.push(`Content-Length: ${Buffer.byteLength(body)}`);
    socket.write(head.join('\r\n') + '\r\n\r\n');
    socket.write(body);
  });
}

test('hostile requests are refused with a 4xx and change no state', async () => {
  const planted = tempDir('kw-planted-');
  const host = `Host: 127.0.0.1:${server.port}`;
  const json = 'Content-Type: application/json';
  const token = `X-Kernwell-Token: ${server.token}`;
  const addFolder = JSON.stringify({ path: planted });
  const cases = [
    { name: 'no token', target: '/invoke/add_folder', headers: [host, json], body: addFolder },
    {
      name: 'wrong token',
      target: '/invoke/add_folder',
      headers: [host, json, `X-Kernwell-Token: ${'0'.repeat(64)}`],
      body: addFolder,
    },
    {
      name: 'token prefix',
      target: '/invoke/add_folder',
      headers: [host, json, `X-Kernwell-Token: ${server.token.slice(0, 32)}`],
      body: addFolder,
    },
    {
      name: 'token in the query instead of the header',
      target: `/invoke/add_folder?t=${server.token}`,
      headers: [host, json],
      body: addFolder,
    },
    {
      name: 'foreign Host',
      target: '/invoke/add_folder',
      headers: [`Host: attacker.example:${server.port}`, json, token],
      body: addFolder,
    },
    {
      name: 'Host with another port',
      target: '/invoke/add_folder',
      headers: [`Host: 127.0.0.1:${server.port + 1}`, json, token],
      body: addFolder,
    },
    {
      name: 'Host without a port',
      target: '/invoke/add_folder',
      headers: ['Host: 127.0.0.1', json, token],
      body: addFolder,
    },
    { name: 'no Host', target: '/invoke/add_folder', headers: [json, token], body: addFolder, version: 'HTTP/1.0' },
    {
      name: 'two Hosts',
      target: '/invoke/add_folder',
      headers: [host, 'Host: attacker.example', json, token],
      body: addFolder,
    },
    { name: 'foreign Host for a page file', method: 'GET', target: '/index.html', headers: ['Host: attacker.example'] },
    {
      name: 'foreign Origin',
      target: '/invoke/add_folder',
      headers: [host, 'Origin: http://attacker.example', json, token],
      body: addFolder,
    },
    {
      name: 'Origin null',
      target: '/invoke/add_folder',
      headers: [host, 'Origin: null', json, token],
      body: addFolder,
    },
    {
      name: 'Origin of another port',
      target: '/invoke/add_folder',
      headers: [host, `Origin: http://127.0.0.1:${server.port + 1}`, json, token],
      body: addFolder,
    },
    {
      name: 'simple-content-type POST from another origin',
      target: '/invoke/add_folder',
      headers: [host, 'Origin: http://attacker.example', 'Content-Type: text/plain'],
      body: addFolder,
    },
    {
      name: 'simple-content-type POST with the token',
      target: '/invoke/add_folder',
      headers: [host, 'Content-Type: text/plain', token],
      body: addFolder,
    },
    {
      name: 'form POST with the token',
      target: '/invoke/add_folder',
      headers: [host, 'Content-Type: application/x-www-form-urlencoded', token],
      body: `path=${planted}`,
    },
    { name: '.. in a page path', method: 'GET', target: '/../../../etc/passwd', headers: [host] },
    { name: 'percent-encoded .. in a page path', method: 'GET', target: '/%2e%2e/%2e%2e/etc/passwd', headers: [host] },
    { name: 'percent-encoded slash in a page path', method: 'GET', target: '/..%2f..%2fetc%2fpasswd', headers: [host] },
    {
      name: '.. in a command name',
      target: '/invoke/../invoke/add_folder',
      headers: [host, json, token],
      body: addFolder,
    },
    {
      name: 'percent-encoded command name',
      target: '/invoke/add%5ffolder%2f..',
      headers: [host, json, token],
      body: addFolder,
    },
    { name: 'font without token', method: 'GET', target: '/kwfont/0123456789abcdef01234567', headers: [host] },
    {
      name: 'font with a wrong token',
      method: 'GET',
      target: '/kwfont/0123456789abcdef01234567?t=00',
      headers: [host],
    },
    {
      name: 'font path climbing out',
      method: 'GET',
      target: `/kwfont/..%2f..%2f..%2fetc%2fpasswd?t=${server.token}`,
      headers: [host],
    },
    {
      name: 'font id with a line break for the log',
      method: 'GET',
      target: `/kwfont/abc%0a1%20forged?t=${server.token}`,
      headers: [host],
    },
    {
      name: 'oversized body',
      target: '/invoke/add_folder',
      headers: [host, json, token],
      body: JSON.stringify({ path: planted, pad: 'x'.repeat(65 << 20) }), // over the 64 MiB a body may hold
    },
  ];
  const library = dataFile(server.home, 'library.json');
  const before = { library: readIfThere(library), log: readIfThere(dataFile(server.home, 'kernwell.log')) };
  for (const c of cases) {
    const { status } = await send(c);
    assert.ok(status >= 400 && status < 500, `${c.name}: status ${status}`);
  }
  assert.deepEqual((await server.invoke('snapshot')).watchedFolders, []);
  assert.equal(readIfThere(library), before.library);
  assert.equal(readIfThere(dataFile(server.home, 'kernwell.log')), before.log);
  assert.equal(server.output().split(server.token).length, 2, 'the token is printed once, in the address');
  fs.rmSync(planted, { recursive: true });
});

test('the same requests made properly are served, so the refusals above are the checks', async () => {
  const host = `Host: localhost:${server.port}`;
  const planted = tempDir('kw-planted-');
  const cases = [
    { target: '/index.html', method: 'GET', headers: [host], status: 200 },
    {
      target: '/invoke/snapshot',
      headers: [
        host,
        'Content-Type: application/json',
        `X-Kernwell-Token: ${server.token}`,
        `Origin: http://localhost:${server.port}`,
      ],
      body: '{}',
      status: 200,
    },
    {
      target: '/invoke/add_folder',
      headers: [host, 'Content-Type: application/json; charset=utf-8', `X-Kernwell-Token: ${server.token}`],
      body: JSON.stringify({ path: planted }),
      status: 200,
    },
    { target: `/kwfont/0123456789abcdef01234567?t=${server.token}`, method: 'GET', headers: [host], status: 404 },
  ];
  for (const c of cases) assert.equal((await send(c)).status, c.status, c.target);
  assert.deepEqual((await server.invoke('snapshot')).watchedFolders, [planted]);
});
