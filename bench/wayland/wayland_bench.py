"""Measures Lumaquill and Flameshot side by side on one busy headless sway desktop.

Runs inside a fresh Wayland desktop with two outputs (bench/wayland/run.sh starts one per
output size through tests/support/sway-session.sh) and appends one CSV row per measurement:

    size,metric,tool,run,value,unit,detail

The tools take turns run by run (the order rotates every run), on the same wallpaper and the
same text windows, so that a slow moment of the machine hits them alike. Keys go out and
outcomes come back through one probe client (wl-bench-probe); what it sees is described in
bench/README.md.
"""

import argparse
import csv
import json
import math
import os
import signal
import subprocess
import sys
import time

# The X11 benchmark's PNG check (every chunk's CRC, the inflated size), shared.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from xprobe import png_size  # noqa: E402

TEXT_FILES = [
    "/usr/share/common-licenses/GPL-3",
    "/usr/share/common-licenses/Apache-2.0",
    "/usr/share/common-licenses/MPL-2.0",
    "/usr/share/common-licenses/LGPL-2.1",
]
SETTLE_AFTER_LAUNCH = 1.5  # seconds between a tool being ready and the first key press
SETTLE_BETWEEN_STEPS = 0.5
OPEN_LIMIT_MS = 20000
CLOSE_LIMIT_MS = 10000
# Once the editor shows on one output, how long the other output may take before the tool
# counts as covering only one.
OTHER_OUTPUT_GRACE_MS = 3000

# Keys the desktop binds to commands, as a user binds them in sway's config.
FLAMESHOT_KEY = "F9"
LUMAQUILL_SHORTCUT_KEY = "F10"
PORTAL_SHORTCUT_KEY = "F11"
# Lumaquill's own capture key (its default), which it binds in sway itself where it can.
LUMAQUILL_OWN_KEY = "F1"


class Failure(Exception):
    pass


def now():
    return time.monotonic()


def log(text):
    print(f"  {text}", file=sys.stderr, flush=True)


def milliseconds(start, end):
    return None if start is None or end is None else (end - start) * 1000.0


def memory(pid):
    """Resident memory of a process in MiB: (VmRSS, Pss), None where unreadable."""
    rss = pss = None
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1]) / 1024.0
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return rss, pss


def qt_platform(pid):
    """Which Qt platform plugin a process has loaded: wayland, xcb, or None."""
    try:
        with open(f"/proc/{pid}/maps") as maps:
            text = maps.read()
    except OSError:
        return None
    for plugin, name in (("libqwayland", "wayland"), ("libqxcb", "xcb")):
        if plugin in text:
            return name
    return None


class Results:
    def __init__(self, path, size):
        self.size = size
        self.file = open(path, "a", newline="")
        self.writer = csv.writer(self.file)
        if self.file.tell() == 0:
            self.writer.writerow(["size", "metric", "tool", "run", "value", "unit", "detail"])

    def add(self, metric, tool, run, value, unit="ms", detail=""):
        shown = "" if value is None or (isinstance(value, float) and math.isnan(value)) else f"{value:.1f}"
        self.writer.writerow([self.size, metric, tool, run, shown, unit, detail])
        self.file.flush()
        log(f"{metric:<22} {tool:<18} run {run}: {shown or 'failed'} {unit} {detail}")


# ---------------------------------------------------------------------- the probe


