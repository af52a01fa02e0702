#!/usr/bin/env python3
"""Fits Kavro Key's steady hand (the margin another key must lead the held key by in the memory,
and for how long) on the tuning half of the generated set.

    tools/key_eval/fit_steady_hand.py --set build/key_eval [--key-eval build/tools/key_eval]

Runs build/tools/key_eval offline over a grid of margins and times and prints, for each, the MIREX
score at 10 s, averaged from 10 s to the end and at the end, the key changes after 10 s per
one-key file and how many changes of key of the changing pieces are followed. Among the pairs with
at most 1.2 changes per one-key file, those that follow the most changes of key are kept, and of
them the one with the best mean of the three scores is chosen. With that pair, the leak of the
modulation count (how fast a lasting modulation's count falls while the recent bars pass back through
the old key) is chosen the same way. Write them into HarmonyTracker's settings
(key/harmony_tracker.cpp).
Only the tuning half is read: the held-out half and the outside set are for reporting.
"""
import argparse
import itertools
import re
import subprocess
import sys

MARGINS = [0.02, 0.03, 0.05, 0.08, 0.12]
SECONDS = [0.5, 1.0, 2.0, 4.0, 8.0]
LEAKS = [0.125, 0.25, 0.5, 1.0, 2.0, 1000.0]  # the last: any miss starts the count again
MAX_CHANGES = 1.2


def run(key_eval, set_dir, jobs, margin, seconds, leak=None):
    cmd = [key_eval, "--set", set_dir, "--half", "tune", "--mode", "offline", "--jobs", str(jobs), "--summary",
           "--tracker", f"switchMargin={margin}", "--tracker", f"switchSeconds={seconds}"]
    if leak is not None:
        cmd += ["--tracker", f"modulationLeak={leak}"]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    line = next(l for l in out.splitlines() if l.startswith("SUMMARY"))
    s = {k: v for k, v in re.findall(r"(\w+)=([\d./]+)", line)}
    s["followed"] = sum(l.count("followed after") for l in out.splitlines() if l.startswith("  change "))
    return s


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--set", default="build/key_eval")
    ap.add_argument("--key-eval", default="build/tools/key_eval")
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    best = None
    print("margin  seconds   10 s  10 s-end   end  changes/file  followed")
    for margin, seconds in itertools.product(MARGINS, SECONDS):
        s = run(args.key_eval, args.set, args.jobs, margin, seconds)
        at10, tw, end, changes = (float(s[k]) for k in ("at10", "tw", "end", "changes"))
        score = (at10 + tw + end) / 3.0
        print(f"{margin:6.2f}  {seconds:7.1f}  {at10:.3f}  {tw:.3f}  {end:.3f}  {changes:5.2f}  {s['followed']:8d}", flush=True)
        if changes <= MAX_CHANGES and (best is None or (s["followed"], score) > (best[3], best[0])):
            best = (score, margin, seconds, s["followed"])
    if best is None:
        print(f"no pair keeps to {MAX_CHANGES} changes per one-key file")
        return 1
    print(f"chosen: switchMargin = {best[1]}, switchSeconds = {best[2]} (mean score {best[0]:.3f}, {best[3]} changes followed)")
    margin, seconds = best[1], best[2]
    best = None
    print("leak   10 s  10 s-end   end  changes/file  followed")
    for leak in LEAKS:
        s = run(args.key_eval, args.set, args.jobs, margin, seconds, leak)
        at10, tw, end, changes = (float(s[k]) for k in ("at10", "tw", "end", "changes"))
        score = (at10 + tw + end) / 3.0
        print(f"{leak:7.3f}  {at10:.4f}  {tw:.4f}  {end:.4f}  {changes:5.2f}  {s['followed']:8d}", flush=True)
        if changes <= MAX_CHANGES and (best is None or (s["followed"], score) > (best[2], best[0])):
            best = (score, leak, s["followed"])
    if best is None:
        print(f"no leak keeps to {MAX_CHANGES} changes per one-key file")
        return 1
    print(f"chosen: modulationLeak = {best[1]} (mean score {best[0]:.4f}, {best[2]} changes followed)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
