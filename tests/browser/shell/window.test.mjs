// The window under Xvfb: it starts at its size with its minimum, loads the page, answers the
// start sequence, serves a face on the kwfont scheme, and quits cleanly on SIGTERM. The test
// keeps a screenshot under the build folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  buildDir,
  dataFile,
  exited,
  fixtureFont,
  homeEnv,
  kernwell,
  makeHome,
  readIfThere,
  tempDir,
  waitForText,
} from '../harness.mjs';
import { focusWindow, screenshot, startXvfb } from '../xvfb.mjs';

let xvfb;

before(async () => {
  xvfb = await startXvfb();
});

after(() => xvfb?.stop());

// The first group of the first line of kernwell.log that `pattern` matches, once there is one.
async function waitForLog(home, child, pattern) {
  const logFile = dataFile(home, 'kernwell.log');
  for (let i = 0; i < 600 && child.exitCode === null; i++) {
    for (const line of readIfThere(logFile).split('\n')) {
      const match = pattern.exec(line);
      if (match) return match[1];
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error(`nothing like ${pattern} in ${logFile}`);
}

// The top-level X windows of the program: id, name ('' for none) and size.
function programWindows() {
  const tree = execFileSync('xwininfo', ['-display', xvfb.display, '-root', '-children']).toString();
  return [
    ...tree.matchAll(/^\s*(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \("org\.kernwell\.kernwell".*?(\d+)x(\d+)\+/gm),
  ].map(([, id, name, w, h]) => ({ id, name: name ?? '', width: Number(w), height: Number(h) }));
}

async function waitForWindow(predicate) {
  for (let i = 0; i < 300; i++) {
    const found = programWindows().find(predicate);
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  throw new Error('the dialog did not appear');
}

const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display } });

// The main window ("Kernwell", the size of a window; GTK also makes a 1x1 leader).
function kernwellWindows() {
  return programWindows().filter((w) => w.name === 'Kernwell' && w.width > 1);
}

test('the window opens the page, answers the start sequence and quits cleanly on SIGTERM', async () => {
  const fonts = tempDir('kw-fonts-');
  fs.copyFileSync(fixtureFont, path.join(fonts, 'ShellSans-Regular.ttf'));
  const home = makeHome([fonts]);
  const child = spawn(kernwell, [], {
    env: homeEnv(home, { DISPLAY: xvfb.display, G_MESSAGES_DEBUG: 'Kernwell', GTK_A11Y: 'none' }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stderr.pipe(process.stderr);
  // GLib writes debug messages to the standard output.
  const stdout = await waitForText(
    child.stdout,
    (t) => /served kwfont \/[0-9a-f]{24} \(200\)/.test(t),
    'the start sequence and a face on the kwfont scheme',
    120000,
  );
  const answered = [...stdout.matchAll(/answered (\w+) \((\w+)\)/g)].map(([, name, how]) => `${name} ${how}`);
  // The three start calls go out together; the command worker answers them in the order sent.
  assert.deepEqual(answered.slice(0, 4), ['start_snapshot ok', 'languages ok', 'campaigns ok', 'rescan ok']);
  assert.match(stdout, /loaded kernwell:\/\/app\/index.html/);
  // Xvfb's OpenGL is Mesa's software renderer, where compositing costs more than it saves.
  assert.match(stdout, /OpenGL is software here: the page is drawn without accelerated compositing/);

  const windows = kernwellWindows();
  assert.deepEqual(
    windows.map((w) => [w.width, w.height]),
    [[1420, 900]],
  );
  const hints = execFileSync('xprop', ['-display', xvfb.display, '-id', windows[0].id, 'WM_NORMAL_HINTS']).toString();
  assert.match(hints, /program specified minimum size: 1080 by 640/);

  await new Promise((resolve) => setTimeout(resolve, 3000)); // let the preview paint
  const colours = screenshot(xvfb, path.join(buildDir, 'shell-artifacts', 'window.png'));
  assert.ok(colours > 16, `the screen shows a page, not a blank window (${colours} colours)`);

  child.kill('SIGTERM');
  assert.deepEqual(await exited(child), { code: 0, signal: null });
  const log = readIfThere(dataFile(home, 'kernwell.log'));
  assert.doesNotMatch(log, /error: |rejection: /);
});

test('inside the window: bridge refusals, the policy, navigation and the folder picker (probe page)', async () => {
  const fonts = tempDir('kw-fonts-');
  fs.copyFileSync(fixtureFont, path.join(fonts, 'ShellSans-Regular.ttf'));
  const home = makeHome([fonts]);
  const child = spawn(path.join(buildDir, 'kernwell_probe'), [], {
    env: homeEnv(home, { DISPLAY: xvfb.display, GTK_A11Y: 'none' }),
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  // The probe page reports through the log command; the library gets its face from a rescan.
  const report = JSON.parse(await waitForLog(home, child, /^\d+ probe (\{.*)$/));
  assert.equal(report.error, undefined);
  assert.equal(report.transport, 'window');
  assert.match(report.refusal, /no_such_command/);
  assert.equal(report.kwfont, 'loaded');
  assert.equal(report.foreignFont, 'refused');
  assert.equal(report.foreignFetch, 'refused');
  assert.equal(report.stayed, 'kernwell://app/index.html');
  assert.deepEqual(report.violations, ['connect-src', 'font-src', 'frame-src']);

  // Then GTK's folder picker (a typed path is chosen).
  const picker = await waitForWindow((w) => w.name === 'Add folder');
  await focusWindow(xvfb.display, picker.id);
  xdotool('key', 'ctrl+l', 'type', '--delay', '20', `${fonts}/`);
  xdotool('key', 'Return');
  assert.equal(await waitForLog(home, child, /^\d+ probe-folder (.*)$/), JSON.stringify(fonts));

  child.kill('SIGTERM');
  assert.deepEqual(await exited(child), { code: 0, signal: null });
});

test('without a display the window does not start and says why', async () => {
  const child = spawn(kernwell, [], { env: homeEnv(makeHome([])), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const { code } = await exited(child);
  assert.notEqual(code, 0);
  assert.match(stderr, /^Kernwell failed to start: \S/m);
});

test('without its window module beside it the program says so and ends', async () => {
  const lonely = path.join(tempDir('kw-lonely-'), 'kernwell');
  fs.copyFileSync(kernwell, lonely);
  fs.chmodSync(lonely, 0o755);
  const child = spawn(lonely, [], { env: homeEnv(makeHome([])), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  assert.equal((await exited(child)).code, 1);
  assert.match(stderr, /^Kernwell failed to start: .*kernwell-window\.so/m);
});

test('a second start brings the window to the front; a change from the terminal redraws it', async () => {
  const fonts = tempDir('kw-fonts-');
  fs.copyFileSync(fixtureFont, path.join(fonts, 'ShellSans-Regular.ttf'));
  const home = makeHome([]);
  const env = homeEnv(home, { DISPLAY: xvfb.display, G_MESSAGES_DEBUG: 'Kernwell', GTK_A11Y: 'none' });
  const child = spawn(kernwell, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let stdout = '';
  child.stdout.on('data', (d) => (stdout += d));
  const until = async (pattern, what) => {
    for (let i = 0; i < 600 && !pattern.test(stdout); i++) await new Promise((r) => setTimeout(r, 100));
    assert.match(stdout, pattern, what);
  };
  await until(/answered rescan \(ok\)/, 'the start sequence');

  const second = spawn(kernwell, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  assert.deepEqual(await exited(second), { code: 0, signal: null });
  await until(/brought to the front at another start's request/, 'the first window came to the front');
  assert.equal(kernwellWindows().length, 1, 'still one window');

  const snapshots = () => (stdout.match(/answered snapshot \(ok\)/g) || []).length;
  const before = snapshots();
  execFileSync(kernwell, ['call', 'add_folder', JSON.stringify({ path: fonts })], { env });
  await until(new RegExp(`(answered snapshot \\(ok\\)[^]*){${before + 1}}`), 'the page fetched a fresh snapshot');

  child.kill('SIGTERM');
  assert.deepEqual(await exited(child), { code: 0, signal: null });
});