class Probe:
    """wl-bench-probe: one command a line, one answer a line."""

    def __init__(self, binary):
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        self.outputs = []  # (name, x, y, width, height), logical pixels
        for entry in self.ask("outputs").split(";"):
            name, x, y, width, height = entry.split()
            self.outputs.append((name, int(x), int(y), int(width), int(height)))
        self.outputs.sort(key=lambda output: (output[1], output[2]))

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer:
            raise RuntimeError(f"wl-bench-probe ended (exit status {self.process.wait()})")
        if not answer.startswith("ok"):
            raise Failure(f"probe: {command}: {answer}")
        return answer[3:]

    @staticmethod
    def times(answer):
        """'SENT NAME=T ... NAME:fit ...' -> sent, {name: time or None}, {name: fit text}."""
        words = answer.split()
        sent = float(words[0])
        reached, fits = {}, {}
        for word in words[1:]:
            if "=" in word and ":" not in word.split("=")[0]:
                name, value = word.split("=", 1)
                reached[name] = None if value == "-" else float(value)
            elif ":" in word:
                name, fit = word.split(":", 1)
                fits[name] = fit
        return sent, reached, fits

    def reference(self):
        self.ask("reference")

    def open(self, key, limit=OPEN_LIMIT_MS):
        return self.times(self.ask(f"open {key} {limit} {OTHER_OUTPUT_GRACE_MS}"))

    def close(self, key="Escape"):
        return self.times(self.ask(f"close {key} {CLOSE_LIMIT_MS}"))

    def finish(self, key, path):
        words = self.ask(f"finish {key} {OPEN_LIMIT_MS} {path}").split()
        facts = {"sent": float(words[0])}
        for word in words[1:]:
            name, value = word.split("=", 1)
            if name in ("gone", "owner", "read"):
                facts[name] = None if value == "-" else float(value)
            elif name == "bytes":
                facts[name] = int(value)
            else:
                facts[name] = value
        return facts

    def key(self, combination):
        self.ask(f"key {combination}")

    def move(self, x, y):
        self.ask(f"move {x} {y}")

    def drag(self, x1, y1, x2, y2):
        """Press at the first point, move there in steps as a hand does, release."""
        self.move(x1, y1)
        self.ask("down")
        steps = 10
        for step in range(1, steps + 1):
            self.move(x1 + (x2 - x1) * step // steps, y1 + (y2 - y1) * step // steps)
        self.ask("up")

    def take_clipboard(self):
        self.ask("take-clipboard")

    def quit(self):
        self.process.stdin.close()
        self.process.wait(10)


# ---------------------------------------------------------------------- the desktop


def swaymsg(*arguments):
    result = subprocess.run(["swaymsg", *arguments], capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"swaymsg {' '.join(arguments)}: {result.stdout.strip()} {result.stderr.strip()}")
    return result.stdout


def sway_windows():
    """Every window in sway's tree as (pid, node)."""
    tree = json.loads(swaymsg("-t", "get_tree", "-r"))
    found = []

    def walk(node):
        if node.get("pid"):
            found.append((node["pid"], node))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(tree)
    return found


def wait_for(what, condition, timeout=30, process=None):
    deadline = now() + timeout
    while now() < deadline:
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"{what}: the process exited with status {process.returncode}")
        if condition():
            return
        time.sleep(0.05)
    raise RuntimeError(f"{what}: not within {timeout} s")


def set_up_desktop(probe, wallpaper):
    """The wallpaper on every output and four floating text windows, two on each output."""
    swaymsg("output", "*", "bg", wallpaper, "fill")
    swaymsg("for_window", '[class="XTerm"]', "floating", "enable")
    _, _, _, width, height = probe.outputs[0]
    font_size = round(10 * height / 1080.0)
    places = [(0, 0.05, 0.10), (0, 0.45, 0.45), (1, 0.10, 0.15), (1, 0.50, 0.40)]
    colours = [("#fdf6e3", "#333333"), ("#1e1e2e", "#cdd6f4"), ("#ffffff", "#000000"), ("#282c34", "#abb2bf")]
    terminals = []
    for (output, x, y), (background, foreground), text in zip(places, colours, TEXT_FILES):
        command = [
            "xterm", "-fa", "DejaVu Sans Mono", "-fs", str(font_size),
            "-bg", background, "-fg", foreground, "-geometry", "88x30",
            "-T", os.path.basename(text), "-e", "less", "-S", text,
        ]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wait_for("an xterm window", lambda: any(pid == process.pid for pid, _ in sway_windows()),
                 process=process)
        _, left, top, output_width, output_height = probe.outputs[output]
        swaymsg(f"[pid={process.pid}]", "move", "absolute", "position",
                str(left + int(x * output_width)), str(top + int(y * output_height)))
        terminals.append(process)
    time.sleep(1.0)
    return terminals


