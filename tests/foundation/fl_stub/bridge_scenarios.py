"""Drives the installed bridge script against the stand-in host modules of this folder.

    python3 bridge_scenarios.py <path of device_KavroLink.py> <scenario>

    python3 bridge_scenarios.py <path of device_KavroLink.py> all|list

Prints "ok" (with "all": "ok <name>" per scenario) and exits 0 when the checks hold; a failed
check prints "FAIL <name>" with its traceback and exits non-zero."""

import contextlib
import importlib.util
import io
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fl_world import Plugin, world  # noqa: E402

SCRIPT = sys.argv[1]


class Clock:
    def __init__(self):
        self.now = 1000.0

    def time(self):
        return self.now


def load():
    world.reset()
    spec = importlib.util.spec_from_file_location("device_KavroLink", SCRIPT)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    mod.time = Clock()
    return mod


def passes(mod, n=1):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        for _ in range(n):
            mod.OnIdle()
    return out.getvalue()


def near(a, b, tol=1e-6):
    return abs(a - b) <= tol


def tavine(user=""):
    return Plugin("Tavine", [("Input gain", 0.5), ("FL goto position", 0.0), ("FL goto", 0.0),
                             ("FL link", 0.0), ("FL fader", 0.0)], user)


def moves():
    return [c for c in world.writes("setSongPos")]


# --- Tavine on a mixer insert -------------------------------------------------

def scenario_goto_edge():
    m = load()
    p = tavine()
    world.slots[(2, 4)] = p
    out = passes(m, 2)
    assert "Tavine sur la piste 2 case 5" in out, out
    assert p.value("FL link") == 1.0, "the hand-shake is answered"

    p.set("FL goto position", 0.01)
    p.set("FL goto", 1.0)
    passes(m)
    assert moves() == [(36000, 0)], moves()
    assert world.song_ms == 36000

    passes(m, 20)  # held high: no second move
    assert len(moves()) == 1, moves()

    p.set("FL goto", 0.0)
    passes(m)
    p.set("FL goto position", 1.0)
    p.set("FL goto", 1.0)
    passes(m)
    assert moves()[-1] == (3600000, 0), moves()


def scenario_handshake_once():
    m = load()
    p = tavine()
    world.slots[(1, 0)] = p
    passes(m, 5)
    links = [c for c in world.writes("setParamValue") if c[2] == "FL link"]
    assert links == [(1, 0, "FL link", 1.0)], links
    p.set("FL link", 0.0)  # the plug-in asks again
    passes(m)
    links = [c for c in world.writes("setParamValue") if c[2] == "FL link"]
    assert len(links) == 2 and p.value("FL link") == 1.0, links


def scenario_goto_rounding():
    m = load()
    p = tavine()
    world.slots[(1, 0)] = p
    passes(m, 2)
    for pos, want in ((0.5 / 3600000.0, 1), (0.4 / 3600000.0, 0), (1234.5 / 3600000.0, 1235), (0.0, 0)):
        p.set("FL goto position", pos)
        p.set("FL goto", 1.0)
        passes(m)
        p.set("FL goto", 0.0)
        passes(m)
        assert moves()[-1] == (want, 0), (pos, moves())


def scenario_goto_fraction_fallback():
    m = load()
    world.ignores_ms = True
    world.song_length_ms = 120000
    p = tavine()
    world.slots[(1, 0)] = p
    passes(m, 2)
    for pos, frac in ((0.01, 36000 / 120000.0), (0.5, 1.0)):
        p.set("FL goto position", pos)
        p.set("FL goto", 1.0)
        world.clear_calls()
        passes(m)
        p.set("FL goto", 0.0)
        passes(m)
        mv = moves()
        assert mv[0][1] == 0 and mv[1][1] == -1 and near(mv[1][0], frac), (pos, mv)


def scenario_rescan_on_name_change():
    m = load()
    p = tavine("Lead vox")
    world.slots[(1, 0)] = p
    passes(m, 2)
    world.clear_calls()
    passes(m, 10)
    assert not world.writes("getParamName"), "an unchanged slot is not examined again"

    p.user_name = "Backs"
    out = passes(m, 2)
    assert world.writes("getParamName") and "Tavine sur la piste 1 case 1" in out, out

    # another plug-in in the slot: the old entry is dropped
    world.slots[(1, 0)] = Plugin("Other", [("FL goto position", 0.2), ("FL goto", 0.0)])
    passes(m, 2)
    world.slots[(1, 0)].set("FL goto", 1.0)
    passes(m, 2)
    assert not moves(), "a plug-in without a Tavine name is ignored"


