"""Measures Lumaquill and Flameshot side by side on one busy X desktop.

Runs inside a fresh X session (bench/run.sh starts one per screen size through
tests/support/xvfb-session.sh) and appends one CSV row per measurement:

    size,metric,tool,run,value,unit,detail

The tools take turns run by run (the order flips every run), on the same wallpaper and the same
text windows, so that a slow moment of the machine hits both alike.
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

from xprobe import Timeout, XProbe, now, png_size, spawn

EDITOR_TITLE = "Lumaquill · 截图编辑器"
TEXT_FILES = [
    "/usr/share/common-licenses/GPL-3",
    "/usr/share/common-licenses/Apache-2.0",
    "/usr/share/common-licenses/MPL-2.0",
    "/usr/share/common-licenses/LGPL-2.1",
]
SETTLE_AFTER_LAUNCH = 1.5  # seconds between a tool being ready and the first key press
SETTLE_BETWEEN_STEPS = 0.5
CAPTURES_IN_A_ROW = 20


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


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_time(pid):
    """User plus system CPU time of a process in ms (a zombie still reports its own)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) * 1000.0 / CLOCK_TICKS


def find_x_server():
    """The Xvfb of this session: xvfb-session.sh started it beside dbus-run-session, our parent."""
    try:
        with open(f"/proc/{os.getppid()}/stat") as stat:
            session_shell = int(stat.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return None
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1 : text.rindex(")")]
        parent = int(text.rsplit(")", 1)[1].split()[1])
        if name == "Xvfb" and parent == session_shell:
            return int(entry)
    return None


class CpuMeter:
    """CPU spent by a tool's processes and by the X server between start() and stop()."""

    def __init__(self, tool, server):
        self.tool = tool
        self.server = server

    def start(self):
        self.tool_start = self.tool.cpu_total()
        self.server_start = cpu_time(self.server) if self.server else None

    def stop(self):
        tool = self.tool.cpu_total() - self.tool_start
        server = None
        if self.server:
            server = cpu_time(self.server) - self.server_start
        return tool, server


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
        log(f"{metric:<22} {tool:<16} run {run}: {shown or 'failed'} {unit} {detail}")

    def add_memory(self, metric, tool, run, pid, detail=""):
        rss, pss = memory(pid)
        self.add(f"{metric}_rss", tool, run, rss, "MiB", detail)
        self.add(f"{metric}_pss", tool, run, pss, "MiB", detail)


# ---------------------------------------------------------------------- the busy desktop


def set_up_desktop(probe, wallpaper):
    probe.set_wallpaper(wallpaper)
    width, height = probe.width, probe.height
    scale = height / 1080.0
    font_size = round(10 * scale)
    places = [(0.03, 0.05), (0.42, 0.08), (0.10, 0.44), (0.52, 0.47)]
    colours = [("#fdf6e3", "#333333"), ("#1e1e2e", "#cdd6f4"), ("#ffffff", "#000000"), ("#282c34", "#abb2bf")]
    terminals = []
    for (x, y), (background, foreground), text in zip(places, colours, TEXT_FILES):
        command = [
            "xterm", "-fa", "DejaVu Sans Mono", "-fs", str(font_size),
            "-bg", background, "-fg", foreground,
            "-geometry", f"88x30+{int(x * width)}+{int(y * height)}",
            "-T", os.path.basename(text),
            "-e", "less", "-S", text,
        ]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wait_ready(probe, process, "xterm", timeout=20)
        terminals.append(process)
    probe.settle(1.0)
    return terminals


# ---------------------------------------------------------------------- processes


