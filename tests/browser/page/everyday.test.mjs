// The window as it is used every day: answers that arrive late stay out of newer panels, the
// campaign view keeps the user's place, refusals and confirmations are the page's own, menus
// and the keyboard behave, and the favourite star.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, copyLibrary, openLibraryPage } from '../harness.mjs';

let server;
let close;
let page;
let faces;
let folder;

const idOf = (family, style) => faces.find((f) => f.family === family && f.style === style).id;
const row = (id) => page.locator(`#list .row[data-face-id="${id}"]`);
const selectFace = (id) => page.click(`#list .row[data-face-id="${id}"] .style`);
const tab = (name) => page.click(`#tabs button:text-is("${name}")`);
const panelText = () => page.textContent('#panel');

// Holds every answer of `command` until the returned release is called with its index.
async function holdAnswers(command) {
  const held = [];
  await page.route(`**/invoke/${command}`, async (route) => {
    const response = await route.fetch();
    held.push({ route, response, args: JSON.parse(route.request().postData() || '{}') });
  });
  return {
    held,
    async release(i) {
      const { route, response } = held[i];
      await route.fulfill({ response });
    },
    async until(n) {
      for (let i = 0; i < 200 && held.length < n; i += 1) await page.waitForTimeout(25);
      assert.equal(held.length, n, `${command} asked ${held.length} times`);
    },
    done: () => page.unroute(`**/invoke/${command}`),
  };
}

before(async () => {
  folder = copyLibrary();
  ({ server, faces, page, close } = await openLibraryPage(folder));
});

after(() => close?.());

describe('answers belong to the panel that asked', () => {
  test('typing in the example field while Matches is open shows one ranking', async () => {
    await selectFace(idOf('Page Sans', 'Regular'));
    await tab('Matches');
    await page.waitForSelector('#panel .match');
    const expected = await server.invoke('matches_for', { id: idOf('Page Sans', 'Regular'), script: null, limit: 24 });
    await page.click('#sample');
    await page.keyboard.type('xyz');
    await page.waitForTimeout(300);
    assert.equal(await page.locator('#panel .match').count(), expected.length);
    assert.equal(await page.locator('#panel .note').count(), 1);
  });

  test("a slow ranking for the face before does not land in the next face's panel", async () => {
    const first = idOf('Page Serif', 'Regular');
    const second = idOf('Page Mono', 'Regular');
    const gate = await holdAnswers('matches_for');
    await selectFace(first);
    await gate.until(1);
    await selectFace(second);
    await gate.until(2);
    await gate.release(1);
    await page.waitForSelector('#panel .match');
    await gate.release(0);
    await page.waitForTimeout(300);
    await gate.done();
    const shown = await page.$$eval('#panel .match', (rows) => rows.map((r) => r.dataset.faceId));
    const expected = await server.invoke('matches_for', { id: second, script: null, limit: 24 });
    assert.deepEqual(
      shown,
      expected.map((m) => m.id),
    );
    assert.equal(await page.locator('#panel .note').count(), 1);
  });

  test('a slow coverage report does not land in the Info tab', async () => {
    const gate = await holdAnswers('coverage_for');
    await tab('Languages');
    await gate.until(1);
    await tab('Info');
    await gate.release(0);
    await page.waitForTimeout(300);
    await gate.done();
    // The Info tab is drawn (its facts, and the activation report once it is answered).
    assert.ok((await page.locator('#panel table.info').count()) >= 1);
    assert.equal(await page.locator('#panel .lang').count(), 0);
  });

  test('an unreadable face says so in Matches instead of "nothing to compare"', async () => {
    await selectFace(idOf('Page Broken', 'Regular'));
    await tab('Matches');
    await page.waitForFunction(() => !document.getElementById('panel').textContent.includes('Measuring'));
    assert.match(await panelText(), /Could not read that font/);
    assert.doesNotMatch(await panelText(), /Nothing in your library/);
  });

  test('a face chosen from Matches is revealed in the list; Paragraph follows the size slider', async () => {
    await page.setViewportSize({ width: 1420, height: 420 });
    await selectFace(idOf('Page Sans', 'Regular'));
    await tab('Matches');
    await page.waitForSelector('#panel .match');
    const target = idOf('Page Variable', 'Regular');
    await page.click(`#panel .match[data-face-id="${target}"]`);
    await page.waitForTimeout(200);
    const inSight = await row(target).evaluate((node) => {
      const list = document.getElementById('list').getBoundingClientRect();
      const box = node.getBoundingClientRect();
      return box.top >= list.top && box.bottom <= list.bottom;
    });
    assert.ok(inSight, "the selected row is within the list's visible area");
    await page.setViewportSize({ width: 1420, height: 900 });

    await tab('Paragraph');
    const slide = (value) =>
      page.locator('#size').evaluate((node, v) => {
        node.value = v;
        node.dispatchEvent(new Event('input', { bubbles: true }));
      }, value);
    await slide('60');
    assert.equal(await page.locator('#panel .paragraph').evaluate((n) => n.style.fontSize), '42px');
    await slide('26');
  });
});

