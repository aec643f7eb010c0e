// "Add fonts…" in the window: the button opens GTK's file chooser (WebKitGTK's own, for the
// page's file input), and the chosen archive's fonts are installed through the bridge.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, exited, fixtures, homeEnv, kernwell, makeHome, waitForText } from '../harness.mjs';
import { focusWindow, screenshot, startXvfb } from '../xvfb.mjs';

let xvfb;

before(async () => {
  xvfb = await startXvfb();
});

after(() => xvfb?.stop());

const xdotool = (...args) =>
  execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: xvfb.display } }).toString();

// The first X window whose name matches `pattern`, once there is one.
async function waitForWindow(pattern) {
  for (let i = 0; i < 300; i++) {
    try {
      return xdotool('search', '--onlyvisible', '--name', pattern).split('\n')[0];
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
  throw new Error(`no window named like ${pattern}`);
}

test('"Add fonts…" opens GTK\'s file chooser and installs the chosen .zip', async () => {
  const home = makeHome([]);
  const child = spawn(kernwell, [], {
    env: homeEnv(home, { DISPLAY: xvfb.display, G_MESSAGES_DEBUG: 'Kernwell', GTK_A11Y: 'none' }),
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await waitForText(child.stdout, (t) => /answered rescan \(ok\)/.test(t), 'the start sequence', 120000);
  const window = await waitForWindow('^Kernwell$');
  // The button is the top bar's second from the right: its place in the 1420-pixel window.
  xdotool('mousemove', '--window', window, '1258', '26', 'click', '1');
  const chooser = await waitForWindow('^(Select Files?|Open Files?|Upload Files?)$');
  await focusWindow(xvfb.display, chooser);
  xdotool('key', 'ctrl+l', 'type', '--delay', '20', path.join(fixtures, 'install/fonts.zip'));
  xdotool('key', 'Return');
  const fonts = path.join(home, '.local/share/fonts');
  for (let i = 0; i < 100 && !fs.existsSync(path.join(fonts, 'five.ttf')); i++) {
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await new Promise((resolve) => setTimeout(resolve, 1000)); // let the list and the toast paint
  screenshot(xvfb, path.join(buildDir, 'shell-artifacts', 'install-window.png'));
  assert.deepEqual(fs.readdirSync(fonts).sort(), ['five.ttf', 'four.ttf']);
  child.kill('SIGTERM');
  assert.deepEqual(await exited(child), { code: 0, signal: null });
});
