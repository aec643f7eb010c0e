// What the browser and window tests and the benchmarks built on them share: kernwell under a
// private HOME (as `--serve`, as the window, or as a terminal call), Debian's Chromium driven by
// playwright-core, WebKitGTK through webkit_driver.py, and the fixture fonts.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const here = path.dirname(new URL(import.meta.url).pathname);
export const buildDir = path.resolve(process.env.KW_BUILD || path.join(here, '../../build'));
export const kernwell = process.env.KW_KERNWELL || path.join(buildDir, 'kernwell');
export const fixtures = process.env.KW_FIXTURES || path.join(buildDir, 'fixtures');
export const fixtureLibrary = path.join(fixtures, 'page', 'library');
export const fixtureFont = path.join(fixtures, 'shell', 'ShellSans-Regular.ttf');

// The windows a user is given, shortened so that tests do not wait them out: a request must
// arrive whole within REQUEST_DEADLINE_MS, and a removal can be undone for UNDO_SECONDS.
export const REQUEST_DEADLINE_MS = 5000;
export const UNDO_SECONDS = 4;

// Temporary folders live as long as the process: they go at exit.
const temporaryFolders = [];
process.on('exit', () => {
  for (const folder of temporaryFolders) fs.rmSync(folder, { recursive: true, force: true });
});

export function tempDir(prefix) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  temporaryFolders.push(folder);
  return folder;
}

// A private HOME holding the data folder and a 0700 runtime folder. With `folders`, its
// library.json watches exactly those (none: an empty library); without, kernwell starts as on
// a first run and reads the system font folders.
export function makeHome(folders) {
  const home = tempDir('kw-home-');
  const data = path.join(home, '.local/share/kernwell');
  fs.mkdirSync(data, { recursive: true });
  if (folders) fs.writeFileSync(path.join(data, 'library.json'), JSON.stringify({ watchedFolders: folders }));
  fs.mkdirSync(path.join(home, 'runtime'), { mode: 0o700 });
  return home;
}

// What a process started for `home` sees (kernwell, fc-list, WebKitGTK): the XDG folders inside
// it, no display, session bus or fontconfig file of the caller's, and the shortened windows.
// `extra` adds or replaces variables (a DISPLAY, for the window).
export function homeEnv(home, extra = {}) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_STATE_HOME: path.join(home, '.local/state'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
    KW_REQUEST_DEADLINE_MS: String(REQUEST_DEADLINE_MS),
    KW_UNDO_SECONDS: String(UNDO_SECONDS),
  };
  for (const key of ['FONTCONFIG_FILE', 'FONTCONFIG_PATH', 'DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS']) {
    delete env[key];
  }
  return { ...env, ...extra };
}

export const dataFile = (home, name) => path.join(home, '.local/share/kernwell', name);
export const readIfThere = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');

// A copy of the fixture library in a folder of its own, so a test may delete files from it.
export function copyLibrary(names) {
  const folder = tempDir('kw-fonts-');
  for (const name of names || fs.readdirSync(fixtureLibrary)) {
    fs.copyFileSync(path.join(fixtureLibrary, name), path.join(folder, name));
  }
  return folder;
}

// Resolves with the child's exit as {code, signal}.
export const exited = (child) =>
  child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve({ code: child.exitCode, signal: child.signalCode })
    : new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

// Runs `command` in a user namespace of its own whose limit on inotify watches is `limit`.
const withWatchLimit = (limit, command) => [
  'unshare',
  ['-U', '-r', 'sh', '-c', `echo ${limit} > /proc/sys/user/max_inotify_watches && exec "$@"`, 'sh', ...command],
];

