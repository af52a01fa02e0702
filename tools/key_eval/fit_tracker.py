#!/usr/bin/env python3
"""Fits Kavro Key's tracker settings (HarmonyTracker::Settings) on the tuning half of the generated
set, one stage at a time, and prints the figures each choice was made by.

    tools/key_eval/fit_tracker.py --stage gate --set build/key_eval --set build/key_eval_tim
    stages, in the order they were fitted: gate, wait, hand, modulation, leak, minor

Every run plays the tuning half offline through build/tools/key_eval (each --set is one render of it,
e.g. through two soundfonts; the figures are their mean, the changes of key followed their sum).
A candidate is scored by the mean of the MIREX score at 10 s, averaged from 10 s to the end and at
the end; it must keep to 1.2 key changes after 10 s per one-key file, and no drums-only render nor
any drum intro may publish a key. It replaces the incumbent (at first the settings as they are)
only when its score is higher by more than 0.005: a setting does not move for what the tuning half
cannot tell apart. (The score holds the changes of key followed; counted alone, one change more of
the half's twelve renders pulled the recent bars down to one slow bar, which then read a held
chord as a new key.)

- gate (notesFit, notesMinClasses, classShare, notesPeakPower, notesInTune, notesLasting): which
  frames look like notes. Each setting in turn tries the values of its grid, the others held,
  twice round. A gate is scored with its own first-key wait: firstKeySeconds is twice the most
  note-like seconds that drums reach in the wait's leaky count (the tuning half's drums-only
  renders and 12 seeded synthetic drum tracks ending on a crash that rings out, key_eval
  --drum-endings), so a beat's drums alone stay silent with room to spare.
- wait (firstKeyWindow, and firstKeySeconds by the rule above): the window of that leaky count.
- hand (switchMargin, switchSeconds): how far and how long another key must lead the held one in
  the memory, over every pair of the grid.
- modulation (recentSeconds, modulationMargin, modulationSeconds, modulationForeign): when the
  recent bars restart the memory; each in turn over its grid, twice round.
- leak (modulationLeak): how fast a lasting modulation's count falls while the recent bars pass
  back through the old key.
- minor (minorLift): what a minor key gains in every comparison. A lift must also cost the one-key
  major pieces nothing: their own mean of the three scores may not fall more than 0.005 below the
  settings as they are (a lift that keeps minor loops minor can pull major loops to their relative
  minor).

Settings not fitted by the stage are the ones in key/harmony_tracker.cpp unless given with
--tracker name=value. Write the chosen values there. Only the tuning half is read: the held-out half
and the outside set are for reporting.
"""
import argparse
import re
import subprocess
import sys

MAX_CHANGES = 1.2
MIN_GAIN = 0.005  # a setting moves from where it is only for more than this on the score

GATE_GRID = {
    "notesFit": [0.55, 0.6, 0.65, 0.7, 0.75],
    "notesMinClasses": [1, 2, 3],
    "classShare": [0.1, 0.2, 0.3],
    "notesPeakPower": [0.0, 0.15, 0.3, 0.45, 0.6],
    "notesInTune": [0.0, 0.1, 0.2, 0.3, 0.4, 0.5],
    "notesLasting": [0.0, 0.3, 0.4, 0.5, 0.6, 0.7],
}
WINDOWS = [1.0, 2.0, 4.0, 8.0]
MARGINS = [0.02, 0.03, 0.05, 0.08, 0.12]
SECONDS = [0.5, 1.0, 2.0, 4.0, 8.0]
MODULATION_GRID = {
    "recentSeconds": [3.0, 4.0, 6.0, 9.0, 12.0],
    "modulationMargin": [0.02, 0.05, 0.08, 0.12],
    "modulationSeconds": [2.0, 3.0, 4.0, 6.0, 8.0],
    "modulationForeign": [0.04, 0.08, 0.12, 0.16, 0.24],
}
LEAKS = [0.125, 0.25, 0.5, 1.0, 2.0, 1000.0]  # the last: any miss starts the count again
MINOR_LIFTS = [0.0, 0.01, 0.02, 0.03, 0.04, 0.06]
DRUMS_MARGIN = 2.0  # the first key waits this many times what the drums reach
ENDINGS = 12  # synthetic drum tracks ending on a ringing crash, among the drums


class Runner:
    def __init__(self, args, fixed):
        self.args, self.fixed, self.cache = args, dict(fixed), {}

    def run(self, settings, only=None):
        """The mean summary over the sets for these settings (with the fixed ones under them), on
        the files whose name starts with `only` when given."""
        merged = dict(self.fixed)
        merged.update(settings)
        key = (only,) + tuple(sorted(merged.items()))
        if key in self.cache:
            return self.cache[key]
        total = {}
        for set_dir in self.args.set:
            cmd = [self.args.key_eval, "--set", set_dir, "--half", "tune", "--mode", "offline", "--jobs",
                   str(self.args.jobs), "--summary"] + (["--id", only, "--drum-endings", str(ENDINGS)] if only else [])
            for name, value in merged.items():
                cmd += ["--tracker", f"{name}={value}"]
            out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
            line = next(l for l in out.splitlines() if l.startswith("SUMMARY"))
            s = dict(re.findall(r"(\w+)=([\d./]+)", line))
            figures = {k: float(s[k]) for k in ("at10", "tw", "end", "changes", "drumsnote", "major")}
            figures["publishing"] = int(s["drums"].split("/")[0]) + int(s["intro"])
            figures["never"] = int(s["never"])
            figures["followed"] = sum(l.count("followed after") for l in out.splitlines() if l.startswith("  change "))
            for k, v in figures.items():
                if k in ("drumsnote", "publishing", "never", "followed"):
                    total[k] = max(total.get(k, 0), v) if k == "drumsnote" else total.get(k, 0) + v
                else:
                    total[k] = total.get(k, 0.0) + v / len(self.args.set)
        total["score"] = (total["at10"] + total["tw"] + total["end"]) / 3.0 if only is None else 0.0
        self.cache[key] = total
        return total

    def with_wait(self, settings):
        """The settings with firstKeySeconds set by the drums' margin, and their figures."""
        probe = self.run(settings, only="drums_")
        waited = dict(settings)
        waited["firstKeySeconds"] = round(DRUMS_MARGIN * probe["drumsnote"], 3)
        f = dict(self.run(waited))
        f["drumsnote"] = max(f["drumsnote"], probe["drumsnote"])
        return waited, f