describe('refusals, confirmations and menus', () => {
  test('a relative or missing folder path is refused with a message and adds nothing', async () => {
    const before = (await server.invoke('snapshot')).watchedFolders;
    for (const [typed, reason] of [
      ['Fonts', /must be a full path/],
      ['/no/such/folder', /is not a folder on this computer/],
    ]) {
      await page.click('#add-folder');
      await page.fill('.sheet input', typed);
      await page.keyboard.press('Enter');
      const message = await page.waitForSelector('.toast.warning');
      assert.match(await message.textContent(), reason);
      await message.evaluate((n) => n.remove());
    }
    assert.deepEqual((await server.invoke('snapshot')).watchedFolders, before);
    assert.equal(await page.locator(`#sidebar .item[title="Fonts"]`).count(), 0);
  });

  test('deleting a campaign asks with a sheet titled "Delete campaign" and a Delete button', async () => {
    const campaigns = await server.invoke('create_campaign', { name: 'Autumn', languages: ['en'] });
    await page.reload();
    await page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
    const item = page.locator('#sidebar .item', { hasText: 'Autumn' });
    await item.click({ button: 'right' });
    await page.click('.popup button:text-is("Delete…")');
    assert.equal(await page.textContent('.sheet h3'), 'Delete campaign');
    assert.equal(await page.textContent('.sheet .lede'), 'Delete the campaign "Autumn"?');
    // The safe choice has the focus; Escape cancels and the focus goes back to the item.
    assert.ok(await page.evaluate(() => document.activeElement.textContent === 'Cancel'));
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.scrim').count(), 0);
    assert.ok(
      await page.evaluate(() => document.activeElement.closest('#sidebar .item')?.textContent.includes('Autumn')),
    );
    assert.equal((await server.invoke('campaigns')).length, campaigns.length);
    await item.click({ button: 'right' });
    await page.click('.popup button:text-is("Delete…")');
    await page.click('.sheet button:text-is("Delete")');
    await page.waitForFunction(
      () => ![...document.querySelectorAll('#sidebar .item')].some((n) => n.textContent.includes('Autumn')),
    );
    // Undo brings it back, whole and with its id.
    await page.click('.toast button:text-is("Undo")');
    await item.waitFor();
    assert.deepEqual(await server.invoke('campaigns'), campaigns);
    assert.deepEqual(page.errors, []);
  });

  test('a campaign is renamed from its menu; a blank name changes nothing', async () => {
    await server.invoke('create_campaign', { name: 'Winter', languages: ['en'] });
    await page.reload();
    await page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
    const item = page.locator('#sidebar .item', { hasText: 'Winter' });
    await item.click();
    await page.waitForFunction(() => document.querySelector('#campaign h2')?.textContent === 'Winter');
    await item.click({ button: 'right' });
    await page.click('.popup button:text-is("Rename…")');
    assert.equal(await page.inputValue('.sheet input'), 'Winter');
    // The old name is selected, so typing replaces it.
    await page.keyboard.type('Winter sale');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#campaign h2')?.textContent === 'Winter sale');
    await page.locator('#sidebar .item', { hasText: 'Winter sale' }).waitFor();
    assert.ok((await server.invoke('campaigns')).some((c) => c.name === 'Winter sale'));

    await page.locator('#sidebar .item', { hasText: 'Winter sale' }).click({ button: 'right' });
    await page.click('.popup button:text-is("Rename…")');
    await page.fill('.sheet input', '   ');
    await page.click('.sheet button:text-is("Rename")');
    assert.ok((await server.invoke('campaigns')).some((c) => c.name === 'Winter sale'));
    assert.deepEqual(page.errors, []);
  });

  test('a filter menu stays open while options are ticked, closes on Escape, and Clear is a real target', async () => {
    await page.click('#f-script > button');
    const options = page.locator('#f-script .menu .option input');
    await options.nth(0).check();
    await options.nth(1).check();
    assert.ok(await page.locator('#f-script .menu').isVisible());
    assert.match(await page.textContent('#f-script > button'), /Script: 2/);
    const clear = await page.locator('#f-script .menu .clear').boundingBox();
    assert.ok(clear.height >= 30 && clear.width >= 100, `Clear is ${clear.width} x ${clear.height}`);
    await page.keyboard.press('Escape');
    assert.ok(await page.locator('#f-script .menu').isHidden());
    assert.ok(await page.evaluate(() => document.activeElement === document.querySelector('#f-script > button')));
    await page.click('#f-script > button');
    await page.click('#f-script .menu .clear');
    assert.equal(await page.textContent('#f-script > button'), 'Script▾');
  });

  test('without window buttons on the band, the brand keeps 16 px on the left', async () => {
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('brand')).paddingLeft), '16px');
  });
});