def scenario_fader():
    m = load()
    p = tavine()
    world.slots[(3, 0)] = p
    for db, want in ((-70.0, 0.0), (6.0, 66.0 / 72.0), (0.0, 60.0 / 72.0), (12.0, 1.0), (40.0, 1.0),
                     (float("-inf"), 0.0), (-30.0, 30.0 / 72.0)):
        world.volume_db[3] = db
        passes(m, 10)
        assert near(p.value("FL fader"), want), (db, p.value("FL fader"))

    # a not-a-number reading and a move below 0.002 write nothing
    world.clear_calls()
    for db in (float("nan"), -30.0 + 0.1):
        world.volume_db[3] = db
        passes(m, 10)
    assert not [c for c in world.writes("setParamValue") if c[2] == "FL fader"]


def scenario_failing_plugin():
    m = load()
    p = tavine()
    world.slots[(1, 0)] = p
    passes(m, 2)
    p.fail_reads = True
    passes(m, 3)  # the entry is forgotten, nothing raised
    assert (1, 0) not in m._found
    p.fail_reads = False
    passes(m, 2)
    assert (1, 0) in m._found, "examined again after an error"


def scenario_project_load():
    m = load()
    world.slots[(1, 0)] = tavine()
    passes(m, 2)
    m.OnProjectLoad(0)
    assert not m._found and not m._names
    world.clear_calls()
    passes(m, 2)
    assert (1, 0) in m._found and world.writes("getParamName")


def scenario_init_message():
    m = load()
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        m.OnInit()
    assert out.getvalue().strip() == "Kavro Link : pret (Tavine peut deplacer la tete de lecture)"


# --- Instruments of the channel rack -----------------------------------------

def brulem(extra=()):
    return Plugin("Brulem", [("FL goto position", 0.0), ("FL goto", 0.0), ("FL link", 0.0)] + list(extra))


def scenario_brulem_goto():
    for no_global in (False, True):
        m = load()
        world.no_global = no_global
        world.chan_count = 3
        p = brulem()
        world.chans[2] = p
        out = passes(m, 2)
        assert "Brulem sur la voie 3" in out, out
        assert p.value("FL link") == 1.0
        p.set("FL goto position", 0.01)
        p.set("FL goto", 1.0)
        passes(m)
        assert moves() == [(36000, 0)], (no_global, moves())


def scenario_tirrago_mute():
    m = load()
    world.chan_count = 2
    p = Plugin("Tirrago", [("FL mute", 0.0)])
    world.chans[1] = p
    out = passes(m, 1)
    assert "Tirrago sur la voie 2" in out, out
    assert p.value("FL mute") == 0.0
    world.muted.add(1)
    passes(m)
    assert p.value("FL mute") == 1.0
    world.clear_calls()
    passes(m, 5)
    assert not world.writes("setParamValue"), "written only when it changes"
    world.muted.discard(1)
    passes(m)
    assert p.value("FL mute") == 0.0


def scenario_clips():
    m = load()
    world.chan_count = 1
    p = brulem([("FL clips", 0.0)])
    world.chans[0] = p
    world.playing = True
    world.activity[2] = 0.5
    passes(m, 3)
    assert p.value("FL clips") == 1.0
    world.activity.clear()
    seen = []
    for _ in range(4):  # one playlist read per three passes
        passes(m, 3)
        seen.append(p.value("FL clips"))
    assert seen == [1.0, 1.0, 0.0, 0.0], seen
    world.playing = False  # stopped: always 1
    passes(m, 3)
    assert p.value("FL clips") == 1.0


# --- Mix bridge ----------------------------------------------------------------

def tambrel(levels=16, with_addr=True):
    params = [("Drive", 0.0), ("FL link ask", 0.0), ("FL link dry", 0.0), ("FL link fix", 0.0)]
    if with_addr:
        params += [("FL link addr", 0.0), ("FL link char", 0.0)]
    params += [("FL link level %d" % (i + 1), 0.0) for i in range(levels)]
    return Plugin("Tambrel", params)


