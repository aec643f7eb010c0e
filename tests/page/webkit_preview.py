#!/usr/bin/python3
"""Opens the page of a running `kernwell --serve` in WebKitGTK 6.0, the engine of the window,
and prints as JSON how wide each character of a preview is drawn, so the browser test can check
that a character the face lacks is drawn as the page's box and not in another font.

Usage (needs a display, e.g. under xvfb-run): webkit_preview.py URL FACE_ID SEARCH SAMPLE SIZE
"""
import json
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("WebKit", "6.0")
from gi.repository import GLib, Gtk, WebKit  # noqa: E402

# Runs inside the page: narrows the list to the face, sets the sample and size through the
# page's own controls, waits for the face and the box font, then measures each character.
MEASURE = """
const until = async (test) => {
  for (let i = 0; i < 200 && !test(); i += 1) await new Promise((r) => setTimeout(r, 50));
  return test();
};
const set = (id, value) => {
  const node = document.getElementById(id);
  node.value = value;
  node.dispatchEvent(new Event('input', { bubbles: true }));
};
await until(() => /faces · /.test(document.getElementById('status-text').textContent));
set('search', search);
set('size', String(size));
set('sample', sample);
const selector = `#list .row[data-face-id="${faceId}"] .preview`;
const ready = await until(() => {
  const node = document.querySelector(selector);
  return node && node.style.fontFamily.includes('kw-box') && document.fonts.check(`${size}px kw-box`);
});
if (!ready) return JSON.stringify({ error: 'the face or the box font did not load' });
await document.fonts.ready;
const node = document.querySelector(selector);
const text = node.firstChild;
const widths = [];
for (let i = 0; i < text.length; i += 1) {
  const range = document.createRange();
  range.setStart(text, i);
  range.setEnd(text, i + 1);
  widths.push(range.getBoundingClientRect().width);
}
return JSON.stringify({ widths, fontFamily: node.style.fontFamily });
"""


def main():
    url, face_id, search, sample, size = sys.argv[1:6]
    Gtk.init()
    loop = GLib.MainLoop()
    result = {"error": "timed out"}
    view = WebKit.WebView()
    window = Gtk.Window(default_width=1420, default_height=900)
    window.set_child(view)
    window.present()

    def measured(source, task):
        nonlocal result
        try:
            result = json.loads(source.call_async_javascript_function_finish(task).to_string())
        except GLib.Error as error:
            result = {"error": error.message}
        loop.quit()

    def loaded(_view, event):
        if event != WebKit.LoadEvent.FINISHED:
            return
        arguments = GLib.Variant("a{sv}", {
            "faceId": GLib.Variant("s", face_id),
            "search": GLib.Variant("s", search),
            "sample": GLib.Variant("s", sample),
            "size": GLib.Variant("d", float(size)),
        })
        view.call_async_javascript_function(MEASURE, -1, arguments, None, None, None, measured)

    view.connect("load-changed", loaded)
    view.load_uri(url)
    GLib.timeout_add_seconds(30, loop.quit)
    loop.run()
    print(json.dumps(result))


if __name__ == "__main__":
    main()