describe("the campaign view keeps the user's place", () => {
  const languages = ['en', 'fr', 'de', 'es', 'it', 'pt', 'nl', 'pl', 'tr', 'ru'];

  test('assigning in a far-right column keeps the grid scrolled; committing proof text keeps focus', async () => {
    const campaigns = await server.invoke('create_campaign', { name: 'Wide', languages: ['en'] });
    const wide = campaigns.at(-1);
    await server.invoke('set_campaign_languages', { id: wide.id, languages });
    await server.invoke('create_campaign', { name: 'Other', languages: ['en'] });
    await page.reload();
    await page.waitForFunction(() => /faces · /.test(document.getElementById('status-text').textContent));
    await page.setViewportSize({ width: 1100, height: 640 });
    await page.click('#sidebar .item:has-text("Wide")');
    await page.waitForSelector('#campaign .grid');
    const frame = page.locator('#campaign .grid-frame');
    await frame.evaluate((n) => (n.scrollLeft = n.scrollWidth));
    const left = await frame.evaluate((n) => n.scrollLeft);
    assert.ok(left > 0, 'the grid scrolls sideways');
    await page.locator('#campaign .grid tbody tr:nth-child(1) td:last-child button').click();
    await page.click('.sheet .choice:has-text("Page Serif")');
    await page.waitForSelector('#campaign .grid tbody tr:nth-child(1) td:last-child .cell');
    assert.equal(await frame.evaluate((n) => n.scrollLeft), left);

    const pane = page.locator('#campaign');
    await pane.evaluate((n) => (n.scrollTop = n.scrollHeight));
    // Focusing the field scrolls it into sight; the place to keep is where the pane is then.
    await page.locator('.proof-head input').focus();
    const top = await pane.evaluate((n) => n.scrollTop);
    assert.ok(top > 0);
    await page.keyboard.type('Hamburgefonts');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() =>
      [...document.querySelectorAll('#campaign .proof-line .sample')].some((n) => n.textContent === 'Hamburgefonts'),
    );
    assert.ok(await page.evaluate(() => document.activeElement.matches('.proof-head input')));
    assert.equal(await pane.evaluate((n) => n.scrollTop), top);

    await page.click('#sidebar .item:has-text("Other")');
    await page.waitForFunction(() => document.querySelector('#campaign h2').textContent === 'Other');
    assert.equal(await pane.evaluate((n) => n.scrollTop), 0);
    await page.setViewportSize({ width: 1420, height: 900 });
  });

  test('a proof line whose family has no face in the library says so in the warning colour', async () => {
    const [campaign] = (await server.invoke('campaigns')).filter((c) => c.name === 'Other');
    await server.invoke('assign_family', {
      id: campaign.id,
      roleId: 'headline',
      language: 'en',
      family: 'Nowhere Sans',
    });
    await page.click('#sidebar .item:has-text("Wide")');
    await page.click('#sidebar .item:has-text("Other")');
    // The assignment was made by another caller: the page hears of it through its change feed,
    // so the line is awaited rather than read at the first redraw.
    const flag = page.locator('#campaign .proof-line .flag').first();
    await page.waitForFunction(
      () => document.querySelector('#campaign .proof-line .flag')?.textContent.startsWith('Nowhere Sans'),
      null,
      { timeout: 5000 },
    );
    assert.equal(await flag.textContent(), 'Nowhere Sans: no face in your library can set this');
    assert.match(await flag.getAttribute('class'), /\bbad\b/);
  });
});