def wait_ready(probe, process, name, timeout=30):
    """Waits until the process shows a window of its own (an xterm, a tray icon)."""
    deadline = now() + timeout
    while now() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"{name} exited with status {process.returncode} while starting")
        if probe.find_windows(process.pid):
            return
        probe.settle(0.05)
    raise RuntimeError(f"{name} showed no window within {timeout} s")


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Lumaquill:
    name = "lumaquill"

    def __init__(self, binary, profile):
        self.binary = binary
        self.profile = profile
        self.process = None

    def launch(self, probe):
        self.process = subprocess.Popen([self.binary, "--profile", self.profile], stdin=subprocess.DEVNULL)
        wait_ready(probe, self.process, "lumaquill")
        probe.settle(SETTLE_AFTER_LAUNCH)

    def quit(self):
        if self.process is not None:
            stop(self.process)

    @property
    def pid(self):
        return self.process.pid

    def open_capture(self, probe):
        """F1; returns the press time. The window is armed in the probe."""
        pid = self.process.pid
        probe.expect_window(lambda facts: facts["pid"] == pid and facts["title"] == EDITOR_TITLE)
        return probe.send_keys("F1")

    def capture_pid(self):
        return self.process.pid

    def cpu_total(self):
        return cpu_time(self.process.pid) or 0.0

    def copy_keys(self):
        return ("Return",)

    def after_close(self):
        pass


