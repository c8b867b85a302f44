"""The page in a real browser against the command line: the WAV it offers for download is byte
for byte what `reelcast` writes for the same inputs and settings, a field that does not read
shows the command line's error text, a tape plays to its end, and a recording read back (picked
as a file, or heard through the microphone) gives the tape files and images `reelcast verify`
gives.

    python3 tests/web/page_test.py --page build/web/page --reelcast build/ci/cmd/reelcast
        [--screenshot doc/web-page.png]
"""

import argparse
import array
import base64
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, Server, find_browser  # noqa: E402

ARGS = None
WORK = None     # the folder of the fixtures and the command line's outputs
SERVER = None
BROWSER = None


def reelcast(*args, check=True):
    """Runs the command line in WORK; its standard output."""
    r = subprocess.run([ARGS.reelcast] + list(args), cwd=WORK, capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError("reelcast %s failed: %s%s" % (" ".join(args), r.stdout, r.stderr))
    return r.stdout


def work(name):
    return os.path.join(WORK, name)


def read(name):
    with open(work(name), "rb") as f:
        return f.read()


def pattern(n, seed):
    """`n` bytes that look like a program: a small generator, not random."""
    out, x = bytearray(), seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def alaw(pcm16):
    """16-bit little-endian samples in G.711 A-law, a byte each."""
    ends = (0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF)
    samples = array.array("h")
    samples.frombytes(pcm16)
    out = bytearray()
    for v in samples:
        v >>= 3
        mask = 0xD5 if v >= 0 else 0x55
        if v < 0:
            v = -v - 1
        seg = next((i for i, e in enumerate(ends) if v <= e), 8)
        if seg >= 8:
            out.append(0x7F ^ mask)
            continue
        out.append(((seg << 4) | ((v >> 1 if seg < 2 else v >> seg) & 0xF)) ^ mask)
    return bytes(out)


def make_fixtures():
    with open(work("prog.bin"), "wb") as f:
        f.write(bytes(range(256)) + b"MZ" * 22)
    with open(work("list.bin"), "wb") as f:
        f.write(pattern(700, 7))
    with open(work("big.bin"), "wb") as f:
        f.write(pattern(65535, 3))
    with open(work("tiny.bin"), "wb") as f:
        f.write(b"\x00\x01\x02\x03")
    reelcast("to-mzf", "-fa", "01", "-fn", "GAME", "-la", "0x1200", "-ea", "0x1200", "-cm", "a game",
             "-i", "prog.bin", "-o", "game.mzf")
    reelcast("to-mzf", "-fa", "02", "-fn", "LIST", "-la", "0x6BCF", "-i", "list.bin", "-o", "list.mzf")
    reelcast("to-mzf", "-fa", "01", "-fn", "TINY", "-la", "0x1200", "-i", "tiny.bin", "-o", "tiny.mzf")
    # One image holding two tape files, under the other extension.
    with open(work("two.mzt"), "wb") as f:
        f.write(read("list.mzf") + read("game.mzf"))


# ---- driving the page ----

SETTINGS = ("machine", "polarity", "format", "turbo-speed", "rate", "bits", "level")
DEFAULTS = {"machine": "mz-700", "polarity": "normal", "format": "standard", "turbo-speed": "3", "rate": "44100",
            "bits": "16", "level": ""}


def fresh_page():
    BROWSER.open(SERVER.url)


def set_value(selector, value, element=None):
    """Types `value` into the control `selector` (or the one the expression `element` gives)."""
    element = element or "document.querySelector(%s)" % json.dumps(selector)
    BROWSER.evaluate("(() => { const e = %s; e.value = %s;"
                     " e.dispatchEvent(new Event('input', {bubbles: true}));"
                     " e.dispatchEvent(new Event('change', {bubbles: true})); })()"
                     % (element, json.dumps(value)))


def load_inputs(files, settings=None, fields=None):
    """Picks `files`, sets the output settings and the fields of the binaries (a dict per
    binary, by option name), and waits until the page has made the WAV or given an error."""
    fresh_page()
    BROWSER.set_files("#files", [work(f) for f in files])
    BROWSER.wait_for("document.querySelectorAll('#inputs li').length === %d" % len(files))
    for name, value in dict(DEFAULTS, **(settings or {})).items():
        set_value("#" + name, value)
    binaries = BROWSER.evaluate("document.querySelectorAll('#inputs li[data-kind=binary]').length")
    for i, item_fields in enumerate(fields or []):
        assert i < binaries
        for name, value in item_fields.items():
            set_value(None, value, "document.querySelectorAll('#inputs li[data-kind=binary]')[%d]"
                                   ".querySelector('[data-field=\"%s\"]')" % (i, name))
    BROWSER.wait_for("!document.body.dataset.busy && (document.getElementById('download').hasAttribute('href')"
                     " || document.getElementById('errors').textContent !== '')")


def page_wav():
    return BROWSER.fetch_bytes("document.getElementById('download').href")


def page_error():
    return BROWSER.evaluate("document.getElementById('errors').textContent")


def cli_error(args):
    out = reelcast(*args, check=False)
    lines = [l for l in out.splitlines() if l.startswith("failed run command:  ")]
    assert lines, out
    return lines[-1][len("failed run command:  "):]


def cli_settings(settings):
    s = dict(DEFAULTS, **(settings or {}))
    args = ["--machine", s["machine"], "--format", s["format"], "--turbo-speed", s["turbo-speed"], "--bits", s["bits"]]
    if s["rate"]:
        args += ["--rate", s["rate"]]
    if s["level"]:
        args += ["--level", s["level"]]
    if s["polarity"] == "inverted":
        args += ["--invert-polarity"]
    return args


def cli_fields(fields):
    args = []
    for name, value in fields.items():
        if name == "exec-addr" and value == "":
            continue
        args += ["--" + name, value]
    return args


def read_back(path):
    """Picks `path` as a recording; the JSON report and the images offered, by name."""
    BROWSER.evaluate("document.getElementById('report').dataset.json = ''")
    BROWSER.set_files("#recording", [path])
    BROWSER.wait_for("!document.body.dataset.busy && document.getElementById('report').dataset.json !== ''",
                     timeout=60)
    return json.loads(BROWSER.evaluate("document.getElementById('report').dataset.json")), page_images()


def page_images():
    links = BROWSER.evaluate("Array.from(document.querySelectorAll('#images a')).map(a => [a.download, a.href])")
    return {name: BROWSER.fetch_bytes(json.dumps(href)) for name, href in links}


def cli_verify(recording):
    """`reelcast verify` of a recording in WORK: its JSON report and the images it extracts."""
    out = reelcast("verify", "--json", recording, check=False)
    folder = work("extract-" + recording)
    shutil.rmtree(folder, ignore_errors=True)
    reelcast("verify", "-x", folder, recording, check=False)
    images = {}
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                images[name] = f.read()
    return json.loads(out), images


def tape_files(report):
    """The tape files of a JSON report without where on the recording they lie."""
    def strip(v):
        if isinstance(v, dict):
            return {k: strip(x) for k, x in v.items()
                    if not re.search(r"seconds|_us|speed", k)}
        if isinstance(v, list):
            return [strip(x) for x in v]
        return v
    return [strip(f) for f in report["recordings"][0]["tape_files"]]


# ---- the cases ----

class Download(unittest.TestCase):
    CASES = [
        # name, inputs, settings, fields of the binaries, the command line's arguments
        ("image, standard, 44100 Hz", ["game.mzf"], {}, None, ["from-mzf", "game.mzf"]),
        ("two images, fast, 22050 Hz, 8 bits, inverted, MZ-80B, -3 dB", ["game.mzf", "two.mzt"],
         {"format": "fast", "rate": "22050", "bits": "8", "polarity": "inverted", "machine": "mz-80b", "level": "-3"},
         None, ["from-mzf", "game.mzf", "two.mzt"]),
        ("binary with fields, standard, 48000 Hz", ["prog.bin"], {"rate": "48000"},
         [{"file-attrib": "01", "file-name": "PROG", "load-addr": "0x1200", "exec-addr": "1200h",
           "comment": "hello"}], ["simple", "--in", "prog.bin"]),
        ("binary with fields, fast, 22050 Hz, MZ-800", ["list.bin"], {"rate": "22050", "format": "fast", "machine": "mz-800"},
         [{"file-attrib": "05", "file-name": "BASIC PROG", "load-addr": "27599", "exec-addr": "", "comment": ""}],
         ["simple", "--in", "list.bin"]),
        ("binary with fields, turbo 2x, MZ-80K", ["prog.bin"], {"format": "turbo", "turbo-speed": "2", "machine": "mz-80k"},
         [{"file-attrib": "01", "file-name": "PROG", "load-addr": "0x1200", "exec-addr": "1200h", "comment": ""}],
         ["simple", "--in", "prog.bin"]),
        ("image, turbo 3x, inverted, MZ-80B", ["game.mzf"], {"format": "turbo", "machine": "mz-80b", "polarity": "inverted"},
         None, ["from-mzf", "game.mzf"]),
    ]

    def test_the_download_is_the_command_lines_wav(self):
        for name, inputs, settings, fields, cli in self.CASES:
            with self.subTest(name):
                load_inputs(inputs, settings, fields)
                self.assertEqual(page_error(), "")
                got = page_wav()
                args = cli[:1] + ["-o", "cli.wav"] + cli_settings(settings)
                for f in fields or []:
                    args += cli_fields(f)
                reelcast(*(args + cli[1:]))
                want = read("cli.wav")
                self.assertEqual(len(got), len(want))
                self.assertTrue(got == want, "the WAVs differ")


class Errors(unittest.TestCase):
    GOOD = {"file-attrib": "01", "file-name": "PROG", "load-addr": "0x1200", "exec-addr": "", "comment": ""}
    CASES = [
        # name, fields changed, settings changed
        ("load address not a number", {"load-addr": "zz"}, {}),
        ("execution address too large", {"exec-addr": "0x10000"}, {}),
        ("two base indicators", {"load-addr": "0x12h"}, {}),
        ("attribute not hexadecimal", {"file-attrib": "1G"}, {}),
        ("sample rate too low", {}, {"rate": "8000"}),
        ("level not a number", {}, {"level": "loud"}),
    ]

    def test_a_bad_field_shows_the_command_lines_error(self):
        for name, changed, settings in self.CASES:
            with self.subTest(name):
                fields = dict(self.GOOD, **changed)
                load_inputs(["prog.bin"], settings, [fields])
                want = cli_error(["simple", "-o", "cli.wav"] + cli_settings(settings) + cli_fields(fields) +
                                 ["--in", "prog.bin"])
                self.assertEqual(page_error(), want)
                self.assertFalse(BROWSER.evaluate("document.getElementById('download').hasAttribute('href')"))


class ErrorsInTheirPlace(unittest.TestCase):
    def test_each_bad_field_shows_its_own_error_beside_it_all_at_once(self):
        fields = dict(Errors.GOOD, **{"load-addr": "zz", "exec-addr": "0x10000", "file-attrib": "1G"})
        load_inputs(["prog.bin", "game.mzf"], {"rate": "8000", "level": "loud"}, [fields])
        beside = BROWSER.evaluate(
            "Object.fromEntries(Array.from(document.querySelectorAll('input')).map(e => [e.dataset.field || e.id,"
            " (e.parentElement.querySelector('.field-error') || {}).textContent || '']))")
        base = ["simple", "-o", "cli.wav"]
        for name in ("load-addr", "exec-addr", "file-attrib"):
            alone = dict(Errors.GOOD, **{name: fields[name]})
            self.assertEqual(beside[name], cli_error(base + cli_settings({}) + cli_fields(alone) + ["--in", "prog.bin"]))
        for name in ("rate", "level"):
            settings = {name: {"rate": "8000", "level": "loud"}[name]}
            self.assertEqual(beside[name], cli_error(base + cli_settings(settings) + cli_fields(Errors.GOOD) +
                                                     ["--in", "prog.bin"]))
        self.assertEqual(beside["file-name"], "")
        # The job's own error stays where the WAV would be.
        self.assertNotEqual(page_error(), "")

    def test_a_reading_error_shows_under_read_a_recording_back(self):
        fresh_page()
        with open(work("noise.wav"), "wb") as f:
            f.write(b"RIFF\x10\x00\x00\x00WAVEjunkjunkjunk")
        BROWSER.set_files("#recording", [work("noise.wav")])
        BROWSER.wait_for("!document.body.dataset.busy && (document.getElementById('read-errors').textContent"
                         " || document.getElementById('report').textContent)")
        shown = BROWSER.evaluate("document.getElementById('read-errors').textContent + '|' +"
                                 " document.getElementById('report').textContent")
        self.assertIn("noise.wav", shown)
        self.assertEqual(page_error(), "", "nothing under Play or download")
        self.assertTrue(BROWSER.evaluate("document.getElementById('read-errors').closest('section')"
                                         ".querySelector('h2').id === 'h-read'"))

    def test_what_was_recorded_names_the_download_and_every_tape_file(self):
        load_inputs(["two.mzt", "prog.bin"], {}, [{"file-name": "PROG"}])
        log = BROWSER.evaluate("document.getElementById('log').textContent")
        self.assertNotIn("/out/", log)
        self.assertIn("Output WAV File:  two.wav\n", log)
        lines = [l for l in log.splitlines() if l.startswith("Tape File ")]
        self.assertEqual(len(lines), 3, log)
        self.assertTrue(lines[2].startswith("Tape File 3: 'PROG', MACHINE CODE PROGRAM FILE, "), lines[2])

    def test_the_trailing_bytes_warning_is_shown_outside_the_closed_box(self):
        with open(work("game.mzf"), "rb") as f:
            padded = f.read() + b"\x1a" * 16
        with open(work("padded.mzf"), "wb") as f:
            f.write(padded)
        load_inputs(["padded.mzf"])
        shown = BROWSER.evaluate("document.getElementById('warnings').textContent")
        self.assertIn("16 byte(s) after the last tape file ignored", shown)
        self.assertFalse(BROWSER.evaluate("document.getElementById('warnings').closest('details')"))
        self.assertTrue(BROWSER.evaluate("document.getElementById('warnings').offsetHeight > 0"))


class Play(unittest.TestCase):
    def test_play_runs_to_the_end(self):
        load_inputs(["tiny.mzf"], {"format": "fast", "rate": "11025"})
        BROWSER.evaluate("document.getElementById('play').click()")
        BROWSER.wait_for("document.getElementById('stop').disabled === false")
        self.assertRegex(BROWSER.evaluate("document.getElementById('playing').textContent"), r"Tape File 1 of 1: TINY")
        BROWSER.wait_for("document.getElementById('progress').value === 1000 && "
                         "document.getElementById('stop').disabled", timeout=60, interval=0.5)
        self.assertIn("100 %", BROWSER.evaluate("document.getElementById('playing').textContent"))

    def test_stop_ends_playing(self):
        # Three tape files: the image of two, then a binary.
        load_inputs(["two.mzt", "prog.bin"], {}, [{"file-name": "PROG"}])
        BROWSER.evaluate("document.getElementById('play').click()")
        BROWSER.wait_for("document.getElementById('progress').value > 0", timeout=20)
        self.assertRegex(BROWSER.evaluate("document.getElementById('playing').textContent"), r"Tape File 1 of 3: LIST")
        BROWSER.evaluate("document.getElementById('stop').click()")
        BROWSER.wait_for("document.getElementById('stop').disabled")
        self.assertLess(BROWSER.evaluate("document.getElementById('progress').value"), 1000)
        self.assertIn("stopped", BROWSER.evaluate("document.getElementById('playing').textContent"))


class Layout(unittest.TestCase):
    CONTROLS = ["files", "machine", "polarity", "format", "turbo-speed", "rate", "bits", "level", "play", "stop", "download",
                "recording", "record"]

    def test_every_control_takes_the_keyboard_focus(self):
        load_inputs(["game.mzf"])
        for control in self.CONTROLS:
            with self.subTest(control):
                self.assertTrue(BROWSER.evaluate(
                    "(() => { const e = document.getElementById(%s); if (e.disabled) e.disabled = false;"
                    " e.focus(); return document.activeElement === e; })()" % json.dumps(control)))

    def test_a_phones_width_needs_no_sideways_scrolling(self):
        load_inputs(["game.mzf", "prog.bin"], {}, [{"file-name": "PROG"}])
        BROWSER.call("Emulation.setDeviceMetricsOverride", {"width": 360, "height": 800, "deviceScaleFactor": 2,
                                                            "mobile": True})
        try:
            self.assertLessEqual(BROWSER.evaluate("document.documentElement.scrollWidth"), 360)
        finally:
            BROWSER.call("Emulation.clearDeviceMetricsOverride")


class NarrowAndWide(unittest.TestCase):
    """What the page looks like where it is used: a desktop at 1000 px, a phone at 360 px."""

    def metrics(self, width):
        BROWSER.call("Emulation.setDeviceMetricsOverride", {"width": width, "height": 900, "deviceScaleFactor": 1,
                                                            "mobile": width < 500})

    def tearDown(self):
        BROWSER.call("Emulation.clearDeviceMetricsOverride")

    def test_no_select_cuts_its_choice_at_1000_px(self):
        fresh_page()
        self.metrics(1000)
        cut = BROWSER.evaluate("""Array.from(document.querySelectorAll('select')).filter(s => {
            const probe = document.createElement('span');
            probe.style.font = getComputedStyle(s).font; probe.style.whiteSpace = 'pre';
            probe.textContent = s.options[s.selectedIndex].text; document.body.append(probe);
            const need = probe.getBoundingClientRect().width; probe.remove();
            const st = getComputedStyle(s);
            const room = s.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight) - 16;
            return need > room; }).map(s => s.id)""")
        self.assertEqual(cut, [])

    def test_the_last_fields_keep_clear_of_the_rule_below(self):
        fresh_page()
        for width in (1000, 360):
            with self.subTest(width):
                self.metrics(width)
                gap = BROWSER.evaluate("document.getElementById('h-play').closest('section').getBoundingClientRect().top"
                                       " - document.getElementById('level').getBoundingClientRect().bottom")
                self.assertGreaterEqual(gap, 8)

    def test_at_360_px_the_report_wraps_and_the_picture_enlarges_on_a_tap(self):
        reelcast("from-mzf", "-o", "narrow.wav", "game.mzf")
        fresh_page()
        self.metrics(360)
        BROWSER.set_files("#recording", [work("narrow.wav")])
        BROWSER.wait_for("document.getElementById('report').dataset.json !== '' && !document.body.dataset.busy",
                         timeout=60)
        self.assertLessEqual(BROWSER.evaluate("document.documentElement.scrollWidth"), 360)
        self.assertLessEqual(BROWSER.evaluate("(r => r.scrollWidth - r.clientWidth)(document.getElementById('report'))"), 0)
        fitted = BROWSER.evaluate("document.querySelector('#plot svg').getBoundingClientRect().width")
        self.assertLessEqual(fitted, 360)
        BROWSER.evaluate("document.getElementById('plot').click()")
        self.assertGreaterEqual(BROWSER.evaluate("document.querySelector('#plot svg').getBoundingClientRect().width"), 900)
        self.assertLessEqual(BROWSER.evaluate("document.documentElement.scrollWidth"), 360,
                             "the picture scrolls in its own box, not the page")
        BROWSER.evaluate("document.getElementById('plot').click()")
        self.assertEqual(BROWSER.evaluate("document.querySelector('#plot svg').getBoundingClientRect().width"), fitted)


class DragAndDrop(unittest.TestCase):
    def test_files_dropped_are_recorded_as_picked_ones_are(self):
        fresh_page()
        files = [(name, base64.b64encode(read(name)).decode()) for name in ("game.mzf", "two.mzt")]
        BROWSER.evaluate("""(() => { const dt = new DataTransfer();
            for (const [name, data] of %s) {
              const bytes = Uint8Array.from(atob(data), c => c.charCodeAt(0));
              dt.items.add(new File([bytes], name)); }
            const drop = document.getElementById('drop');
            drop.dispatchEvent(new DragEvent('dragover', {dataTransfer: dt, bubbles: true, cancelable: true}));
            drop.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true})); })()"""
                         % json.dumps(files))
        BROWSER.wait_for("document.querySelectorAll('#inputs li').length === 2")
        BROWSER.wait_for("document.getElementById('download').hasAttribute('href')")
        self.assertEqual(page_error(), "")
        reelcast(*(["from-mzf", "-o", "cli.wav"] + cli_settings({}) + ["game.mzf", "two.mzt"]))
        self.assertTrue(page_wav() == read("cli.wav"), "the WAVs differ")


    def test_files_dropped_beside_the_zone_are_taken_and_a_recording_dropped_on_read_back_is_read(self):
        fresh_page()
        drop_files("#h-files", ["game.mzf"])
        drop_files("#h-settings", ["two.mzt"])
        BROWSER.wait_for("document.querySelectorAll('#inputs li').length === 2")
        BROWSER.wait_for("!document.body.dataset.busy && document.getElementById('download').hasAttribute('href')")
        reelcast(*(["from-mzf", "-o", "cli.wav"] + cli_settings({}) + ["game.mzf", "two.mzt"]))
        self.assertTrue(page_wav() == read("cli.wav"), "the WAVs differ")
        BROWSER.evaluate("document.getElementById('report').dataset.json = ''")
        drop_files("#h-read", ["cli.wav"])
        BROWSER.wait_for("!document.body.dataset.busy && document.getElementById('report').dataset.json !== ''",
                         timeout=60)
        want, _ = cli_verify("cli.wav")
        self.assertEqual(json.loads(BROWSER.evaluate("document.getElementById('report').dataset.json")), want)
        self.assertEqual(BROWSER.evaluate("document.querySelectorAll('#inputs li').length"), 2)


def drop_files(selector, names):
    """Drops the files of WORK `names` on the element `selector` as a browser delivers a drag and
    drop: dragenter, dragover and drop events carrying a DataTransfer with the files."""
    files = [(os.path.basename(n), base64.b64encode(read(n)).decode()) for n in names]
    BROWSER.evaluate(
        "(() => { const target = document.querySelector(%s); const dt = new DataTransfer();"
        " for (const [name, data] of %s) dt.items.add(new File([Uint8Array.from(atob(data), c => c.charCodeAt(0))], name));"
        " for (const type of ['dragenter', 'dragover', 'drop'])"
        "   target.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: dt})); })()"
        % (json.dumps(selector), json.dumps(files)))


class ReadBack(unittest.TestCase):
    RECORDINGS = [
        # file name, the command line's arguments making it
        ("side-a.wav", ["from-mzf", "-o", "side-a.wav", "game.mzf", "two.mzt"]),
        ("fast-8bit.wav", ["from-mzf", "-o", "fast-8bit.wav", "--format", "fast", "--bits", "8", "--rate", "22050",
                           "game.mzf"]),
        # A turbo tape: the loader, and behind it the program the page offers as the only image.
        ("turbo.wav", ["from-mzf", "-o", "turbo.wav", "--format", "turbo", "--turbo-speed", "4", "game.mzf"]),
    ]

    def test_a_recording_picked_gives_verifys_report_and_images(self):
        fresh_page()
        for name, args in self.RECORDINGS:
            with self.subTest(name):
                reelcast(*args)
                report, images = read_back(work(name))
                want_report, want_images = cli_verify(name)
                self.assertEqual(report, want_report)
                self.assertEqual(sorted(images), sorted(want_images))
                for k in images:
                    self.assertTrue(images[k] == want_images[k], k)
                text = BROWSER.evaluate("document.getElementById('report').textContent")
                self.assertEqual(text.strip(), reelcast("verify", name).strip())
                self.assertTrue(BROWSER.evaluate("!!document.querySelector('#plot svg')"))
        if ARGS.screenshot:
            load_inputs(["game.mzf", "prog.bin"], {}, [{"file-name": "PROG", "comment": "hello"}])
            read_back(work("side-a.wav"))
            BROWSER.screenshot(ARGS.screenshot)

    def test_a_recording_only_the_browser_decodes_gives_verifys_tape_files(self):
        # A-law samples, which the page leaves to the browser's decoder (at the rate it decodes
        # to): the same tape files and images as verify, whose timing differs.
        reelcast("from-mzf", "-o", "pcm.wav", "--format", "fast", "game.mzf", "tiny.mzf")
        with wave.open(work("pcm.wav")) as w:
            rate, pcm = w.getframerate(), w.readframes(w.getnframes())
        samples = alaw(pcm)
        fmt = struct.pack("<HHIIHHH", 6, 1, rate, rate, 1, 8, 0)
        with open(work("alaw.wav"), "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(samples) + len(samples) % 2) + b"WAVE")
            f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
            f.write(b"data" + struct.pack("<I", len(samples)) + samples + b"\0" * (len(samples) % 2))
        want_report, want_images = cli_verify("alaw.wav")
        self.assertEqual(want_report["recordings"][0]["audio"]["encoding"], "A-Law")
        fresh_page()
        report, images = read_back(work("alaw.wav"))
        self.assertEqual(report["recordings"][0]["audio"]["encoding"], "decoded by the browser")
        self.assertEqual(tape_files(report), tape_files(want_report))
        self.assertEqual(images, want_images)

    def test_the_microphone_hears_what_verify_reads(self):
        reelcast("from-mzf", "-o", "heard.wav", "--format", "fast", "game.mzf", "tiny.mzf")
        want_report, want_images = cli_verify("heard.wav")
        seconds = want_report["recordings"][0]["length_seconds"]

        def capture():
            mic = Browser(find_browser(), ["--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream",
                                           "--use-file-for-fake-audio-capture=%s%%noloop" % work("heard.wav")])
            try:
                mic.open(SERVER.url)
                mic.evaluate("document.getElementById('record').click()")
                mic.wait_for("document.body.dataset.recording === '1'", timeout=20)
                time.sleep(seconds + 2)
                mic.evaluate("document.getElementById('record').click()")
                mic.wait_for("document.getElementById('report').dataset.json !== ''", timeout=30)
                report = json.loads(mic.evaluate("document.getElementById('report').dataset.json"))
                global BROWSER
                saved, BROWSER = BROWSER, mic
                try:
                    images = page_images()
                finally:
                    BROWSER = saved
            finally:
                mic.close()
            return report, images

        # The fake microphone plays the file in real time: on a machine busy with other work the
        # browser's audio thread may miss a buffer, as a real sound card would, and a one-copy
        # tape file is then lost. Such a capture is taken again (at most twice); what the page
        # made of a capture that arrived whole must be exactly verify's.
        for attempt in range(3):
            report, images = capture()
            if tape_files(report) == tape_files(want_report) or attempt == 2:
                break
        self.assertEqual(tape_files(report), tape_files(want_report))
        self.assertEqual(sorted(images), sorted(want_images))
        for k in images:
            self.assertTrue(images[k] == want_images[k], k)


def claiming_wav(rate, channels, samples=1000):
    """A 16-bit PCM WAV file of silence whose header claims `rate` and `channels`."""
    align = 2 * channels
    data = b"\0" * (2 * samples)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, (rate * align) & 0xFFFFFFFF, align & 0xFFFF, 16)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" + b"fmt " +
            struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def exceptions():
    """The uncaught exceptions the page has thrown so far."""
    return [line for line in BROWSER.console if line.startswith("exception:")]


class Sturdy(unittest.TestCase):
    """Recordings and inputs that broke the page: each gives the command line's message in the
    page, and a later action clears it."""

    def test_recordings_the_command_line_refuses_are_refused_in_its_words(self):
        cases = [
            # name, bytes
            ("chunk4g.wav", b"RIFF\x0c\0\0\0WAVEJUNK\xf8\xff\xff\xff"),  # its next chunk 4 GiB on
            ("rate50m.wav", claiming_wav(50000000, 1)),
            ("rate2g.wav", claiming_wav(0x80000005, 1)),
            ("rate200k.wav", claiming_wav(200000, 1)),
            ("wide.wav", claiming_wav(44100, 65535, 2)),
        ]
        fresh_page()
        for name, data in cases:
            with self.subTest(name):
                with open(work(name), "wb") as f:
                    f.write(data)
                want = cli_error(["verify", name])
                report, _ = read_back(work(name))
                self.assertEqual(report["error"], want)
                self.assertEqual(BROWSER.evaluate("document.getElementById('report').textContent"), want)
        self.assertEqual(exceptions(), [])

    def test_a_recording_with_megabytes_of_other_chunks_before_its_samples_reads_as_verify_reads_it(self):
        # A tape as the program writes it, with 3 MiB of another chunk (a recorder's notes, say)
        # put between its fmt chunk and its samples.
        reelcast("from-mzf", "-o", "plain.wav", "--format", "fast", "tiny.mzf")
        plain = read("plain.wav")
        junk = b"JUNK" + struct.pack("<I", 3 << 20) + b"j" * (3 << 20)
        riff_size = struct.unpack("<I", plain[4:8])[0] + len(junk)
        with open(work("noted.wav"), "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", riff_size) + plain[8:36] + junk + plain[36:])
        want, want_images = cli_verify("noted.wav")
        self.assertTrue(want["ok"])
        fresh_page()
        report, images = read_back(work("noted.wav"))
        self.assertEqual(report, want)
        self.assertEqual(images, want_images)

    def test_a_recording_too_long_for_the_tab_is_refused_with_a_message(self):
        # 255 tape files of 65535 bytes: at 11025 Hz 8-bit over 5 GB of WAV file, which the tab
        # would hold twice; at 44100 Hz 16-bit more than a WAV file holds.
        reelcast("to-mzf", "-fa", "01", "-fn", "BIG", "-la", "0x1200", "-i", "big.bin", "-o", "big.mzf")
        with open(work("long255.mzf"), "wb") as f:
            f.write(read("big.mzf") * 255)
        load_inputs(["long255.mzf"], {"rate": "11025", "bits": "8"})
        self.assertIn("more than the page holds", page_error())
        self.assertFalse(BROWSER.evaluate("document.getElementById('download').hasAttribute('href')"))
        load_inputs(["long255.mzf"], {})
        self.assertEqual(page_error(), cli_error(["from-mzf", "-o", "cli.wav"] + cli_settings({}) + ["long255.mzf"]))
        # One of them is made as before, and the message goes.
        load_inputs(["big.mzf"], {"rate": "11025", "bits": "8"})
        self.assertEqual(page_error(), "")
        reelcast("from-mzf", "-o", "big-cli.wav", *cli_settings({"rate": "11025", "bits": "8"}), "big.mzf")
        self.assertTrue(page_wav() == read("big-cli.wav"))

    def test_a_tape_of_half_an_hour_is_made_and_played_from_its_blob(self):
        # Three tape files of 65535 bytes, about 32 minutes at 44100 Hz: a WAV file of 170 MB,
        # played a piece at a time.
        reelcast("to-mzf", "-fa", "01", "-fn", "BIG", "-la", "0x1200", "-i", "big.bin", "-o", "big.mzf")
        with open(work("big3.mzf"), "wb") as f:
            f.write(read("big.mzf") * 3)
        load_inputs(["big3.mzf"])
        self.assertEqual(page_error(), "")
        reelcast("from-mzf", "-o", "big3.wav", *cli_settings({}), "big3.mzf")
        want = read("big3.wav")
        self.assertGreater(len(want), 150 * 10 ** 6)
        got = BROWSER.evaluate("fetch(document.getElementById('download').href).then(r => r.arrayBuffer())"
                               ".then(b => crypto.subtle.digest('SHA-256', b)).then(d => Array.from(new Uint8Array(d))"
                               ".map(x => x.toString(16).padStart(2, '0')).join(''))", await_promise=True)
        self.assertEqual(got, hashlib.sha256(want).hexdigest())
        BROWSER.evaluate("document.getElementById('play').click()")
        BROWSER.wait_for("document.getElementById('progress').value > 0", timeout=20)
        # Past the first pieces: still playing, the first tape file.
        BROWSER.wait_for("/^0:0[5-9] played/.test(document.getElementById('playing').textContent)", timeout=20)
        self.assertRegex(BROWSER.evaluate("document.getElementById('playing').textContent"),
                         r"to go \u2014 Tape File 1 of 3: BIG$")
        BROWSER.evaluate("document.getElementById('stop').click()")
        BROWSER.wait_for("document.getElementById('stop').disabled")
        self.assertIn("stopped", BROWSER.evaluate("document.getElementById('playing').textContent"))

    def test_inputs_of_one_name_and_of_two_gigabytes(self):
        for folder in ("a", "b"):
            os.makedirs(work(folder), exist_ok=True)
            shutil.copy(work("tiny.bin"), work(os.path.join(folder, "2")))
            shutil.copy(work("tiny.mzf"), work(os.path.join(folder, "x.mzf")))
        for files in (["a/2", "b/2"], ["a/x.mzf", "b/x.mzf", "a/2"]):
            with self.subTest(files):
                fields = [{"file-attrib": "01", "file-name": "TWO", "load-addr": "0x1200"}
                          for f in files if not f.endswith(".mzf")]
                load_inputs(files, {}, fields)
                self.assertEqual(page_error(), "")
                self.assertTrue(BROWSER.evaluate("document.getElementById('download').hasAttribute('href')"))
                self.assertEqual(exceptions(), [])
        # A file of 2 GB (sparse: no disk taken) is refused with a message, the others kept.
        with open(work("huge.bin"), "wb") as f:
            f.truncate(2 * 1024 ** 3 + 5)
        fresh_page()
        BROWSER.set_files("#files", [work("huge.bin"), work("tiny.mzf")])
        BROWSER.wait_for("document.getElementById('errors').textContent !== ''")
        self.assertIn("huge.bin", page_error())
        self.assertIn("file too long (2147483653/134217728 bytes)", page_error())
        BROWSER.wait_for("document.querySelectorAll('#inputs li').length === 1")
        self.assertEqual(exceptions(), [])

    def test_a_new_action_clears_an_old_error(self):
        fresh_page()
        with open(work("noise.wav"), "wb") as f:
            f.write(b"not a recording at all, nor any sound the browser decodes")
        BROWSER.set_files("#recording", [work("noise.wav")])
        BROWSER.wait_for("!document.body.dataset.busy && document.getElementById('read-errors').textContent !== ''")
        reelcast("from-mzf", "-o", "good.wav", "--format", "fast", "tiny.mzf")
        report, _ = read_back(work("good.wav"))
        self.assertTrue(report["ok"])
        self.assertEqual(BROWSER.evaluate("document.getElementById('read-errors').textContent"), "")
        self.assertEqual(page_error(), "")
        # A refused input's message goes with the next input picked.
        with open(work("huge.bin"), "wb") as f:
            f.truncate(2 * 1024 ** 3 + 5)
        BROWSER.set_files("#files", [work("huge.bin")])
        BROWSER.wait_for("document.getElementById('errors').textContent !== ''")
        BROWSER.set_files("#files", [work("tiny.mzf")])
        BROWSER.wait_for("!document.body.dataset.busy && document.getElementById('download').hasAttribute('href')")
        self.assertEqual(page_error(), "")