describe('the star and the keyboard', () => {
  test('the star on a row and in the inspector makes a favourite and takes it back', async () => {
    await page.click('#sidebar .item:has-text("All Fonts")');
    const id = idOf('Page Mono', 'Regular');
    await row(id).locator('.star').click();
    await page.waitForFunction((faceId) => document.querySelector(`#list .row[data-face-id="${faceId}"] .star.on`), id);
    assert.equal((await server.invoke('snapshot')).faces.find((f) => f.id === id).favourite, true);
    const counts = await page.$$eval('#sidebar .item', (n) => n.map((x) => x.textContent));
    assert.ok(
      counts.some((t) => /^Favourites\d+$/.test(t) && !t.endsWith('0')),
      counts.join('|'),
    );
    await selectFace(id);
    assert.equal(await page.getAttribute('#insp-head > .star', 'aria-pressed'), 'true');
    await page.click('#insp-head > .star');
    await page.waitForFunction(
      () => document.querySelector('#insp-head > .star').getAttribute('aria-pressed') === 'false',
    );
    assert.equal((await server.invoke('snapshot')).faces.find((f) => f.id === id).favourite, false);
  });

  test('arrows move the selection, Space switches, Enter goes to the inspector, / and Ctrl+F search', async () => {
    await page.click('#sidebar .item:has-text("All Fonts")');
    await page.locator('#list').focus();
    await page.keyboard.press('Home');
    const rows = await page.$$eval('#list .group:not([hidden]) > .row', (n) => n.map((r) => r.dataset.faceId));
    const selected = () => page.evaluate(() => document.querySelector('#list .row.selected')?.dataset.faceId);
    assert.equal(await selected(), rows[0]);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selected(), rows[2]);
    await page.keyboard.press('ArrowUp');
    assert.equal(await selected(), rows[1]);
    await page.keyboard.press('End');
    assert.equal(await selected(), rows.at(-1));
    assert.equal(
      await page.textContent('#insp-name'),
      await row(rows.at(-1)).evaluate(
        (r) =>
          `${r.closest('.group').querySelector('.family-name').textContent} ${r.querySelector('.style').textContent}`,
      ),
    );

    const switchable = faces.find((f) => f.family === 'Page Sans' && f.style === 'Regular').id;
    await selectFace(switchable);
    await page.locator('#list').focus();
    await page.keyboard.press(' ');
    await page.waitForFunction(
      (faceId) => document.querySelector(`#list .row[data-face-id="${faceId}"] .switch.on`),
      switchable,
    );
    await page.keyboard.press(' ');
    await page.waitForFunction(
      (faceId) => !document.querySelector(`#list .row[data-face-id="${faceId}"] .switch.on`),
      switchable,
    );

    await page.keyboard.press('Enter');
    assert.ok(await page.evaluate(() => document.activeElement.matches('#tabs .tab.on')));
    await page.keyboard.press('/');
    assert.ok(await page.evaluate(() => document.activeElement.id === 'search'));
    await page.locator('#list').focus();
    await page.keyboard.press('Control+f');
    assert.ok(await page.evaluate(() => document.activeElement.id === 'search'));
  });

  test('Tab stays inside an open dialog and Escape closes it', async () => {
    await page.click('#sidebar .group-head:has-text("Campaigns") .add');
    for (let i = 0; i < 5; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await page.evaluate(() => document.activeElement.closest('.sheet') !== null), `Tab ${i + 1}`);
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.scrim').count(), 0);
    assert.deepEqual(page.errors, []);
  });
});

