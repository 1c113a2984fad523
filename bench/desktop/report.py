"""Prints the desktop benchmark's CSV as one table per screen size.

    report.py results.csv

Each row gives a metric for one tool: the number of runs, min, median and max, and on the
Flameshot rows the ratio of Lumaquill's median to that row's median (below 1: Lumaquill is
faster or smaller) and the median of the ratios run by run ("paired").
"""

import csv
import statistics
import sys
from collections import OrderedDict

# metric id, what the table calls it, and which tool rows Lumaquill is compared with
METRICS = [
    ("first_capture_map", "first capture after launch: key → window mapped", ["flameshot"]),
    ("first_capture_paint", "first capture after launch: key → window painted", ["flameshot"]),
    ("first_capture_cpu", "  CPU of the tool until painted", ["flameshot"]),
    ("first_capture_xcpu", "  CPU of Xvfb until painted", ["flameshot"]),
    ("capture_map", "capture (warm): key → window mapped", ["flameshot"]),
    ("capture_paint", "capture (warm): key → window painted", ["flameshot"]),
    ("capture_cpu", "  CPU of the tool until painted", ["flameshot"]),
    ("capture_xcpu", "  CPU of Xvfb until painted", ["flameshot"]),
    ("capture_drawn", "  drawn into the window before Escape", ["flameshot"]),
    ("capture_close", "Escape → capture window gone", ["flameshot"]),
    ("copy", "finish with copy: key → window gone, PNG read", ["flameshot"]),
    ("copy_cpu", "  CPU of the tool until the PNG was read", ["flameshot"]),
    ("copy_xcpu", "  CPU of Xvfb until the PNG was read", ["flameshot"]),
    ("copy_full_command", "flameshot full -c: start → PNG read", []),
    ("copy_full_command_cpu", "  CPU of flameshot until the PNG was read", []),
    ("copy_full_command_xcpu", "  CPU of Xvfb until the PNG was read", []),
    ("memory_idle_rss", "memory idle, fresh process (VmRSS)", ["flameshot"]),
    ("memory_idle_pss", "memory idle, fresh process (Pss)", ["flameshot"]),
    ("memory_editing_rss", "memory, capture window open (VmRSS)", ["flameshot"]),
    ("memory_editing_pss", "memory, capture window open (Pss)", ["flameshot"]),
    ("memory_after_close_rss", "memory after the capture closed (VmRSS)", ["flameshot"]),
    ("memory_after_close_pss", "memory after the capture closed (Pss)", ["flameshot"]),
    ("memory_after_20_rss", "memory after 20 copies in a row (VmRSS)", ["flameshot"]),
    ("memory_after_20_pss", "memory after 20 copies in a row (Pss)", ["flameshot"]),
]
TOOL_NOTES = {
    ("lumaquill", "copy"): "lumaquill (Return)",
    ("flameshot", "copy"): "flameshot gui (Ctrl+C)",
    ("flameshot", "memory_editing_rss"): "flameshot gui process",
    ("flameshot", "memory_editing_pss"): "flameshot gui process",
    ("flameshot", "memory_idle_rss"): "flameshot daemon",
    ("flameshot", "memory_idle_pss"): "flameshot daemon",
    ("flameshot", "memory_after_close_rss"): "flameshot daemon",
    ("flameshot", "memory_after_close_pss"): "flameshot daemon",
    ("flameshot", "memory_after_20_rss"): "flameshot daemon",
    ("flameshot", "memory_after_20_pss"): "flameshot daemon",
}


def load(path):
    sizes = OrderedDict()
    with open(path, newline="") as file:
        for row in csv.DictReader(file):
            metric = row["metric"]
            values = sizes.setdefault(row["size"], {}).setdefault(metric, OrderedDict())
            runs = values.setdefault(row["tool"], {"values": [], "by_run": {}, "failed": 0, "unit": row["unit"]})
            if row["value"] == "":
                runs["failed"] += 1
            else:
                runs["values"].append(float(row["value"]))
                runs["by_run"][row["run"]] = float(row["value"])
    return sizes


def failures(metrics):
    lines = []
    for metric, tools in metrics.items():
        if metric.startswith("failed_"):
            for tool, runs in tools.items():
                lines.append(f"{tool}: {metric[len('failed_'):]} failed {runs['failed']} time(s)")
    return lines


# Rows that set Lumaquill's median against another metric's tool: after the metric's rows, the
# label, the other metric and its tool.
CROSS = [("copy", "  vs flameshot full -c", "copy_full_command", "flameshot full -c")]


def paired_ratio(mine, runs):
    pairs = [mine["by_run"][run] / value for run, value in runs["by_run"].items()
             if run in mine["by_run"] and value]
    return f"{statistics.median(pairs):.2f}" if len(pairs) > 1 else ""


def table(size, metrics, metric_list=METRICS, notes=TOOL_NOTES, cross=CROSS):
    header = ("metric", "tool", "n", "min", "median", "max", "unit", "L ÷ this", "paired")
    rows = []
    for metric, label, compared in metric_list:
        tools = metrics.get(metric)
        if not tools:
            continue
        mine = tools.get("lumaquill")
        mine_median = statistics.median(mine["values"]) if mine and mine["values"] else None
        first = True
        for tool, runs in tools.items():
            values = runs["values"]
            name = notes.get((tool, metric), tool)
            count = f"{len(values)}" + (f" ({runs['failed']} failed)" if runs["failed"] else "")
            if values:
                median = statistics.median(values)
                shown = "{:.1f}" if runs["unit"] in ("× window", "load") else "{:.0f}"
                cells = [shown.format(min(values)), shown.format(median), shown.format(max(values))]
            else:
                median = None
                cells = ["-", "-", "-"]
            ratio = paired = ""
            if tool in compared and mine_median is not None and median:
                ratio = f"{mine_median / median:.2f}"
                paired = paired_ratio(mine, runs)
            rows.append((label if first else "", name, count, *cells, runs["unit"], ratio, paired))
            first = False
        for mine_metric, cross_label, other_metric, other_tool in cross:
            if metric != mine_metric or mine_median is None:
                continue
            other = metrics.get(other_metric, {}).get(other_tool)
            if other and other["values"]:
                median = statistics.median(other["values"])
                rows.append(("", cross_label, "", "", f"{median:.0f}", "", "ms",
                             f"{mine_median / median:.2f}", paired_ratio(mine, other)))
    if not rows:
        print(f"\n== {size} ==\nno measurements")
        return
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]

    def line(cells):
        return "  ".join(
            str(cell).ljust(widths[i]) if i < 2 or i == 6 else str(cell).rjust(widths[i])
            for i, cell in enumerate(cells)
        ).rstrip()

    print(f"\n== {size} ==")
    print(line(header))
    print(line(["-" * width for width in widths]))
    for row in rows:
        print(line(row))
    for failure in failures(metrics):
        print(f"  ! {failure}")


def main():
    sizes = load(sys.argv[1])
    for size, metrics in sizes.items():
        table(size, metrics)
    print("\nL ÷ this: Lumaquill's median divided by this row's median (below 1: Lumaquill faster or smaller).")
    print("paired: the median of the per-run ratios; the tools run back to back in each run, so this")
    print("        one cancels the machine's slow and fast spells better.")


if __name__ == "__main__":
    main()