// Starts `kernwell --serve` (or `program`, another build of it) for `home` (by default a fresh
// one, as on a first run) and resolves once it prints its address. With `folders`, the library
// watches exactly those folders before the page first sees it; with `watchLimit`, the kernel
// lets it watch only that many folders. `env` adds variables; `user` ({uid, gid}) runs it as
// another user; `port` names the port (by default any free one).
export async function startServer({
  home = makeHome(),
  folders,
  env = {},
  watchLimit,
  program = kernwell,
  user,
  port = 0,
} = {}) {
  const command = [program, '--serve', '--port', String(port)];
  const [file, args] = watchLimit ? withWatchLimit(watchLimit, command) : [command[0], command.slice(1)];
  const child = spawn(file, args, { env: homeEnv(home, env), stdio: ['ignore', 'pipe', 'pipe'], ...user });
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
    logFile: dataFile(home, 'kernwell.log'),
    libraryFile: dataFile(home, 'library.json'),
    output: () => stdout + stderr,
    log: () => readIfThere(server.logFile),
    async invoke(name, args = {}) {
      const response = await fetch(`${server.origin}/invoke/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kernwell-Token': server.token },
        body: JSON.stringify(args),
      });
      if (!response.ok) throw new Error(`${name}: ${response.status} ${await response.text()}`);
      return response.json();
    },
    // Resolves with the exit as {code, signal}.
    stop() {
      const done = exited(child);
      child.kill('SIGTERM');
      return done;
    },
  };
  if (folders) {
    const { watchedFolders } = await server.invoke('snapshot');
    for (const folder of watchedFolders) await server.invoke('remove_folder', { path: folder });
    for (const folder of folders) await server.invoke('add_folder', { path: folder });
  }
  return server;
}

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// Debian's Chromium with a fresh profile, at the window's initial size; `options` may give
// another `viewport` or a `deviceScaleFactor`.
export function launchBrowser(options = {}) {
  return chromium.launchPersistentContext(tempDir('kw-profile-'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1420, height: 900 },
    ...options,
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

// A server watching `folder`, its first snapshot's faces and Chromium's page on it: the start
// of most page test files; `close` ends them.
export async function openLibraryPage(folder) {
  const server = await startServer({ folders: [folder] });
  const { faces } = await server.invoke('snapshot');
  const browser = await launchBrowser();
  const page = await openPage(browser, server);
  const close = async () => {
    await browser.close();
    await server.stop();
  };
  return { server, faces, browser, page, close };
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
  const out = execFileSync('fc-list', ['--format', '%{family}\n'], { env: homeEnv(home) }).toString();
  return new Set(out.split('\n').filter(Boolean));
}

// Runs `steps`, each [async function, its argument], one after the other in WebKitGTK (the
// window's engine) on the page at `url`, on the X display `display`, with a private HOME.
// Resolves to {results, memory}: what each function returned (JSON-serialisable), and the web
// process's memory and processor time after each (see webkit_driver.py); with `picture`, a PNG
// of the page as drawn at the end is saved there. `afterStep(index, result)` is called as each
// step returns, while the next one already runs. `size` ('WxH') is the window's size, `scale`
// the display's scale (2 for a screen of twice the density).
export function runInWebKit(url, display, steps, { picture, timeoutMs = 120000, afterStep, size, scale } = {}) {
  const body = ([fn, arg]) => `return JSON.stringify(await (${fn})(${JSON.stringify(arg ?? null)}));`;
  const args = [path.join(here, 'webkit_driver.py'), '--timeout', String(timeoutMs / 1000)];
  if (picture) args.push('--picture', picture);
  if (size) args.push('--size', size);
  const env = homeEnv(makeHome(), { DISPLAY: display, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' });
  if (scale) env.GDK_SCALE = String(scale);
  const child = spawn('/usr/bin/python3', [...args, url, ...steps.map(body)], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const killer = setTimeout(() => child.kill('SIGKILL'), timeoutMs + 30000);
  let pending = '';
  let answer = null;
  child.stdout.on('data', (data) => {
    const lines = (pending + data).split('\n');
    pending = lines.pop();
    for (const line of lines.filter(Boolean).map((text) => JSON.parse(text))) {
      if ('step' in line) afterStep?.(line.step, line.result);
      else answer = line;
    }
  });
  return new Promise((resolve, reject) => {
    child.on('close', (code) => {
      clearTimeout(killer);
      answer ??= { error: `the driver exited with ${code}` };
      if (answer.error) reject(new Error(`WebKitGTK: ${answer.error}`));
      else resolve(answer);
    });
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