test('Rescan reads the folders again and says what changed', async () => {
  const extra = path.join(folder, 'Twin-Regular.ttf');
  fs.copyFileSync(path.join(folder, 'PageMono-Regular.ttf'), extra);
  await page.click('#top [data-action="rescan"]');
  const toast = await page.waitForSelector('.toast:has-text("added")');
  assert.equal(await toast.textContent(), '1 font added, 0 removed');
  await toast.evaluate((n) => n.remove());
  // Two faces of the same family and style from different files show their folders.
  assert.equal(await page.locator('#list .row .badge.where').count(), 2);
  fs.rmSync(extra);
  await page.click('#top [data-action="rescan"]');
  const second = await page.waitForSelector('.toast:has-text("removed")');
  assert.equal(await second.textContent(), '0 fonts added, 1 removed');
  assert.ok(!(await page.locator('#top [data-action="rescan"]').isDisabled()));
});

test('a face in "Needs attention" says why', async () => {
  const id = idOf('Page Sans', 'Regular');
  await page.locator(`#list .row[data-face-id="${id}"] .switch`).click();
  await page.waitForSelector('#sidebar .item.warning');
  await page.click('#sidebar .item.warning');
  // The row's mark says it in its label and tooltip, the inspector's Info in words.
  const reasons = await page.$$eval('#list .row .badge.mark', (n) =>
    n.map((x) => (x.title === x.getAttribute('aria-label') ? x.title : `${x.title} ≠ label`)),
  );
  assert.ok(reasons.length >= 3, reasons.join('|'));
  assert.ok(
    reasons.every((r) => r.startsWith('Some faces of this family are switched on and others off')),
    reasons.join('|'),
  );
  await selectFace(id);
  await tab('Info');
  await page.waitForSelector('#panel .info th:text-is("Needs attention")');
  await page.locator(`#list .row[data-face-id="${id}"] .switch`).click();
  await page.waitForFunction(() => !document.querySelector('#sidebar .item.warning'));
});

test('pictures of the library, a campaign and a dialog for review (build/page-artifacts)', async () => {
  const folder = path.join(buildDir, 'page-artifacts');
  fs.mkdirSync(folder, { recursive: true });
  await page.click('#sidebar .item:has-text("All Fonts")');
  await selectFace(idOf('Page Serif', 'Regular'));
  await tab('Languages');
  await page.waitForSelector('#panel .lang');
  await page.screenshot({ path: path.join(folder, 'library.png') });
  await page.click('#sidebar .item:has-text("Wide")');
  await page.waitForSelector('#campaign .proof-line');
  await page.screenshot({ path: path.join(folder, 'campaign.png') });
  await page.locator('#campaign .grid tbody tr:nth-child(2) td:nth-child(2) button').click();
  await page.waitForSelector('.sheet .choice');
  await page.screenshot({ path: path.join(folder, 'dialog.png') });
  await page.keyboard.press('Escape');
  for (const name of ['library', 'campaign', 'dialog']) {
    assert.ok(fs.statSync(path.join(folder, `${name}.png`)).size > 10000, name);
  }
});