# ---------------------------------------------------------------------- the session bus


class Bus:
    """Who has registered a tray icon, through dbus-send (no bindings needed)."""

    @staticmethod
    def call(destination, path, method, *arguments):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", f"--dest={destination}", path, method, *arguments],
            capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else ""

    def tray_pids(self):
        reply = self.call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                          "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
                          "string:RegisteredStatusNotifierItems")
        pids = set()
        for line in reply.splitlines():
            line = line.strip()
            if not line.startswith('string "'):
                continue
            service = line[len('string "'):-1].split("/", 1)[0]
            answer = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{service}")
            for word in answer.split():
                if word.isdigit():
                    pids.add(int(word))
        return pids


# ---------------------------------------------------------------------- tools


def tool_environment(extra=None):
    """The desktop's environment as a session starts programs: the platform left to each one."""
    environment = dict(os.environ)
    environment.pop("QT_QPA_PLATFORM", None)
    environment.update(extra or {})
    return environment


def stop(process):
    if process is not None and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Lumaquill:
    """Lumaquill resident with a profile of its own. `variant` "portal" forces the Screenshot
    portal (LUMAQUILL_PLATFORM=portal) instead of the compositor's screen copy."""

    copy_key = "Return"

    def __init__(self, binary, home, variant=None):
        self.binary = binary
        self.variant = variant
        self.name = "lumaquill" if variant is None else f"lumaquill-{variant}"
        self.profile = os.path.join(home, f"{self.name}-profile")
        shots = os.path.join(home, f"{self.name}-shots")
        os.makedirs(self.profile, exist_ok=True)
        os.makedirs(shots, exist_ok=True)
        settings = {"hasCompletedSetup": True, "saveDirectory": shots}
        if variant is not None:
            # Its own global keys (F13 to F15) so that two copies never ask for the same.
            settings["shortcuts"] = {
                "capture": {"keyCode": 105, "modifiers": 0},
                "quickCapture": {"keyCode": 107, "modifiers": 0},
                "pin": {"keyCode": 113, "modifiers": 0},
                "togglePins": {"keyCode": 113, "modifiers": 0x20000},
            }
        with open(os.path.join(self.profile, "settings.json"), "w") as file:
            json.dump(settings, file)
        self.shortcut_key = PORTAL_SHORTCUT_KEY if variant else LUMAQUILL_SHORTCUT_KEY
        self.own_key = None  # set when Lumaquill's own hot key is found to work
        self.process = None
        self.log = os.path.join(home, f"{self.name}.log")
        self.extra = {}
        if variant is not None:
            # Lumaquill runs once per user: its single-instance channel lives in the runtime
            # folder. A runtime folder of its own lets the second copy run beside the first;
            # the compositor's socket is then named by its full path.
            runtime = os.path.join(home, f"{self.name}-runtime")
            os.makedirs(runtime, mode=0o700, exist_ok=True)
            socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
            self.extra = {"LUMAQUILL_PLATFORM": variant, "XDG_RUNTIME_DIR": runtime,
                          "WAYLAND_DISPLAY": socket}

    def bind(self):
        # The command a desktop's own shortcut settings run: the second launch hands the
        # capture to the running copy.
        prefix = "env " + " ".join(f"{name}={value}" for name, value in self.extra.items()) + " " \
            if self.extra else ""
        swaymsg("bindsym", self.shortcut_key, "exec", f"{prefix}{self.binary} --profile {self.profile} --capture")

    def launch(self, bus):
        with open(self.log, "w") as log_file:
            self.process = subprocess.Popen([self.binary, "--profile", self.profile],
                                            stdin=subprocess.DEVNULL, stderr=log_file,
                                            env=tool_environment(self.extra))
        wait_for(f"{self.name}'s tray icon", lambda: self.process.pid in bus.tray_pids(),
                 process=self.process)
        time.sleep(SETTLE_AFTER_LAUNCH)
        # A build that does not know the variant says so and picks a backend itself: that
        # would measure the wrong grabber.
        with open(self.log) as log_file:
            complaint = [line.strip() for line in log_file if "LUMAQUILL_PLATFORM" in line]
        if self.variant and complaint:
            self.quit()
            raise RuntimeError(f"this build refuses LUMAQUILL_PLATFORM={self.variant}: {complaint[0]}")

    def pids(self):
        return [self.process.pid] if self.process else []

    def quit(self):
        stop(self.process)


