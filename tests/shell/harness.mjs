// What the shell tests and the start benchmark share: kernwell under a temporary HOME (as
// `--serve` or as the window under Xvfb), Debian's Chromium through playwright-core, and the
// fixture fonts.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { tempDir } from '../temporary.mjs';

export { tempDir };

const here = path.dirname(new URL(import.meta.url).pathname);
export const buildDir = path.resolve(process.env.KW_BUILD || path.join(here, '../../build'));
export const kernwell = process.env.KW_KERNWELL || path.join(buildDir, 'kernwell');
export const fixtures = process.env.KW_FIXTURES || path.join(buildDir, 'fixtures');
export const fixtureFont = path.join(fixtures, 'shell', 'ShellSans-Regular.ttf');

// A HOME of its own with a library.json watching exactly `folders` (none: an empty library),
// and the XDG folders, a 0700 runtime folder among them, inside it.
export function makeHome(folders = []) {
  const home = tempDir('kw-home-');
  const data = path.join(home, '.local/share/kernwell');
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'library.json'), JSON.stringify({ watchedFolders: folders }));
  fs.mkdirSync(path.join(home, 'runtime'), { mode: 0o700 });
  return home;
}

export function homeEnv(home, extra = {}) {
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: path.join(home, 'runtime'), ...extra };
  for (const key of [
    'XDG_DATA_HOME',
    'XDG_CONFIG_HOME',
    'XDG_CACHE_HOME',
    'XDG_STATE_HOME',
    'FONTCONFIG_FILE',
    'DISPLAY',
    'WAYLAND_DISPLAY',
    'DBUS_SESSION_BUS_ADDRESS',
  ]) {
    if (!(key in extra)) delete env[key];
  }
  return env;
}

export const dataFile = (home, name) => path.join(home, '.local/share/kernwell', name);
export const readIfThere = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');

// Resolves with the child's exit as {code, signal}.
export const exited = (child) =>
  child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve({ code: child.exitCode, signal: child.signalCode })
    : new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

// Starts `kernwell --serve` (or another build of it) for `home` and resolves once it prints
// its address.
// `options` go to spawn (a uid and gid, to run it as another user).
export async function startServer(home, program = kernwell, options = {}) {
  const child = spawn(program, ['--serve'], { env: homeEnv(home), stdio: ['ignore', 'pipe', 'pipe'], ...options });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      stdout += d;
      const match = /(http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/.exec(stdout);
      if (match) resolve(match[1]);
    });
    child.on('exit', (code) => reject(new Error(`kernwell --serve exited ${code}: ${stderr}`)));
  });
  const address = new URL(url);
  const server = {
    child,
    url,
    home,
    port: Number(address.port),
    origin: address.origin,
    token: address.hash.replace('#token=', ''),
    output: () => stdout + stderr,
    async invoke(name, args = {}) {
      const response = await fetch(`${server.origin}/invoke/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kernwell-Token': server.token },
        body: JSON.stringify(args),
      });
      if (!response.ok) throw new Error(`${name}: ${response.status} ${await response.text()}`);
      return response.json();
    },
    async stop() {
      const done = exited(child);
      child.kill('SIGTERM');
      return done;
    },
  };
  return server;
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// Debian's Chromium with a fresh profile, at the window's initial size.
export function launchBrowser() {
  return chromium.launchPersistentContext(tempDir('kw-profile-'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1420, height: 900 },
  });
}

// Resolves when `predicate` holds for the text gathered so far from `stream`, with that text.
export function waitForText(stream, predicate, what, timeoutMs = 60000) {
  let text = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`gave up waiting for ${what}:\n${text}`)), timeoutMs);
    stream.on('data', (d) => {
      text += d;
      if (predicate(text)) {
        clearTimeout(timer);
        resolve(text);
      }
    });
  });
}
