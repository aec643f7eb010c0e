// What the page tests and the page benchmark share: a kernwell --serve process under a
// temporary HOME, Debian's Chromium driven by playwright-core, and the fixture fonts.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { tempDir } from '../temporary.mjs';

export { tempDir };

const here = path.dirname(new URL(import.meta.url).pathname);
export const buildDir = path.resolve(process.env.KW_BUILD || path.join(here, '../../build'));
export const kernwell = process.env.KW_KERNWELL || path.join(buildDir, 'kernwell');
export const fixtures = process.env.KW_FIXTURES || path.join(buildDir, 'fixtures');
export const fixtureLibrary = path.join(fixtures, 'page', 'library');

// The environment of a process that sees only `home`: data folder, font folders, fontconfig.
export function isolatedEnv(home) {
  const env = { ...process.env, HOME: home };
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'FONTCONFIG_FILE']) delete env[key];
  return env;
}

// A copy of the fixture library in a folder of its own, so a test may delete files from it.
export function copyLibrary(names) {
  const folder = tempDir('kw-fonts-');
  for (const name of names || fs.readdirSync(fixtureLibrary)) {
    fs.copyFileSync(path.join(fixtureLibrary, name), path.join(folder, name));
  }
  return folder;
}

// Runs `command` in a user namespace of its own whose limit on inotify watches is `limit`.
const withWatchLimit = (limit, command) => [
  'unshare',
  ['-U', '-r', 'sh', '-c', `echo ${limit} > /proc/sys/user/max_inotify_watches && exec "$@"`, 'sh', ...command],
];

// Starts `kernwell --serve` under a fresh HOME (or `home`, to start again on a stored library)
// and resolves once it prints its address. With `folders`, the library watches exactly those
// folders before the page first sees it; with `watchLimit`, the kernel lets it watch only that
// many folders. `env` adds variables to its environment.
export async function startServer({ folders, home = tempDir('kw-home-'), env = {}, watchLimit } = {}) {
  const command = [kernwell, '--serve', '--port', '0'];
  const [program, args] = watchLimit ? withWatchLimit(watchLimit, command) : [command[0], command.slice(1)];
  const child = spawn(program, args, {
    env: { ...isolatedEnv(home), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const match = /(http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/.exec(out);
      if (match) resolve(match[1]);
    });
    child.on('exit', (code) => reject(new Error(`kernwell --serve exited ${code}: ${stderr}`)));
  });
  const address = new URL(url);
  const server = {
    url,
    home,
    origin: address.origin,
    token: address.hash.replace('#token=', ''),
    logFile: path.join(home, '.local/share/kernwell/kernwell.log'),
    libraryFile: path.join(home, '.local/share/kernwell/library.json'),
    async invoke(name, args = {}) {
      const response = await fetch(`${server.origin}/invoke/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kernwell-Token': server.token },
        body: JSON.stringify(args),
      });
      if (!response.ok) throw new Error(`${name}: ${response.status} ${await response.text()}`);
      return response.json();
    },
    log() {
      return fs.existsSync(server.logFile) ? fs.readFileSync(server.logFile, 'utf8') : '';
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
  if (folders) {
    const { watchedFolders } = await server.invoke('snapshot');
    for (const folder of watchedFolders) await server.invoke('remove_folder', { path: folder });
    for (const folder of folders) await server.invoke('add_folder', { path: folder });
  }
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
export async function launchBrowser() {
  return chromium.launchPersistentContext(tempDir('kw-profile-'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1420, height: 900 },
  });
}

// Opens the page and waits until its first snapshot is drawn. Page errors are collected in
// `page.errors` so a test can insist there were none.
export async function openPage(context, server) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  page.on('dialog', (d) => {
    page.errors.push(`dialog: ${d.message()}`);
    d.dismiss();
  });
  await page.goto(server.url);
  await page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
  return page;
}

// The text of each sidebar item of the Library group: label and count.
export async function sidebarCounts(page) {
  return page.$$eval('#sidebar .item', (items) =>
    Object.fromEntries(
      items
        .filter((item) => item.querySelector('.count'))
        .map((item) => [item.querySelector('.label').textContent, Number(item.querySelector('.count').textContent)]),
    ),
  );
}

// The family names that fontconfig lists for the user of `home`.
export function fcFamilies(home) {
  const out = execFileSync('fc-list', ['--format', '%{family}\n'], { env: isolatedEnv(home) }).toString();
  return new Set(out.split('\n').filter(Boolean));
}