class Flameshot:
    """Flameshot's daemon stays resident; the desktop's key runs `flameshot gui`."""

    name = "flameshot"
    copy_key = "ctrl+c"
    shortcut_key = FLAMESHOT_KEY
    own_key = None

    def __init__(self):
        self.daemon = None

    def bind(self):
        swaymsg("bindsym", FLAMESHOT_KEY, "exec", "flameshot gui")

    def launch(self, bus):
        self.daemon = subprocess.Popen(["flameshot"], stdin=subprocess.DEVNULL,
                                       env=tool_environment())
        wait_for("flameshot's tray icon", lambda: self.daemon.pid in bus.tray_pids(),
                 process=self.daemon)
        time.sleep(SETTLE_AFTER_LAUNCH)

    def pids(self):
        return [self.daemon.pid] if self.daemon else []

    def quit(self):
        stop(self.daemon)


def write_flameshot_config():
    folder = os.path.join(os.environ["HOME"], ".config", "flameshot")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "flameshot.ini"), "w") as config:
        config.write(
            "[General]\n"
            "checkForUpdates=false\n"
            "showStartupLaunchMessage=false\n"
            "showHelp=false\n"
            "showDesktopNotification=false\n"
            "startupLaunch=false\n"
            "disabledTrayIcon=false\n"
        )


# ---------------------------------------------------------------------- measurements