class Flameshot:
    """Flameshot's daemon stays resident; every `flameshot gui` is a process of its own that
    shows the capture window and hands the finished image to the daemon."""

    name = "flameshot"

    def __init__(self):
        self.daemon = None
        self.gui = None
        self.helpers = []  # `flameshot gui` and `flameshot full` processes not yet reaped
        self.reaped_cpu = 0.0

    def launch(self, probe):
        self.daemon = subprocess.Popen(["flameshot"], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_ready(probe, self.daemon, "flameshot daemon")
        probe.settle(SETTLE_AFTER_LAUNCH)

    def quit(self):
        if self.daemon is not None:
            stop(self.daemon)

    @property
    def pid(self):
        return self.daemon.pid

    def open_capture(self, probe):
        width, height = probe.width, probe.height
        probe.expect_window(
            lambda facts: facts["class"] is not None
            and facts["class"][1].lower() == "flameshot"
            and facts["override_redirect"]
            and (facts["width"], facts["height"]) == (width, height)
        )
        self.gui, started = self.run_command("gui")
        return started

    def run_command(self, *arguments):
        process, started = spawn(["flameshot", *arguments], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.helpers.append(process)
        return process, started

    def reap(self, timeout=20):
        """Waits for every helper process and keeps the CPU time it used."""
        for process in self.helpers:
            deadline = now() + timeout
            while True:
                try:
                    pid, status, usage = os.wait4(process.pid, os.WNOHANG)
                except ChildProcessError:
                    # Reaped already (a failed step's recovery polls its processes): its CPU
                    # time is lost, which only the failed run would have counted.
                    break
                if pid:
                    process.returncode = os.waitstatus_to_exitcode(status)
                    self.reaped_cpu += (usage.ru_utime + usage.ru_stime) * 1000.0
                    break
                if now() > deadline:
                    process.kill()
                    deadline = now() + 5
                time.sleep(0.01)
        self.helpers = []

    def capture_pid(self):
        return self.gui.pid

    def cpu_total(self):
        total = (cpu_time(self.daemon.pid) or 0.0) + self.reaped_cpu
        return total + sum(cpu_time(process.pid) or 0.0 for process in self.helpers)

    def copy_keys(self):
        return ("Control_L", "c")

    def after_close(self):
        self.reap()


# ---------------------------------------------------------------------- measurements


class Named:
    """Stands for a tool in a result row under another name."""

    def __init__(self, name):
        self.name = name


class Bench:
    def __init__(self, probe, results, tools, server):
        self.probe = probe
        self.results = results
        self.tools = tools
        self.server = server

    def meter(self, tool):
        return CpuMeter(tool, self.server)

    def record_cpu(self, prefix, tool, run, cpu):
        tool_cpu, server_cpu = cpu
        self.results.add(f"{prefix}_cpu", tool.name, run, tool_cpu)
        if server_cpu is not None:
            self.results.add(f"{prefix}_xcpu", tool.name, run, server_cpu)

    def recover(self, tool):
        """After a failed step: close whatever capture window is open and start clean."""
        try:
            self.probe.send_keys("Escape")
            self.probe.settle(1.0)
        finally:
            self.probe.release_window()
        if isinstance(tool, Flameshot):
            for process in tool.helpers:
                if process.poll() is None:
                    process.kill()
            tool.reap()

    def attempt(self, tool, step, *arguments):
        try:
            step(tool, *arguments)
        except (Timeout, RuntimeError, ValueError) as failure:
            log(f"{tool.name}: {step.__name__} failed: {failure}")
            run = arguments[0] if arguments else 0
            self.results.add(f"failed_{step.__name__}", tool.name, run, None, "", str(failure))
            self.recover(tool)

    # Each step leaves no capture window behind.

    def open_capture(self, tool, run, prefix, record_memory=None):
        """Opens the capture window; records the time until it is mapped and fully painted, and
        the CPU time the tool and the X server spent until then."""
        probe = self.probe
        meter = self.meter(tool)
        meter.start()
        started = tool.open_capture(probe)
        tracked = probe.wait_mapped()
        if tracked.pid != tool.capture_pid():
            raise RuntimeError(f"capture window of pid {tracked.pid}, expected {tool.capture_pid()}")
        painted = probe.wait_painted()
        self.record_cpu(prefix, tool, run, meter.stop())
        self.results.add(f"{prefix}_map", tool.name, run, milliseconds(started, tracked.mapped_at))
        self.results.add(f"{prefix}_paint", tool.name, run, milliseconds(started, painted))
        if record_memory:
            self.results.add_memory(record_memory, tool.name, run, tool.capture_pid())

    def close_capture(self, tool, run, metric=None):
        probe = self.probe
        probe.settle(SETTLE_BETWEEN_STEPS)
        if metric:
            tracked = probe.tracked
            self.results.add("capture_drawn", tool.name, run,
                             tracked.drawn_area / (tracked.width * tracked.height), "× window")
        pressed = probe.send_keys("Escape")
        gone = probe.wait_gone()
        probe.release_window()
        tool.after_close()
        if metric:
            self.results.add(metric, tool.name, run, milliseconds(pressed, gone))

    def first_capture(self, tool, run):
        """A fresh process (Flameshot: a fresh daemon), ready and idle, then one capture."""
        probe = self.probe
        try:
            tool.launch(probe)
            self.results.add_memory("memory_idle", tool.name, run, tool.pid)
            self.open_capture(tool, run, "first_capture")
            self.close_capture(tool, run)
        finally:
            tool.quit()
            probe.settle(SETTLE_BETWEEN_STEPS)

    def warm_capture(self, tool, run):
        self.open_capture(tool, run, "capture", record_memory="memory_editing")
        self.close_capture(tool, run, metric="capture_close")
        self.probe.settle(1.0)
        # Flameshot's capture process has ended by now; its daemon remains.
        self.results.add_memory("memory_after_close", tool.name, run, tool.pid)

    def copy_full_selection(self, tool, run, quiet=False):
        """Capture, drag over the whole screen, then the copy key: the clock runs from that key
        until the capture window is gone and the PNG has been read from the clipboard."""
        probe = self.probe
        probe.take_clipboard()
        tool.open_capture(probe)
        probe.wait_mapped()
        probe.wait_painted()
        probe.settle(SETTLE_BETWEEN_STEPS)
        probe.drag(0, 0, probe.width - 1, probe.height - 1)
        probe.settle(SETTLE_BETWEEN_STEPS)
        meter = self.meter(tool)
        meter.start()
        pressed = probe.send_keys(*tool.copy_keys())
        gone = probe.wait_gone()
        owned = probe.wait_clipboard_owner()
        data, arrived = probe.read_clipboard_png()
        cpu = meter.stop()
        probe.release_window()
        tool.after_close()
        self.check_png(data)
        if not quiet:
            self.record_cpu("copy", tool, run, cpu)
            detail = f"gone {milliseconds(pressed, gone):.0f} ms, owner {milliseconds(pressed, owned):.0f} ms; " \
                     f"{self.describe_png(data)}"
            self.results.add("copy", tool.name, run, milliseconds(pressed, arrived), detail=detail)

    def full_screen_command(self, tool, run):
        """`flameshot full -c`: from the command's start until the PNG is read from the clipboard."""
        probe = self.probe
        probe.take_clipboard()
        meter = self.meter(tool)
        meter.start()
        process, started = tool.run_command("full", "-c")
        owned = probe.wait_clipboard_owner()
        data, arrived = probe.read_clipboard_png()
        cpu = meter.stop()
        tool.reap()
        self.check_png(data)
        name = "flameshot full -c"
        detail = f"owner {milliseconds(started, owned):.0f} ms; {self.describe_png(data)}"
        self.results.add("copy_full_command", name, run, milliseconds(started, arrived), detail=detail)
        self.record_cpu("copy_full_command", Named(name), run, cpu)

    def check_png(self, data):
        width, height = png_size(data)
        # A drag from corner to corner may stop one pixel short of the far edges.
        if not (self.probe.width - 1 <= width <= self.probe.width and
                self.probe.height - 1 <= height <= self.probe.height):
            raise RuntimeError(f"clipboard PNG is {width}x{height}, the screen "
                               f"{self.probe.width}x{self.probe.height}")

    @staticmethod
    def describe_png(data):
        width, height = png_size(data)
        return f"PNG {width}x{height} {len(data) / 1e6:.2f} MB"

    def captures_in_a_row(self, tool):
        for index in range(CAPTURES_IN_A_ROW):
            self.copy_full_selection(tool, index + 1, quiet=True)
        self.probe.settle(1.0)
        self.results.add_memory("memory_after_20", tool.name, 1, tool.pid)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lumaquill", help="the lumaquill binary; without it only Flameshot runs")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--csv", required=True)
    parser.add_argument("--wallpaper", required=True)
    return parser.parse_args()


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


def write_lumaquill_profile():
    home = os.environ["HOME"]
    profile = os.path.join(home, "lumaquill-profile")
    shots = os.path.join(home, "lumaquill-shots")
    os.makedirs(profile, exist_ok=True)
    os.makedirs(shots, exist_ok=True)
    with open(os.path.join(profile, "settings.json"), "w") as settings:
        json.dump({"hasCompletedSetup": True, "saveDirectory": shots}, settings)
    return profile


def main():
    arguments = parse_arguments()
    probe = XProbe()
    size = f"{probe.width}x{probe.height}"
    results = Results(arguments.csv, size)
    log(f"desktop {size}: wallpaper and text windows")
    terminals = set_up_desktop(probe, arguments.wallpaper)

    write_flameshot_config()
    tools = [Flameshot()]
    if arguments.lumaquill:
        tools.insert(0, Lumaquill(arguments.lumaquill, write_lumaquill_profile()))
    server = find_x_server()
    if server is None:
        log("the X server's process was not found: no CPU figures for it")
    bench = Bench(probe, results, tools, server)

    def in_turns(run):
        # The order flips every run so that neither tool always goes first.
        return tools if run % 2 else list(reversed(tools))

    log("first capture after launch, a fresh process each run")
    for run in range(1, arguments.runs + 1):
        for tool in in_turns(run):
            bench.attempt(tool, bench.first_capture, run)

    log("warm captures and copies, the tools resident")
    for tool in tools:
        tool.launch(probe)
        # One capture each first, so that every recorded one is warm.
        bench.attempt(tool, bench.copy_full_selection, 0, True)
    flameshot = tools[-1]
    for run in range(1, arguments.runs + 1):
        for tool in in_turns(run):
            bench.attempt(tool, bench.warm_capture, run)
        for tool in in_turns(run):
            bench.attempt(tool, bench.copy_full_selection, run)
        bench.attempt(flameshot, bench.full_screen_command, run)

    log(f"{CAPTURES_IN_A_ROW} captures in a row")
    for tool in tools:
        bench.attempt(tool, bench.captures_in_a_row)

    for tool in tools:
        tool.quit()
    for terminal in terminals:
        stop(terminal)


if __name__ == "__main__":
    main()
