#!/usr/bin/python3
"""Opens a page in WebKitGTK 6.0, the engine of the window, runs two async JavaScript function
bodies in it one after the other, and prints as JSON what each returned together with the
resident and peak memory (kB) of the web content process before the second and after it.

Usage (needs a display, e.g. under xvfb-run): webkit_page.py URL PREPARE_BODY RUN_BODY
Like the window on a display whose OpenGL is software (Xvfb), the page is drawn without
accelerated compositing (the web view's hardware acceleration policy); with
KW_BENCH_WEBKIT_ACCELERATION=always it is drawn with it, to compare what compositing costs.
"""
import json
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("WebKit", "6.0")
from gi.repository import GLib, Gtk, WebKit  # noqa: E402


def web_process_memory():
    """The largest WebKitWebProcess started by this process: resident and peak kB, and the
    processor time (s) it has used."""
    rss = peak = cpu = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"WebKitWebProcess" not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        if int(status["PPid"]) != os.getpid():
            continue
        rss = max(rss, int(status["VmRSS"].split()[0]))
        peak = max(peak, int(status["VmHWM"].split()[0]))
        cpu = max(cpu, processor_seconds(pid))
    return {"rss": rss, "peak": peak, "cpu": cpu}


def processor_seconds(pid):
    """The user and system time (s) process `pid` has used."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2 :].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    url, prepare, run = sys.argv[1:4]
    Gtk.init()
    loop = GLib.MainLoop()
    out = {"error": "timed out"}
    view = WebKit.WebView()
    if os.environ.get("KW_BENCH_WEBKIT_ACCELERATION") != "always":
        view.get_settings().set_hardware_acceleration_policy(WebKit.HardwareAccelerationPolicy.NEVER)
    window = Gtk.Window(default_width=1420, default_height=900)
    window.set_child(view)
    window.present()

    def answer(source, task):
        try:
            return json.loads(source.call_async_javascript_function_finish(task).to_string())
        except GLib.Error as error:
            return {"error": error.message}

    def ran(source, task):
        out.update(run=answer(source, task), after=web_process_memory())
        out.pop("error")
        loop.quit()

    def prepared(source, task):
        out.update(prepare=answer(source, task), before=web_process_memory())
        view.call_async_javascript_function(run, -1, None, None, None, None, ran)

    def loaded(_view, event):
        if event == WebKit.LoadEvent.FINISHED:
            view.call_async_javascript_function(prepare, -1, None, None, None, None, prepared)

    view.connect("load-changed", loaded)
    view.load_uri(url)
    GLib.timeout_add_seconds(300, loop.quit)
    loop.run()
    print(json.dumps(out))


if __name__ == "__main__":
    main()