class Bench:
    def __init__(self, probe, results, workdir):
        self.probe = probe
        self.results = results
        self.workdir = workdir
        _, self.left, self.top, self.width, self.height = probe.outputs[0]

    def attempt(self, tool, step, *arguments):
        try:
            step(tool, *arguments)
            return True
        except (Failure, RuntimeError, ValueError) as failure:
            log(f"{tool.name}: {step.__name__} failed: {failure}")
            run = arguments[0] if arguments else 0
            self.results.add(f"failed_{step.__name__}", tool.name, run, None, "", str(failure))
            self.recover()
            return False

    def recover(self):
        """After a failed step: close whatever capture window is open."""
        try:
            self.probe.key("Escape")
        except Failure:
            pass
        time.sleep(2.0)

    def park_pointer(self):
        # On the first output, away from its middle where hints may show.
        self.probe.move(self.left + self.width * 7 // 8, self.top + self.height * 7 // 8)

    def open_capture(self, tool, key, limit=OPEN_LIMIT_MS):
        """Key → the editor on the outputs; returns the probe's times. Fails when no output
        shows it; an output that does not is None in the times."""
        self.park_pointer()
        time.sleep(SETTLE_BETWEEN_STEPS)
        self.probe.reference()
        sent, reached, fits = self.probe.open(key, limit)
        self.last_fits = fits
        if all(time_ is None for time_ in reached.values()):
            # Closes whatever did open before the failure is reported.
            self.probe.key("Escape")
            time.sleep(1.0)
            raise Failure(f"no editor within {limit} ms "
                          f"(last frames: {'; '.join(f'{n} {f}' for n, f in fits.items())})")
        return sent, reached

    def capture(self, tool, run, key=None, metric="capture"):
        """Key → editor painted on every output; then Escape → every output as before."""
        sent, reached = self.open_capture(tool, key or tool.shortcut_key)
        shown = {name: time_ for name, time_ in reached.items() if time_ is not None}
        detail = " ".join(f"{name} {milliseconds(sent, time_):.0f}" for name, time_ in sorted(shown.items()))
        if len(shown) == len(reached):
            self.results.add(f"{metric}_paint", tool.name, run, milliseconds(sent, max(shown.values())),
                             detail=detail)
        else:
            others = "; ".join(f"{name} {fit}" for name, fit in sorted(self.last_fits.items())
                               if name not in shown)
            self.results.add(f"{metric}_paint", tool.name, run, None,
                             detail=f"editor on {' '.join(sorted(shown))} only (last frame of {others})")
        self.results.add(f"{metric}_paint_first", tool.name, run, milliseconds(sent, min(shown.values())),
                         detail=detail)
        time.sleep(SETTLE_BETWEEN_STEPS)
        sent, reached, _ = self.probe.close("Escape")
        if any(time_ is None for time_ in reached.values()):
            raise Failure("the outputs did not return to the desktop after Escape")
        self.results.add(f"{metric}_close", tool.name, run, milliseconds(sent, max(reached.values())))
        time.sleep(SETTLE_BETWEEN_STEPS)

    def copy_full_output(self, tool, run, quiet=False):
        """Capture, drag over the whole first output, the copy key: the clock runs from that
        key until every output shows the desktop again and the PNG is read from the clipboard."""
        probe = self.probe
        probe.take_clipboard()
        self.open_capture(tool, tool.shortcut_key)
        time.sleep(SETTLE_BETWEEN_STEPS)
        probe.drag(self.left, self.top, self.left + self.width - 1, self.top + self.height - 1)
        time.sleep(SETTLE_BETWEEN_STEPS)
        path = os.path.join(self.workdir, f"{tool.name}-copy.png")
        if os.path.exists(path):
            os.remove(path)
        facts = probe.finish(tool.copy_key, path)
        if facts["owner"] is None and facts["gone"] is not None:
            raise Failure("the editor closed, but no client took the clipboard's selection "
                          "within 5 s after")
        if facts["read"] is None:
            raise Failure(f"no PNG on the clipboard within {OPEN_LIMIT_MS} ms "
                          f"(new selection: {facts['owner'] is not None}, its types: "
                          f"{facts.get('types', 'none')}, editor closed: {facts['gone'] is not None})")
        if facts["gone"] is None:
            raise Failure("the outputs did not return to the desktop after the copy")
        with open(path, "rb") as file:
            data = file.read()
        width, height = self.check_png(data)
        # Another client reads the same PNG: the one a user pastes with.
        pasted = subprocess.run(["wl-paste", "--no-newline", "--type", "image/png"],
                                capture_output=True, timeout=30)
        if pasted.stdout != data:
            raise Failure(f"wl-paste gave {len(pasted.stdout)} bytes, not the {len(data)} read "
                          f"({pasted.stderr.decode(errors='replace').strip()})")
        if not quiet:
            sent = facts["sent"]
            end = max(facts["read"], facts["gone"])
            detail = (f"gone {milliseconds(sent, facts['gone']):.0f} ms, owner "
                      f"{milliseconds(sent, facts['owner']):.0f} ms, read {milliseconds(sent, facts['read']):.0f} ms; "
                      f"PNG {width}x{height} {len(data) / 1e6:.2f} MB")
            self.results.add("copy", tool.name, run, milliseconds(sent, end), detail=detail)
        time.sleep(SETTLE_BETWEEN_STEPS)

    def check_png(self, data):
        width, height = png_size(data)
        # A drag from corner to corner may stop one pixel short of the far edges; the tools
        # copy physical pixels, which at scale 1 are the logical ones.
        if not (self.width - 1 <= width <= self.width and self.height - 1 <= height <= self.height):
            raise Failure(f"clipboard PNG is {width}x{height}, the output {self.width}x{self.height}")
        return width, height

    def own_key_works(self, tool):
        """Whether Lumaquill's own hot key opens its editor on this desktop."""
        try:
            # Its shortcut opened the editor within a few seconds just before.
            self.open_capture(tool, LUMAQUILL_OWN_KEY, 8000)
        except Failure as failure:
            log(f"{tool.name}: its own key {LUMAQUILL_OWN_KEY} opened no editor ({failure})")
            return False
        time.sleep(SETTLE_BETWEEN_STEPS)
        self.probe.close("Escape")
        time.sleep(SETTLE_BETWEEN_STEPS)
        return True


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--probe", required=True, help="the wl-bench-probe binary")
    parser.add_argument("--lumaquill", help="the lumaquill binary; without it only Flameshot runs")
    parser.add_argument("--variants", default="screencopy portal",
                        help="Lumaquill's grabbers to measure: screencopy, portal")
    parser.add_argument("--no-flameshot", action="store_true")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--csv", required=True)
    parser.add_argument("--wallpaper", required=True)
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    home = os.environ["HOME"]
    workdir = os.path.join(home, "bench")
    os.makedirs(workdir, exist_ok=True)
    probe = Probe(arguments.probe)
    _, _, _, width, height = probe.outputs[0]
    size = f"{len(probe.outputs)}x{width}x{height}"
    results = Results(arguments.csv, size)
    log(f"desktop {size}: wallpaper and text windows")
    terminals = set_up_desktop(probe, arguments.wallpaper)
    bus = Bus()

    tools = []
    if arguments.lumaquill:
        for variant in arguments.variants.split():
            tools.append(Lumaquill(arguments.lumaquill, home, None if variant == "screencopy" else variant))
    if not arguments.no_flameshot:
        write_flameshot_config()
        tools.append(Flameshot())
    bench = Bench(probe, results, workdir)

    def in_turns(run):
        # The order rotates every run so that no tool always goes first.
        shift = run % len(tools)
        return tools[shift:] + tools[:shift]

    uptime = open("/proc/loadavg").read().split()[:3]
    results.add("load_before", "machine", 0, float(uptime[0]), "load", " ".join(uptime))
    for tool in tools:
        tool.bind()
        try:
            tool.launch(bus)
        except RuntimeError as failure:
            log(f"{tool.name} did not start: {failure}")
            results.add("failed_launch", tool.name, 0, None, "", str(failure))
            continue
        # One capture each first, so that every recorded one is warm.
        bench.attempt(tool, bench.copy_full_output, 0, True)
        for pid in tool.pids():
            results.add("platform", tool.name, 0, 1.0, "", qt_platform(pid) or "unknown")
    launched = [tool for tool in tools if tool.pids() and all(
        os.path.exists(f"/proc/{pid}") for pid in tool.pids())]
    tools[:] = launched
    for tool in tools:
        if isinstance(tool, Lumaquill) and tool.variant is None and bench.own_key_works(tool):
            tool.own_key = LUMAQUILL_OWN_KEY

    for run in range(1, arguments.runs + 1):
        for tool in in_turns(run):
            bench.attempt(tool, bench.capture, run)
            if tool.own_key:
                bench.attempt(tool, bench.capture, run, tool.own_key, "hotkey")
        for tool in in_turns(run):
            bench.attempt(tool, bench.copy_full_output, run)
    uptime = open("/proc/loadavg").read().split()[:3]
    results.add("load_after", "machine", 0, float(uptime[0]), "load", " ".join(uptime))

    for tool in tools:
        for pid in tool.pids():
            rss, pss = memory(pid)
            results.add("memory_resident_rss", tool.name, 1, rss, "MiB")
            results.add("memory_resident_pss", tool.name, 1, pss, "MiB")
        tool.quit()
    for terminal in terminals:
        stop(terminal)
    probe.quit()


if __name__ == "__main__":
    main()
