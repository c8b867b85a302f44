"""Times the page in a headless browser against the program on this machine, taking turns:
recording a tape file with a 65535-byte body (the page: from the fields to the WAV ready for
download; the program: `reelcast simple` writing the file), and reading a recording of about 15
minutes back (the page: from picking the file to the report; the program: `reelcast verify`).
Prints the medians of RUNS runs each, their ratios, and the size of the module and its glue,
gzipped as a server sends them, and the browser's memory when playing a tape of 15 minutes.

    python3 bench/web_page.py --page build/web/page --reelcast build/release/cmd/reelcast [--runs 5]
"""

import argparse
import gzip
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import page_test as page  # noqa: E402


def timed(f):
    t = time.monotonic()
    f()
    return (time.monotonic() - t) * 1000


def page_records():
    page.load_inputs(["big.bin"], {}, [{"file-name": "BIG", "load-addr": "0x1200"}])
    return float(page.BROWSER.evaluate("document.getElementById('download').dataset.makeMs"))


def page_reads(name):
    page.read_back(page.work(name))
    return float(page.BROWSER.evaluate("document.getElementById('report').dataset.readMs"))


def browser_rss_mb():
    """The resident memory of the browser and every process under it, in MB."""
    children = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(d))
            except (OSError, ValueError, IndexError):
                pass
    total, todo = 0, [page.BROWSER.proc.pid]
    while todo:
        pid = todo.pop()
        try:
            with open("/proc/%d/status" % pid) as f:
                total += sum(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        except OSError:
            pass
        todo += children.get(pid, [])
    return total / 1024


def page_plays():
    """The browser's memory with the 65535-byte tape file's WAV made, and its peak over the
    first 3 seconds of playing it."""
    page.load_inputs(["big.mzf"])
    made = browser_rss_mb()
    page.BROWSER.evaluate("document.getElementById('play').click()")
    page.BROWSER.wait_for("document.getElementById('progress').value > 0", timeout=60)
    peak = made
    for _ in range(30):
        peak = max(peak, browser_rss_mb())
        time.sleep(0.1)
    page.BROWSER.evaluate("document.getElementById('stop').click()")
    page.BROWSER.wait_for("document.getElementById('stop').disabled")
    return made, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--reelcast", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    why = page.start(args)
    if why:
        print(why, file=sys.stderr)
        return 1
    try:
        # A tape file of 65535 bytes, then small ones until the recording lasts 15 minutes.
        page.reelcast("to-mzf", "-fa", "01", "-fn", "BIG", "-la", "0x1200", "-i", "big.bin", "-o", "big.mzf")
        images = ["big.mzf"]
        while True:
            page.reelcast("from-mzf", "-o", "long.wav", *images)
            report = json.loads(page.reelcast("verify", "--json", "long.wav", check=False))
            length = report["recordings"][0]["length_seconds"]
            if length >= 900:
                break
            images.append("game.mzf")
        times = {k: [] for k in ("page records", "program records", "page reads", "program reads")}
        for _ in range(args.runs):
            times["page records"].append(page_records())
            times["program records"].append(timed(lambda: page.reelcast(
                "simple", "-o", "big-cli.wav", "-fa", "01", "-fn", "BIG", "-la", "0x1200", "-i", "big.bin")))
            page.fresh_page()
            times["page reads"].append(page_reads("long.wav"))
            times["program reads"].append(timed(lambda: page.reelcast("verify", "long.wav", check=False)))
        median = {k: statistics.median(v) for k, v in times.items()}
        files = ("reelcast.wasm", "reelcast.js")
        raw = {f: os.path.getsize(os.path.join(args.page, f)) for f in files}
        packed = {f: len(gzip.compress(open(os.path.join(args.page, f), "rb").read(), 9)) for f in files}
        print("module and glue: %s bytes, gzipped %s = %d bytes (target 200 KB)"
              % (raw, packed, sum(packed.values())))
        print("recording 65535 bytes: page %.0f ms, program %.0f ms, ratio %.1f (target 1 s)"
              % (median["page records"], median["program records"],
                 median["page records"] / median["program records"]))
        print("reading %.0f s back: page %.0f ms, program %.0f ms, ratio %.1f (target 3 s)"
              % (length, median["page reads"], median["program reads"],
                 median["page reads"] / median["program reads"]))
        made, peak = page_plays()
        print("playing the 65535-byte tape file (%d MB of WAV): the browser's memory %.0f MB made, "
              "%.0f MB at most in its first 3 s (%+.0f MB)"
              % (os.path.getsize(page.work("big-cli.wav")) // 10 ** 6, made, peak, peak - made))
        return 0
    finally:
        page.stop()


if __name__ == "__main__":
    sys.exit(main())
