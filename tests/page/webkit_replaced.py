#!/usr/bin/python3
"""Opens the page of a running `kernwell --serve` in WebKitGTK 6.0, the engine of the window,
measures how a face is drawn (replaced_measure.mjs), replaces the face's file in place with
another and measures again once the page shows the new file; prints both as JSON.

Usage (needs a display, e.g. under xvfb-run): webkit_replaced.py URL FACE_ID FILE NEW_BYTES
"""
import json
import pathlib
import shutil
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("WebKit", "6.0")
from gi.repository import GLib, Gtk, WebKit  # noqa: E402

# The module's one function, declared and called in the body WebKit runs.
MEASURE = ((pathlib.Path(__file__).parent / "replaced_measure.mjs").read_text()
           .replace("export async function", "async function")
           + "\nreturn await measureFace({ faceId, stamp });\n")


def main():
    url, face_id, file, new_bytes = sys.argv[1:5]
    Gtk.init()
    loop = GLib.MainLoop()
    result = {"error": "timed out"}
    view = WebKit.WebView()
    window = Gtk.Window(default_width=1420, default_height=900)
    window.set_child(view)
    window.present()

    def measure(stamp, then):
        arguments = GLib.Variant("a{sv}", {"faceId": GLib.Variant("s", face_id),
                                           "stamp": GLib.Variant("s", stamp)})
        view.call_async_javascript_function(MEASURE, -1, arguments, None, None, None, then)

    def answer(source, task):
        try:
            return json.loads(source.call_async_javascript_function_finish(task).to_string())
        except GLib.Error as error:
            return {"error": error.message}

    def measured_after(source, task):
        result["after"] = answer(source, task)
        loop.quit()

    def measured_before(source, task):
        result["before"] = answer(source, task)
        if "error" in result["before"]:
            loop.quit()
            return
        # In place: the same path and inode, new bytes.
        shutil.copyfile(new_bytes, file)
        measure(result["before"]["stamp"], measured_after)

    def loaded(_view, event):
        if event == WebKit.LoadEvent.FINISHED:
            result.pop("error")
            measure("", measured_before)

    view.connect("load-changed", loaded)
    view.load_uri(url)
    GLib.timeout_add_seconds(90, loop.quit)
    loop.run()
    print(json.dumps(result))


if __name__ == "__main__":
    main()