def line(settings, f):
    names = " ".join(f"{k}={v}" for k, v in settings.items())
    return (f"{f['at10']:.4f}  {f['tw']:.4f}  {f['end']:.4f}  {f['score']:.4f}  {f['changes']:5.2f}  {f['followed']:3d}"
            f"  {f['publishing']:3d}  {f['never']:3d}  {f['drumsnote']:.3f}   {f['major']:.4f}   {names}")


HEADER = "  10 s  10 s-end     end    score  changes  fol  pub  never  drums s   major   settings"
MAJOR_FLOOR = [None]  # the minor stage: the one-key major pieces' score of the settings as they are


def allowed(f):
    major_ok = MAJOR_FLOOR[0] is None or f["major"] >= MAJOR_FLOOR[0] - MIN_GAIN
    return f["changes"] <= MAX_CHANGES and f["publishing"] == 0 and major_ok


def better(f, g):
    """Whether figures f beat the incumbent's g: a score higher by more than MIN_GAIN."""
    return allowed(f) and (not allowed(g) or f["score"] > g["score"] + MIN_GAIN)


def search(start, candidates, evaluate):
    """The start (the settings as they are), then each candidate against the incumbent."""
    best = dict(start)
    best_settings, best_f = evaluate(best)
    print(HEADER)
    print(line(best_settings, best_f), " (as they are)", flush=True)
    for trial in candidates(best):
        settings, f = evaluate(trial)
        print(line(settings, f), flush=True)
        if better(f, best_f):
            best, best_settings, best_f = trial, settings, f
    return best_settings, best_f


def coordinate(start, grid, evaluate, rounds=2):
    """Each setting in turn tries the values of its grid against the incumbent, which moves as soon
    as one beats it; `rounds` times round, or until a round moves nothing."""
    best = dict(start)
    best_settings, best_f = evaluate(best)
    print(HEADER)
    print(line(best_settings, best_f), " (start)", flush=True)
    for _ in range(rounds):
        moved = False
        for name, values in grid.items():
            for v in values:
                if v == best.get(name):
                    continue
                trial = dict(best, **{name: v})
                settings, f = evaluate(trial)
                print(line(settings, f), flush=True)
                if better(f, best_f):
                    best, best_settings, best_f, moved = trial, settings, f, True
        if not moved:
            break
    return best_settings, best_f


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--stage", required=True, choices=["gate", "wait", "hand", "modulation", "leak", "minor"])
    ap.add_argument("--set", action="append", help="a render of the generated set (repeat for several)")
    ap.add_argument("--key-eval", default="build/tools/key_eval")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--tracker", action="append", default=[], help="name=value held for the stage")
    args = ap.parse_args()
    args.set = args.set or ["build/key_eval"]
    fixed = {k: (int(v) if k == "notesMinClasses" else float(v)) for k, v in (t.split("=", 1) for t in args.tracker)}
    runner = Runner(args, fixed)
    plain = lambda s: (s, runner.run(s))

    current = {k: fixed.pop(k) for k in list(fixed)}
    if args.stage == "gate":
        settings, f = coordinate({k: v for k, v in current.items() if k in GATE_GRID}, GATE_GRID, runner.with_wait)
    elif args.stage == "wait":
        settings, f = search({}, lambda _: ({"firstKeyWindow": w} for w in WINDOWS), runner.with_wait)
    elif args.stage == "hand":
        pairs = lambda _: ({"switchMargin": m, "switchSeconds": s} for m in MARGINS for s in SECONDS)
        settings, f = search({}, pairs, plain)
    elif args.stage == "modulation":
        settings, f = coordinate({k: v for k, v in current.items() if k in MODULATION_GRID}, MODULATION_GRID, plain)
    elif args.stage == "leak":
        settings, f = search({}, lambda _: ({"modulationLeak": v} for v in LEAKS), plain)
    else:
        MAJOR_FLOOR[0] = runner.run({})["major"]
        settings, f = search({}, lambda _: ({"minorLift": v} for v in MINOR_LIFTS), plain)
    if not allowed(f):
        print(f"no candidate keeps to {MAX_CHANGES} changes per one-key file with the drums silent"
              + (" and the major pieces' score" if MAJOR_FLOOR[0] is not None else ""))
        return 1
    print("chosen: " + (", ".join(f"{k} = {v}" for k, v in settings.items()) or "the settings as they are")
          + f" (score {f['score']:.4f}, {f['followed']} changes followed, {f['changes']:.2f} changes per one-key file)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
