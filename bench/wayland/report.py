"""Prints the Wayland desktop benchmark's CSV as one table per desktop size.

    report.py results.csv

The columns are those of the X11 benchmark's report (bench/desktop/report.py): on the rows of
the other tools, "L ÷ this" is Lumaquill's median over that row's median (below 1: Lumaquill
is faster or smaller) and "paired" the median of the ratios run by run.
"""

import csv
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
import report  # noqa: E402

COMPARED = ["flameshot", "lumaquill-portal"]
METRICS = [
    ("hotkey_paint", "Lumaquill's own hot key → editor painted on both outputs", []),
    ("hotkey_paint_first", "  … on the output that showed it first", []),
    ("capture_paint", "desktop shortcut → editor painted on both outputs", COMPARED),
    ("capture_paint_first", "  … on the output that showed it first", COMPARED),
    ("capture_close", "Escape → both outputs show the desktop again", COMPARED),
    ("copy", "finish with copy: key → editor gone, PNG read", COMPARED),
    ("memory_resident_rss", "memory after the runs (VmRSS)", COMPARED),
    ("memory_resident_pss", "memory after the runs (Pss)", COMPARED),
    ("load_before", "machine load (1 min) before the runs", []),
    ("load_after", "machine load (1 min) after the runs", []),
]
NOTES = {
    ("lumaquill", "hotkey_paint"): "lumaquill (F1, its sway binding)",
    ("lumaquill", "capture_paint"): "lumaquill --capture",
    ("lumaquill-portal", "capture_paint"): "lumaquill --capture, portal",
    ("flameshot", "capture_paint"): "flameshot gui",
    ("lumaquill", "copy"): "lumaquill (Return)",
    ("lumaquill-portal", "copy"): "lumaquill, portal (Return)",
    ("flameshot", "copy"): "flameshot gui (Ctrl+C)",
    ("flameshot", "memory_resident_rss"): "flameshot daemon",
    ("flameshot", "memory_resident_pss"): "flameshot daemon",
}
# Lumaquill's own key set against Flameshot's key, which can only run `flameshot gui`; and,
# since Flameshot shows its editor on one output only, Lumaquill's editor on both outputs set
# against Flameshot's on its one.
CROSS = [
    ("hotkey_paint", "  vs flameshot gui on both outputs", "capture_paint", "flameshot"),
    ("hotkey_paint", "  vs flameshot gui on its one output", "capture_paint_first", "flameshot"),
    ("hotkey_paint_first", "  vs flameshot gui", "capture_paint_first", "flameshot"),
    ("capture_paint", "  vs flameshot gui on its one output", "capture_paint_first", "flameshot"),
]


def platforms(path):
    """The Qt platform each tool ran on, per size: {size: {tool: platform}}."""
    found = {}
    with open(path, newline="") as file:
        for row in csv.DictReader(file):
            if row["metric"] == "platform":
                found.setdefault(row["size"], {})[row["tool"]] = row["detail"]
    return found


ORDER = ["lumaquill", "lumaquill-portal", "flameshot"]


def in_order(metrics):
    """Each metric's tools as ORDER has them, whichever ran first."""
    for metric, tools in metrics.items():
        ranked = sorted(tools.items(), key=lambda item: ORDER.index(item[0]) if item[0] in ORDER else len(ORDER))
        tools.clear()
        tools.update(ranked)
    return metrics


def main():
    sizes = {size: in_order(metrics) for size, metrics in report.load(sys.argv[1]).items()}
    ran_on = platforms(sys.argv[1])
    for size, metrics in sizes.items():
        report.table(size, metrics, METRICS, NOTES, CROSS)
        if size in ran_on:
            print("  Qt platform: " + ", ".join(f"{tool} {name}" for tool, name in ran_on[size].items()))
    print("\nsize: outputs × width × height. L ÷ this: Lumaquill's median (screen copy) divided by")
    print("this row's median (below 1: Lumaquill faster or smaller). paired: the median of the")
    print("per-run ratios; the tools run back to back in each run, so this one cancels the")
    print("machine's slow and fast spells better.")


if __name__ == "__main__":
    main()
