#!/usr/bin/python3
"""Drives WebKitGTK 6.0, the engine of the window, for the browser tests and the benchmarks:
opens a page, runs async JavaScript function bodies in it one after the other, and prints as
JSON what each returned together with the web content process's memory after each.

Usage (needs a display):
webkit_driver.py [--picture PNG] [--timeout SECONDS] [--size WxH] URL BODY...

Each BODY returns a JSON text. As each body returns, a line {"step": index, "result": ...} is
printed, so that a caller can act between two bodies; the last line is {"results": [...],
"memory": [...]}, one of each per body (a body that throws gives {"error": message}), or
{"error": "timed out"}. With
--picture, a PNG of the visible page is saved once the last body has returned. Like the window
on a display whose OpenGL is software (Xvfb), the page is drawn without accelerated compositing
(the web view's hardware acceleration policy); with KW_BENCH_WEBKIT_ACCELERATION=always it is
drawn with it, to compare what compositing costs.
"""
import argparse
import json
import os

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
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def arguments():
    parser = argparse.ArgumentParser(description="Runs JavaScript bodies in a page in WebKitGTK.")
    parser.add_argument("--picture", help="save a PNG of the page here at the end")
    parser.add_argument("--timeout", type=float, default=120, help="seconds before giving up")
    parser.add_argument("--size", default="1420x900", help="the window's size, WxH")
    parser.add_argument("url")
    parser.add_argument("bodies", nargs="+", metavar="body")
    return parser.parse_args()


def main():
    args = arguments()
    Gtk.init()
    loop = GLib.MainLoop()
    out = {"error": "timed out"}
    results, memory = [], []
    view = WebKit.WebView()
    if os.environ.get("KW_BENCH_WEBKIT_ACCELERATION") != "always":
        policy = WebKit.HardwareAccelerationPolicy.NEVER
        view.get_settings().set_hardware_acceleration_policy(policy)
    width, height = map(int, args.size.split("x"))
    window = Gtk.Window(default_width=width, default_height=height)
    window.set_child(view)
    window.present()

    def finish():
        out.clear()
        out.update(results=results, memory=memory)
        loop.quit()

    def saved(source, task):
        finish()
        try:
            source.get_snapshot_finish(task).save_to_png(args.picture)
        except GLib.Error as error:
            out["error"] = f"no picture: {error.message}"

    def ran(source, task):
        try:
            answer = source.call_async_javascript_function_finish(task).to_string()
            results.append(json.loads(answer))
        except GLib.Error as error:
            results.append({"error": error.message})
        memory.append(web_process_memory())
        print(json.dumps({"step": len(results) - 1, "result": results[-1]}), flush=True)
        run_next()

    def run_next():
        if len(results) < len(args.bodies):
            body = args.bodies[len(results)]
            view.call_async_javascript_function(body, -1, None, None, None, None, ran)
            return
        if args.picture:
            region, options = WebKit.SnapshotRegion.VISIBLE, WebKit.SnapshotOptions.NONE
            view.get_snapshot(region, options, None, saved)
        else:
            finish()

    def loaded(_view, event):
        if event == WebKit.LoadEvent.FINISHED:
            run_next()

    view.connect("load-changed", loaded)
    view.load_uri(args.url)
    GLib.timeout_add(int(args.timeout * 1000), loop.quit)
    loop.run()
    print(json.dumps(out))


if __name__ == "__main__":
    main()