def sent_chars(pairs):
    return [(int(round(a * 511)), int(round(c * 127))) for a, c in pairs]


def scenario_mix_names():
    m = load()
    world.tracks = 6
    world.slots[(4, 0)] = tambrel()
    world.track_names[1] = "Bass\u00e9"
    world.track_names[2] = "x" * 40
    world.routes |= {(1, 4), (2, 4)}
    out = passes(m, 2)
    assert "Tambrel sur la piste 4 case 1" in out, out
    assert "inserts routes : 1 Bass\u00e9, 2 " in out, out
    world.clear_calls()
    passes(m, 80)
    writes = [c for c in world.writes("setParamValue") if c[2] in ("FL link addr", "FL link char")]
    pairs = [(writes[i][3], writes[i + 1][3]) for i in range(0, len(writes) - 1, 2)]
    got = dict(sent_chars(pairs))
    want = {0: ord("B"), 1: ord("a"), 2: ord("s"), 3: ord("s"), 4: ord("?"), 5: 0}
    for a, c in want.items():
        assert got.get(a) == c, (a, got.get(a))
    assert got.get(32 + 29) == ord("x") and got.get(32 + 30) == 0, "names are cut to 30 characters"
    assert got.get(64) == 0, "an empty source still ends its name"


def scenario_mix_levels():
    m = load()
    world.tracks = 5
    p = tambrel()
    world.slots[(4, 0)] = p
    world.routes |= {(1, 4), (2, 4), (3, 4)}
    world.peaks.update({1: 1.0, 2: 0.001, 3: 0.1})
    passes(m, 2)
    assert near(p.value("FL link level 1"), 1.0)
    assert near(p.value("FL link level 2"), 0.0)
    assert near(p.value("FL link level 3"), 40.0 / 60.0)
    # the window closes 30 s after it opened: levels fall to 0 once
    m.time.now += 31.0
    world.clear_calls()
    passes(m, 3)
    assert near(p.value("FL link level 1"), 0.0) and near(p.value("FL link level 3"), 0.0)
    lv = [c for c in world.writes("setParamValue") if c[2].startswith("FL link level")]
    assert len(lv) == 2, lv
    # an ask reopens it
    p.set("FL link ask", 1.0)
    out = passes(m, 1)
    assert "demande les noms : envoi pendant 30 s" in out, out
    assert near(p.value("FL link level 1"), 1.0)


def scenario_mix_dry_fix():
    m = load()
    world.tracks = 5
    p = tambrel()
    world.slots[(4, 0)] = p
    world.routes |= {(1, 4), (2, 4), (3, 4), (1, 0), (3, 0)}
    out = passes(m, 2)
    assert near(p.value("FL link dry") * 65535.0, 0b101), p.value("FL link dry")
    assert "ATTENTION, aussi envoyes au Master" in out, out
    p.set("FL link fix", 1.0)
    out = passes(m, 1)
    assert world.writes("setRouteTo") == [(1, 0, False), (3, 0, False)], world.writes("setRouteTo")
    assert world.writes("afterRoutingChanged")
    assert "envoi direct au Master coupe pour :" in out, out
    passes(m, 1)  # sources read again: nothing reaches the Master directly now
    assert near(p.value("FL link dry"), 0.0)


def scenario_mix_missing_params():
    for kwargs in ({"levels": 15}, {"with_addr": False}):
        m = load()
        world.slots[(2, 1)] = tambrel(**kwargs)
        out = passes(m, 2)
        assert "mais sans ses parametres \u00ab FL link \u00bb" in out, (kwargs, out)
        assert not m._mix


SCENARIOS = {k[len("scenario_"):]: v for k, v in globals().items() if k.startswith("scenario_")}

if __name__ == "__main__":
    name = sys.argv[2]
    if name == "list":
        print("\n".join(sorted(SCENARIOS)))
        sys.exit(0)
    if name != "all":
        SCENARIOS[name]()
        print("ok")
        sys.exit(0)
    # every scenario in this one process, each on a fresh copy of the script
    import traceback
    failed = 0
    for n in sorted(SCENARIOS):
        try:
            SCENARIOS[n]()
            print("ok", n)
        except Exception:
            failed += 1
            print("FAIL", n)
            traceback.print_exc(file=sys.stdout)
    sys.exit(1 if failed else 0)
