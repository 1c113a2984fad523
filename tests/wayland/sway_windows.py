#!/usr/bin/env python3
"""Lists the windows sway shows, one a line, from `swaymsg -t get_tree`:

    NAME <tab> APP_ID <tab> SHELL <tab> FULLSCREEN <tab> FOCUSED <tab> OUTPUT <tab> X Y W H

APP_ID is "-" for an X client (XWayland: SHELL "xwayland"), FULLSCREEN is sway's
fullscreen_mode (0 none, 1 on its output), FOCUSED "1" for the window with the keyboard, and
the rectangle is in layout coordinates (logical pixels). Only windows whose name is given as
the first argument, if one is.
"""
import json
import subprocess
import sys


def views(node, output=None):
    if node.get("type") == "output":
        output = node.get("name")
    if node.get("type") in ("con", "floating_con") and node.get("pid") is not None:
        yield node, output
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child, output)


def main():
    wanted = sys.argv[1] if len(sys.argv) > 1 else None
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree", "-r"], check=True,
                                     capture_output=True).stdout)
    for view, output in views(tree):
        name = view.get("name") or ""
        if wanted is not None and name != wanted:
            continue
        rect = view.get("rect", {})
        print("\t".join([
            name,
            view.get("app_id") or "-",
            view.get("shell") or "-",
            str(view.get("fullscreen_mode", 0)),
            "1" if view.get("focused") else "0",
            output or "-",
            "%d %d %d %d" % (rect.get("x", 0), rect.get("y", 0), rect.get("width", 0),
                             rect.get("height", 0)),
        ]))


if __name__ == "__main__":
    main()