class ImageContents(unittest.TestCase):
    def test_an_image_item_shows_what_info_shows(self):
        for settings in ({}, {"machine": "mz-80b", "rate": "22050", "bits": "8"}):
            with self.subTest(str(settings)):
                load_inputs(["two.mzt", "game.mzf"], settings)
                shown = BROWSER.evaluate("Array.from(document.querySelectorAll('#inputs .input-info'))"
                                         ".map(e => e.textContent)")
                s = dict(DEFAULTS, **settings)
                args = ["info", "-mt", s["machine"], "--rate", s["rate"], "--bits", s["bits"]]
                self.assertEqual(shown, [reelcast(*(args + ["two.mzt"])), reelcast(*(args + ["game.mzf"]))])
                self.assertIn("Tape File 2:  ", shown[0])


class Offline(unittest.TestCase):
    """After the first visit the page opens and works with the network cut: its server is
    stopped, so that only what the service worker keeps can answer. The page is also
    installable (its manifest, icons and service worker as the browser wants them)."""

    def test_the_page_opens_and_records_with_the_network_cut(self):
        global BROWSER, SERVER
        saved = BROWSER, SERVER
        server = Server(ARGS.page)
        browser = Browser(find_browser())
        BROWSER, SERVER = browser, server
        serving = True
        try:
            fresh_page()
            BROWSER.wait_for("navigator.serviceWorker.ready.then(r => !!r.active)")
            BROWSER.wait_for("caches.open('reelcast-page').then(c => c.keys()).then(k => k.length === 12)")
            errors = BROWSER.call("Page.getInstallabilityErrors")["installabilityErrors"]
            self.assertEqual(errors, [])
            server.close()
            serving = False
            with self.assertRaises(OSError):
                urllib.request.urlopen(server.url, timeout=2)
            load_inputs(["game.mzf"])  # opens the page again, from the cache alone
            self.assertEqual(page_error(), "")
            got = page_wav()
            reelcast(*(["from-mzf", "-o", "cli.wav"] + cli_settings({}) + ["game.mzf"]))
            self.assertTrue(got == read("cli.wav"), "the WAVs differ")
        finally:
            BROWSER, SERVER = saved
            browser.close()
            if serving:
                server.close()


def start(args):
    """Sets the module up for `args` (page, reelcast, screenshot): the fixtures' folder, the
    server and the browser. None, or why it cannot run."""
    global ARGS, WORK, SERVER, BROWSER
    ARGS = args
    ARGS.reelcast = os.path.abspath(ARGS.reelcast)
    if getattr(ARGS, "screenshot", None):
        ARGS.screenshot = os.path.abspath(ARGS.screenshot)
    path = find_browser()
    if not path:
        return "no headless Chromium found (chromium-headless-shell)"
    WORK = tempfile.mkdtemp(prefix="reelcast-page-")
    SERVER = Server(ARGS.page)
    BROWSER = Browser(path)
    make_fixtures()
    return None


def stop():
    BROWSER.close()
    SERVER.close()
    shutil.rmtree(WORK, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--reelcast", required=True)
    parser.add_argument("--screenshot")
    args, rest = parser.parse_known_args()
    why = start(args)
    if why:
        print(why, file=sys.stderr)
        return 1
    try:
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
        return 0 if result.wasSuccessful() else 1
    finally:
        stop()


if __name__ == "__main__":
    sys.exit(main())
