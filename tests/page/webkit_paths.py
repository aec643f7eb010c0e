#!/usr/bin/python3
"""Walks the main everyday paths of the page in WebKitGTK 6.0, the engine of the window,
against a running `kernwell --serve`: the keyboard (/ to search, arrows through the list),
the favourite star, a filter menu that stays open and closes on Escape, the Matches panel,
a dialog that keeps Tab inside it, and a campaign renamed from its menu. Prints the findings as JSON and saves a picture of the
page as WebKit draws it.

Usage (needs a display, e.g. under xvfb-run): webkit_paths.py URL SCREENSHOT.png
"""
import json
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("WebKit", "6.0")
from gi.repository import GLib, Gtk, WebKit  # noqa: E402

WALK = """
const until = async (test) => {
  for (let i = 0; i < 200 && !test(); i += 1) await new Promise((r) => setTimeout(r, 50));
  return test();
};
const key = (target, name, more = {}) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...more }));
const q = (selector) => document.querySelector(selector);
const found = {};
await until(() => /faces · /.test(q('#status-text').textContent));

key(document.body, '/');
found.slashSearches = document.activeElement.id === 'search';

q('#list').focus();
key(q('#list'), 'Home');
key(q('#list'), 'ArrowDown');
const rows = [...document.querySelectorAll('#list .group:not([hidden]) > .row')];
found.arrowSelects = q('#list .row.selected') === rows[1];
found.inspectorFollows = q('#insp-name').textContent !== 'Nothing selected';

const star = rows[1].querySelector('.star');
star.click();
found.starSaved = await until(() => q('#list .row.selected .star.on') !== null);

q('#f-script > button').click();
q('#f-script .menu .option input').click();
found.menuStaysOpen = !q('#f-script .menu').hidden;
key(q('#f-script .menu .option input'), 'Escape');
found.escapeCloses = q('#f-script .menu').hidden;
q('#f-script > button').click();
q('#f-script .menu .clear').click();

[...document.querySelectorAll('#tabs .tab')].find((t) => t.textContent === 'Matches').click();
await until(() => !q('#panel').textContent.includes('Measuring'));
found.matchNotes = document.querySelectorAll('#panel .note').length;

q('#sidebar .group-head .add[title="Start a campaign"]').click();
await until(() => q('.sheet input'));
for (let i = 0; i < 4; i += 1) key(document.activeElement, 'Tab');
found.dialogKeepsFocus = document.activeElement.closest('.sheet') !== null;
key(q('.sheet input'), 'Escape');
found.escapeClosesDialog = q('.scrim') === null;

q('#sidebar .group-head .add[title="Start a campaign"]').click();
await until(() => q('.sheet input'));
q('.sheet input').value = 'Walk';
key(q('.sheet input'), 'Enter');
const item = () => [...document.querySelectorAll('#sidebar .item')].find((n) => n.textContent.startsWith('Walk'));
await until(() => item());
item().querySelector('.more').click();
[...document.querySelectorAll('.popup button')].find((b) => b.textContent === 'Rename…').click();
await until(() => q('.sheet input'));
const field = q('.sheet input');
found.renameStartsFromName = field.value === 'Walk';
field.value = 'Walk renamed';
key(field, 'Enter');
found.renamed = await until(() => item()?.textContent.startsWith('Walk renamed'));
return JSON.stringify(found);
"""


def main():
    url, picture = sys.argv[1:3]
    Gtk.init()
    loop = GLib.MainLoop()
    result = {"error": "timed out"}
    view = WebKit.WebView()
    window = Gtk.Window(default_width=1420, default_height=900)
    window.set_child(view)
    window.present()

    def saved(source, task):
        try:
            source.get_snapshot_finish(task).save_to_png(picture)
        except GLib.Error as error:
            result["snapshot"] = error.message
        loop.quit()

    def walked(source, task):
        nonlocal result
        try:
            result = json.loads(source.call_async_javascript_function_finish(task).to_string())
        except GLib.Error as error:
            result = {"error": error.message}
        view.get_snapshot(WebKit.SnapshotRegion.VISIBLE, WebKit.SnapshotOptions.NONE, None, saved)

    def loaded(_view, event):
        if event == WebKit.LoadEvent.FINISHED:
            view.call_async_javascript_function(WALK, -1, None, None, None, None, walked)

    view.connect("load-changed", loaded)
    view.load_uri(url)
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()
    print(json.dumps(result))


if __name__ == "__main__":
    main()
