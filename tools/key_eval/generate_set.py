#!/usr/bin/env python3
"""Generates the key-tracking evaluation set: short instrumental arrangements written as MIDI
(standard library only), rendered to WAV with FluidSynth and the General MIDI soundfont.

    tools/key_eval/generate_set.py --out build/key_eval [--jobs 3] [--seed 58]
    tools/key_eval/generate_set.py --out build/key_eval_tim --half held \
        --soundfont /usr/share/sounds/sf2/TimGM6mb.sf2      (a second General MIDI render)

Writes <out>/<id>.mid, <out>/<id>.wav and <out>/truth.tsv, one line per file:
    id  split  style  rate  bpm  detune_cents  intro_s  spans  loop
where spans is "start-end:key,..." (seconds; key = tonic + 12 when minor, -1 for no key) and split
is "tune" or "held" (one seeded split, stratified by style). Audio is never committed.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
SPLIT_SEED = 20581  # the split is made once with this seed and never re-drawn

QUALITIES = {
    "M": [0, 4, 7], "m": [0, 3, 7], "dim": [0, 3, 6], "7": [0, 4, 7, 10], "M7": [0, 4, 7, 11],
    "m7": [0, 3, 7, 10], "m9": [0, 3, 7, 10, 14], "M9": [0, 4, 7, 11, 14], "5": [0, 7, 12],
    "sus4": [0, 5, 7], "add9": [0, 4, 7, 14], "m7b5": [0, 3, 6, 10],
}

# Loops by degree: (semitones above the tonic, quality, beats). Several start away from the tonic.
PROGRESSIONS = {
    "pop_major": [
        [(0, "M", 4), (7, "M", 4), (9, "m", 4), (5, "M", 4)],
        [(9, "m", 4), (5, "M", 4), (0, "M", 4), (7, "M", 4)],
        [(5, "M", 4), (0, "M", 4), (7, "M", 4), (9, "m", 4)],
        [(0, "M", 4), (9, "m", 4), (5, "M", 4), (7, "M", 4)],
        [(5, "M", 4), (7, "M", 4), (9, "m", 4), (0, "M", 4)],
        [(2, "m", 4), (7, "M", 4), (0, "M", 8)],
        [(0, "M", 4), (5, "M", 4), (2, "m", 4), (7, "M", 4)],
        [(0, "M", 4), (4, "m", 4), (5, "M", 4), (7, "M", 4)],
    ],
    "pop_minor": [
        [(0, "m", 4), (8, "M", 4), (3, "M", 4), (10, "M", 4)],
        [(8, "M", 4), (10, "M", 4), (0, "m", 8)],
        [(0, "m", 4), (10, "M", 4), (8, "M", 4), (10, "M", 4)],
        [(0, "m", 4), (5, "m", 4), (10, "M", 4), (3, "M", 4)],
        [(0, "m", 4), (7, "m", 4), (5, "m", 4), (0, "m", 4)],
        [(8, "M", 4), (3, "M", 4), (10, "M", 4), (0, "m", 4)],
        [(0, "m", 4), (3, "M", 4), (10, "M", 4), (5, "m", 4)],
        [(5, "m", 4), (0, "m", 4), (8, "M", 4), (10, "M", 4)],
    ],
    "modal_major": [
        [(0, "M", 4), (10, "M", 4), (5, "M", 4), (0, "M", 4)],
        [(0, "M", 4), (8, "M", 4), (10, "M", 4), (0, "M", 4)],
        [(0, "M", 4), (5, "M", 4), (5, "m", 4), (0, "M", 4)],
        [(10, "M", 4), (5, "M", 4), (0, "M", 8)],
        [(5, "M", 4), (5, "m", 4), (0, "M", 8)],
        [(0, "M", 4), (3, "M", 4), (5, "M", 4), (0, "M", 4)],
        [(8, "M", 4), (10, "M", 4), (0, "M", 8)],
        [(0, "M", 4), (4, "m", 4), (5, "m", 4), (0, "M", 4)],
    ],
    "modal_minor": [
        [(0, "m", 4), (5, "M", 4), (0, "m", 4), (5, "M", 4)],
        [(0, "m", 4), (8, "M", 4), (7, "M", 4), (0, "m", 4)],
        [(0, "m", 4), (5, "m", 4), (7, "M", 4), (0, "m", 4)],
        [(0, "m", 4), (10, "M", 4), (8, "M", 4), (7, "M", 4)],
        [(0, "m", 4), (1, "M", 4), (0, "m", 4), (10, "M", 4)],
        [(0, "m", 4), (2, "m", 4), (5, "M", 4), (0, "m", 4)],
        [(8, "M", 4), (7, "M", 4), (0, "m", 8)],
    ],
    "trap": [
        [(0, "m", 8), (8, "M", 8)],
        [(0, "m", 4), (8, "M", 4), (10, "M", 8)],
        [(0, "m", 4), (5, "m", 4), (8, "M", 4), (7, "m", 4)],
        [(0, "m", 8), (1, "M", 8)],
        [(8, "M", 4), (10, "M", 4), (0, "m", 8)],
        [(0, "m", 4), (8, "M", 4), (3, "M", 4), (10, "M", 4)],
        [(0, "m", 4), (7, "M", 4), (8, "M", 4), (7, "M", 4)],
    ],
    "lofi_major": [
        [(0, "M7", 4), (9, "m7", 4), (2, "m7", 4), (7, "7", 4)],
        [(2, "m7", 4), (7, "7", 4), (0, "M7", 8)],
        [(5, "M7", 4), (4, "m7", 4), (2, "m7", 4), (0, "M7", 4)],
        [(0, "M7", 4), (5, "M7", 4), (4, "m7", 4), (9, "m7", 4)],
        [(5, "M9", 4), (0, "M7", 4), (2, "m7", 4), (7, "7", 4)],
    ],
    "lofi_minor": [
        [(0, "m7", 4), (5, "m7", 4), (10, "7", 4), (3, "M7", 4)],
        [(0, "m9", 4), (8, "M7", 4), (2, "m7b5", 4), (7, "7", 4)],
        [(8, "M7", 4), (7, "m7", 4), (0, "m7", 8)],
        [(0, "m7", 4), (3, "M7", 4), (5, "m7", 4), (7, "m7", 4)],
        [(5, "m7", 4), (10, "7", 4), (0, "m9", 8)],
    ],
    "rock_major": [
        [(0, "5", 4), (5, "5", 4), (7, "5", 4), (0, "5", 4)],
        [(0, "5", 4), (10, "5", 4), (5, "5", 4), (0, "5", 4)],
        [(0, "5", 4), (7, "5", 4), (9, "5", 4), (5, "5", 4)],
        [(5, "5", 4), (0, "5", 4), (7, "5", 8)],
    ],
    "rock_minor": [
        [(0, "5", 4), (8, "5", 4), (10, "5", 4), (0, "5", 4)],
        [(0, "5", 4), (3, "5", 4), (10, "5", 4), (5, "5", 4)],
        [(0, "5", 4), (10, "5", 4), (8, "5", 4), (10, "5", 4)],
        [(8, "5", 4), (10, "5", 4), (0, "5", 8)],
    ],
}

# General MIDI programs (0-based) per part and style.
PADS = {
    "pop": [0, 1, 4, 48, 49, 89, 24, 25, 16],
    "trap": [48, 49, 89, 91, 50, 19, 0],
    "lofi": [4, 5, 0, 26, 11, 89],
    "rock": [29, 30, 27],
}
LEADS = {
    "pop": [80, 81, 73, 0, 11, 56, 65, 24],
    "trap": [9, 10, 8, 11, 12, 80, 98, 108],
    "lofi": [11, 4, 26, 73, 66, 12],
    "rock": [29, 30, 80, 81],
}
BASSES = {"pop": [33, 34, 38, 39, 32], "trap": [38, 39, 87, 81], "lofi": [32, 33, 35], "rock": [33, 34, 35]}

MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11]
MINOR_SCALE = [0, 2, 3, 5, 7, 8, 10]
KEY_NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]


# ---------------------------------------------------------------- MIDI writing
def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


class Track:
    def __init__(self):
        self.events = []  # (tick, order, bytes)

    def add(self, tick, data, order=1):
        self.events.append((int(tick), order, bytes(data)))

    def note(self, ch, start, length, pitch, vel):
        pitch = max(0, min(127, int(pitch)))
        self.add(start, [0x90 | ch, pitch, max(1, min(127, int(vel)))], 2)
        self.add(start + max(1, int(length)), [0x80 | ch, pitch, 0], 0)

    def encode(self):
        self.events.sort(key=lambda e: (e[0], e[1]))
        body, last = b"", 0
        for tick, _, data in self.events:
            body += varlen(tick - last) + data
            last = tick
        body += varlen(0) + b"\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body


def write_midi(path, tracks, ppq):
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), ppq))
        for t in tracks:
            f.write(t.encode())


# ---------------------------------------------------------------- arrangement
PPQ = 480


class Piece:
    def __init__(self, pid, style, rng):
        self.id, self.style, self.rng = pid, style, rng
        self.tracks = [Track()]
        self.spans = []
        self.detune = 0.0
        self.intro = 0.0


def family(style):
    return style.split("_")[0] if style.split("_")[0] in ("pop", "trap", "lofi", "rock") else "pop"


def chord_pitches(tonic, step, quality, rng, low, spread):
    root = (tonic + step) % 12
    ivs = QUALITIES[quality]
    base = low + ((root - low) % 12)
    notes = [base + i for i in ivs]
    inv = rng.randrange(len(ivs)) if quality != "5" else 0
    for _ in range(inv):
        notes = notes[1:] + [notes[0] + 12]
    if spread and len(notes) >= 3:
        notes[1] += 12  # open voicing
    return sorted(notes)


def melody_notes(rng, tonic, minor, chords, bar_beats, start_tick, cycles_ticks, ch, track, low, resolve_cycle):
    scale = MINOR_SCALE if minor else MAJOR_SCALE
    pool = [low + ((tonic + s - low) % 12) + o for s in scale for o in (0, 12)]
    pool = sorted(p for p in pool if low <= p < low + 19)
    tick = start_tick
    # The last bar in the loop whose chord holds the tonic: the phrase comes to rest there.
    rest_at = None
    for i, (step, q, beats) in enumerate(chords):
        if any((step + iv) % 12 == 0 for iv in QUALITIES[q]):
            rest_at = i
    tonic_pitch = low + ((tonic - low) % 12)
    prev = rng.choice(pool)
    for i, (step, q, beats) in enumerate(chords):
        length = int(beats * PPQ)
        tones = {(tonic + step + iv) % 12 for iv in QUALITIES[q]}
        if resolve_cycle and i == rest_at:
            t = tick
            for p in (pool[min(range(len(pool)), key=lambda j: abs(pool[j] - tonic_pitch - 2))], tonic_pitch):
                d = PPQ if p != tonic_pitch else length - PPQ
                track.note(ch, t, d * 0.95, p, rng.randint(80, 105))
                t += d
        else:
            t = tick
            while t < tick + length:
                d = rng.choice([PPQ // 2, PPQ, PPQ, PPQ * 2]) if family_style_fast(rng) else rng.choice([PPQ, PPQ * 2])
                d = min(d, tick + length - t)
                cand = [p for p in pool if abs(p - prev) <= 5] or pool
                weights = [3 if p % 12 in tones else 1 for p in cand]
                p = rng.choices(cand, weights)[0]
                if rng.random() < 0.85:
                    track.note(ch, t, d * 0.9, p, rng.randint(70, 100))
                prev = p
                t += d
        tick += length


def family_style_fast(rng):
    return rng.random() < 0.6


def drum_bar(track, tick, fam, rng, fill=False):
    ch = 9
    b = PPQ
    if fam == "trap":
        track.note(ch, tick, 60, 36, 110)
        if rng.random() < 0.5:
            track.note(ch, tick + int(2.5 * b), 60, 36, 100)
        track.note(ch, tick + 2 * b, 60, 39 if rng.random() < 0.5 else 38, 105)
        step = b // 2
        t = tick
        while t < tick + 4 * b:
            if rng.random() < 0.2:
                for k in range(3):
                    track.note(ch, t + k * step // 3, 30, 42, 70)
            else:
                track.note(ch, t, 30, 42, 80)
                if rng.random() < 0.5:
                    track.note(ch, t + step // 2, 30, 42, 60)
            t += step
    elif fam == "lofi":
        swing = int(b * 0.16)
        track.note(ch, tick, 60, 36, 100)
        track.note(ch, tick + int(1.5 * b) + swing, 60, 36, 80)
        track.note(ch, tick + 2 * b + b // 2 + swing, 60, 36, 85)
        for beat in (1, 3):
            track.note(ch, tick + beat * b, 60, 38, 85)
        for e in range(8):
            track.note(ch, tick + e * b // 2 + (swing if e % 2 else 0), 30, 42, 55 + 10 * (e % 2 == 0))
    else:
        four = fam == "pop" and rng.random() < 0.5
        for beat in range(4):
            if four or beat in (0, 2):
                track.note(ch, tick + beat * b, 60, 36, 110)
            if beat in (1, 3):
                track.note(ch, tick + beat * b, 60, 38 if fam == "rock" else rng.choice([38, 39, 40]), 100)
        for e in range(8):
            track.note(ch, tick + e * b // 2, 30, 46 if (e == 7 and fam == "pop") else (51 if fam == "rock" and rng.random() < 0.3 else 42), 70)
        if fill:
            for k in range(4):
                track.note(ch, tick + 3 * b + k * b // 4, 40, rng.choice([45, 47, 48, 50]), 95)
        if fam == "rock" and rng.random() < 0.2:
            track.note(ch, tick, 200, 49, 100)


def arrange(piece, keys, bpm, length_s, intro_bars, progs, minor_of, rate, with_melody, with_drums):
    """keys: list of (key code, progression) segments played in turn, each for its share."""
    rng = piece.rng
    fam = family(piece.style)
    tr = piece.tracks
    meta = Track()
    meta.add(0, b"\xff\x51\x03" + int(60_000_000 / bpm).to_bytes(3, "big"))
    meta.add(0, b"\xff\x58\x04\x04\x02\x18\x08")
    tr[0] = meta
    pads, leads, basses = PADS[fam], LEADS[fam], BASSES[fam]
    parts = {"pad": rng.choice(pads), "pad2": rng.choice(pads) if rng.random() < 0.4 else None,
             "lead": rng.choice(leads), "bass": rng.choice(basses)}
    chans = {"pad": 0, "pad2": 1, "lead": 2, "bass": 3}
    tracks = {k: Track() for k in chans}
    for k, ch in chans.items():
        if parts[k] is not None:
            tracks[k].add(0, [0xC0 | ch, parts[k]])
            tracks[k].add(0, [0xB0 | ch, 7, 100 if k != "pad2" else 80])
            if piece.detune:
                bend = int(round(8192 + piece.detune / 200.0 * 8192))
                tracks[k].add(0, [0xE0 | ch, bend & 0x7F, bend >> 7], 0)
    drums = Track()

    bar_ticks = 4 * PPQ
    sec_per_tick = 60.0 / bpm / PPQ
    total_ticks = int(length_s / sec_per_tick)
    tick = 0
    for _ in range(intro_bars):
        if with_drums:
            drum_bar(drums, tick, fam, rng)
        tick += bar_ticks
    piece.intro = tick * sec_per_tick
    pad_rhythm = rng.choice(["hold", "hold", "stab", "arp", "pulse"]) if fam != "rock" else rng.choice(["pulse", "hold", "eighths"])
    bass_rhythm = rng.choice(["hold", "roots8", "rootfifth", "syncop"]) if fam != "trap" else "808"
    pad_low = rng.choice([52, 55, 57, 60])
    spread = rng.random() < 0.4
    seg_start_tick = tick
    remaining = total_ticks - tick
    nseg = len(keys)
    span_start = 0.0
    for si, (code, prog) in enumerate(keys):
        tonic, minor = code % 12, code >= 12
        seg_end_tick = seg_start_tick + (si + 1) * remaining // nseg if si < nseg - 1 else total_ticks
        loop_ticks = sum(int(b * PPQ) for _, _, b in prog)
        cycle = 0
        while tick + loop_ticks <= seg_end_tick or (tick < seg_end_tick and cycle == 0):
            if with_melody:
                melody_notes(rng, tonic, minor, prog, 4, tick, loop_ticks, chans["lead"], tracks["lead"],
                             rng.choice([67, 69, 72]) if fam != "rock" else 64, cycle % 2 == 1 or rng.random() < 0.5)
            t = tick
            for step, q, beats in prog:
                length = int(beats * PPQ)
                notes = chord_pitches(tonic, step, q, rng, pad_low, spread)
                vel = rng.randint(60, 90)
                if pad_rhythm == "hold":
                    for p in notes:
                        tracks["pad"].note(0, t, length * 0.97, p, vel)
                elif pad_rhythm in ("stab", "pulse", "eighths"):
                    d = {"stab": PPQ * 2, "pulse": PPQ, "eighths": PPQ // 2}[pad_rhythm]
                    for s in range(t, t + length, d):
                        if pad_rhythm == "stab" and rng.random() < 0.3:
                            continue
                        for p in notes:
                            tracks["pad"].note(0, s, d * 0.8, p, vel)
                else:
                    ap = notes + [notes[1] + 12] if len(notes) > 2 else notes + [notes[0] + 12]
                    for k, s in enumerate(range(t, t + length, PPQ // 2)):
                        tracks["pad"].note(0, s, PPQ * 0.9, ap[k % len(ap)], vel)
                if parts["pad2"] is not None:
                    for p in chord_pitches(tonic, step, q, rng, pad_low + 12, False):
                        tracks["pad2"].note(1, t, length * 0.97, p, vel - 15)
                root = (tonic + step) % 12
                blow = 28 if bass_rhythm == "808" else rng.choice([36, 40])
                bp = blow + ((root - blow) % 12)
                if bass_rhythm == "hold":
                    tracks["bass"].note(3, t, length * 0.95, bp, 100)
                elif bass_rhythm == "808":
                    tracks["bass"].note(3, t, length * 0.6, bp, 115)
                    if beats >= 4:
                        tracks["bass"].note(3, t + int(2.5 * PPQ), PPQ * 1.2, bp, 100)
                elif bass_rhythm == "roots8":
                    for s in range(t, t + length, PPQ // 2):
                        tracks["bass"].note(3, s, PPQ * 0.45, bp, 95)
                elif bass_rhythm == "rootfifth":
                    for k, s in enumerate(range(t, t + length, PPQ)):
                        tracks["bass"].note(3, s, PPQ * 0.9, bp + (7 if k % 2 else 0), 95)
                else:
                    for off, d in ((0, 1.5), (1.5, 1.0), (3.0, 1.0)):
                        if off < beats:
                            tracks["bass"].note(3, t + int(off * PPQ), PPQ * d * 0.9, bp + (12 if off == 1.5 and rng.random() < 0.3 else 0), 95)
                if with_drums:
                    for b in range(int(beats // 4) or 1):
                        if b * bar_ticks < length:
                            drum_bar(drums, t + b * bar_ticks, fam, rng, fill=(rng.random() < 0.1))
                t += length
            tick += loop_ticks
            cycle += 1
        span_end = tick * sec_per_tick
        piece.spans.append((span_start, span_end if si < nseg - 1 else tick * sec_per_tick, code))
        span_start = span_end
        if tick >= total_ticks:
            break
    piece.length = tick * sec_per_tick
    # Every span covers the file from 0: the intro belongs to the first key.
    piece.tracks = [tr[0]] + [tracks[k] for k in chans if parts[k] is not None and not (k == "lead" and not with_melody)] + ([drums] if with_drums else [])


def build_pieces(seed):
    rng = random.Random(seed)
    pieces = []
    plan = [("pop_major", "pop_major", False, 24), ("pop_minor", "pop_minor", True, 24),
            ("modal_major", "modal_major", False, 24), ("modal_minor", "modal_minor", True, 24),
            ("trap", "trap", True, 24), ("lofi", "lofi_major", False, 12), ("lofi", "lofi_minor", True, 12),
            ("rock", "rock_major", False, 12), ("rock", "rock_minor", True, 12)]
    for style, progset, minor, count in plan:
        tonics = list(range(12)) * ((count + 11) // 12)
        rng.shuffle(tonics)
        for i in range(count):
            pid = f"{style}_{len([p for p in pieces if p.style == style]):03d}"
            p = Piece(pid, style, random.Random(rng.randrange(1 << 30)))
            prng = p.rng
            code = tonics[i] + (12 if minor else 0)
            prog = prng.choice(PROGRESSIONS[progset])
            fam = family(progset)
            bpm = {"pop": prng.uniform(88, 128), "trap": prng.uniform(130, 160), "lofi": prng.uniform(70, 92),
                   "rock": prng.uniform(100, 140)}[fam]
            if fam == "trap":
                bpm /= 2.0  # half-time: the bar of four beats runs at half the hats' tempo
            p.detune = prng.choice([0.0] * 5 + [prng.uniform(10, 40) * prng.choice([-1, 1])] * 2)
            intro = prng.choice([0, 0, 0, 2, 4]) if fam != "trap" else prng.choice([0, 0, 2, 4])
            rate = prng.choice([44100, 44100, 44100, 48000])
            melody = prng.random() < (0.85 if fam != "rock" else 0.9)
            p.prog = describe(prog)
            arrange(p, [(code, prog)], bpm, prng.uniform(30, 60), intro, None, minor, rate, melody, prng.random() < 0.9 or intro > 0)
            p.bpm, p.rate = bpm, rate
            pieces.append(p)
    # A few key changes: a loop in one key, then in another (up a step, a minor third, the relative
    # key, a fifth up, a parallel key).
    moves = [2, 3, "rel", 7, 5, "par", -2, 4, 2, "rel", 3, 7]
    for i, mv in enumerate(moves):
        p = Piece(f"change_{i:03d}", "change", random.Random(rng.randrange(1 << 30)))
        prng = p.rng
        minor = prng.random() < 0.4
        a = prng.randrange(12) + (12 if minor else 0)
        if mv == "rel":
            b = ((a % 12) + (3 if minor else 9)) % 12 + (0 if minor else 12)
        elif mv == "par":
            b = (a % 12) + (0 if minor else 12)
        else:
            b = ((a % 12) + mv) % 12 + (12 if minor else 0)
        pa = prng.choice(PROGRESSIONS["pop_minor" if a >= 12 else "pop_major"])
        pb = prng.choice(PROGRESSIONS["pop_minor" if b >= 12 else "pop_major"])
        bpm = prng.uniform(90, 126)
        p.detune = 0.0
        p.prog = describe(pa) + " / " + describe(pb)
        arrange(p, [(a, pa), (b, pb)], bpm, prng.uniform(48, 60), prng.choice([0, 2]), None, minor, 44100, True, True)
        p.bpm, p.rate = bpm, 44100
        pieces.append(p)
    # Drums alone: no key to publish.
    for i in range(12):
        p = Piece(f"drums_{i:03d}", "drums", random.Random(rng.randrange(1 << 30)))
        prng = p.rng
        fam = prng.choice(["pop", "trap", "lofi", "rock"])
        bpm = {"pop": 110, "trap": 70, "lofi": 82, "rock": 120}[fam] * prng.uniform(0.9, 1.1)
        meta = Track()
        meta.add(0, b"\xff\x51\x03" + int(60_000_000 / bpm).to_bytes(3, "big"))
        drums = Track()
        bars = int(prng.uniform(30, 45) / (240.0 / bpm))
        for b in range(bars):
            drum_bar(drums, b * 4 * PPQ, fam, prng, fill=(b % 4 == 3))
        p.tracks = [meta, drums]
        p.bpm, p.rate, p.length = bpm, prng.choice([44100, 48000]), bars * 240.0 / bpm
        p.spans = [(0.0, p.length, -1)]
        p.prog = "drums"
        pieces.append(p)
    return pieces


def describe(prog):
    """A loop as degrees from the tonic: "0m4 8M4 3M4 10M4" (semitones, quality, beats)."""
    return " ".join(f"{s}{q}{b}" for s, q, b in prog)


def split(pieces):
    """One fixed split, stratified by style: half of each style is held out."""
    srng = random.Random(SPLIT_SEED)
    out = {}
    for style in sorted({p.style for p in pieces}):
        ids = sorted(p.id for p in pieces if p.style == style)
        srng.shuffle(ids)
        for k, pid in enumerate(ids):
            out[pid] = "tune" if k % 2 == 0 else "held"
    return out


# Debian packages that hold each soundfont the set may be rendered with.
SOUNDFONT_PACKAGES = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2": "fluid-soundfont-gm",
    "/usr/share/sounds/sf2/TimGM6mb.sf2": "timgm6mb-soundfont",
}


def ensure_fluidsynth(soundfont):
    if shutil.which("fluidsynth") and os.path.exists(soundfont):
        return
    packages = ["fluidsynth"] + ([SOUNDFONT_PACKAGES[soundfont]] if soundfont in SOUNDFONT_PACKAGES else [])
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + packages, check=True)


def render(soundfont, midi, wav, rate, gain):
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", str(gain), "-r", str(rate), "-F", wav, soundfont, midi],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default="build/key_eval")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--seed", type=int, default=58)
    ap.add_argument("--no-render", action="store_true")
    ap.add_argument("--soundfont", default=SOUNDFONT, help="General MIDI soundfont to render with")
    ap.add_argument("--half", choices=["tune", "held"], help="write only this half")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    pieces = build_pieces(args.seed)
    halves = split(pieces)
    lines = []
    jobs = []
    for p in pieces:
        if args.half and halves[p.id] != args.half:
            continue
        mid = os.path.join(args.out, p.id + ".mid")
        write_midi(mid, p.tracks, PPQ)
        spans = ",".join(f"{a:.3f}-{b:.3f}:{k}" for a, b, k in p.spans)
        lines.append(f"{p.id}\t{halves[p.id]}\t{p.style}\t{p.rate}\t{p.bpm:.3f}\t{p.detune:.1f}\t{p.intro:.3f}\t{spans}\t{p.prog}")
        wav = os.path.join(args.out, p.id + ".wav")
        if not args.no_render and not os.path.exists(wav):
            jobs.append((args.soundfont, mid, wav, p.rate, round(p.rng.uniform(0.35, 0.6), 2)))
    with open(os.path.join(args.out, "truth.tsv"), "w") as f:
        f.write("id\tsplit\tstyle\trate\tbpm\tdetune_cents\tintro_s\tspans\tloop\n")
        f.write("\n".join(lines) + "\n")
    if jobs:
        ensure_fluidsynth(args.soundfont)
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as ex:
            list(ex.map(lambda j: render(*j), jobs))
    print(f"{len(lines)} pieces in {args.out} ({len(jobs)} rendered)")


if __name__ == "__main__":
    sys.exit(main())
