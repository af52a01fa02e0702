# name=Kavro Link
# url=
# version=3
"""
Kavro Link : le pont entre Tavine / Brulem et la tête de lecture de FL Studio.

Un plugin VST3 ne peut pas déplacer la tête de lecture de son hôte. Ce script
surveille donc les inserts du mixeur où se trouve Tavine : quand l'un d'eux
lève « FL goto », le script lit « FL goto position » (0..1 = 0..1 heure) et
place la tête de lecture à cet endroit, à l'arrêt comme en pleine lecture.

Installation : le dossier « Kavro Link » va dans
Documents/Image-Line/FL Studio/Settings/Hardware/, puis dans FL :
Options > MIDI settings > Input, choisir une entrée, l'activer (Enable) et
prendre « Kavro Link » comme Controller type.

Le script ne lit rien de ce que l'appareil envoie : toutes les notes et tous
les boutons arrivent à FL comme avant.
"""

import channels
import midi
import mixer
import playlist
import plugins
import transport

import math
import time

# --- Constantes -------------------------------------------------------------

# Morceaux (en minuscules) du nom d'un plugin Tavine (nom actuel et ancien nom).
NAME_HINTS = ("tavine", "orvan")

# Noms des paramètres, comparés après strip() et lower().
PARAM_POS = "fl goto position"  # où aller : 0..1 = 0..1 heure
PARAM_GO = "fl goto"  # un front montant déclenche le déplacement
PARAM_LINK = "fl link"  # poignée de main : le plugin met 0, le script remet 1
PARAM_FADER = "fl fader"  # fader de l'insert, -60..+12 dB ramené à 0..1

FADER_EVERY = 10  # faders relus tous les 10 passages (environ 5 fois par seconde)
SPAN_MS = 3600000.0  # étendue de la position : une heure de morceau
SLOTS = 10  # cases d'effet examinées par piste du mixeur
TRACKS_PER_TICK = 3  # pistes examinées par passage (environ 50 passages par seconde)
MAX_PARAMS = 700  # noms de paramètres examinés par plugin

# Pont de mixage : noms exacts (en minuscules) des plugins Tambrel et Lirova.
MIX_NAMES = ("tambrel", "lirova")
MIX_SOURCES = 16  # inserts routés signalés
MIX_WINDOW = 30.0  # secondes d'envoi après une demande ou un changement de routage
MIX_ROUTE_EVERY = 25  # routage relu tous les 25 passages

# Instruments du channel rack : morceaux (en minuscules) de leurs noms.
GEN_HINTS = ("brulem", "tirrago")
PARAM_MUTE = "fl mute"  # mute de la voie recopié dans l'instrument
PARAM_CLIPS = "fl clips"  # 1 tant qu'un clip de la playlist joue
CLIPS_EVERY = 3  # playlist relue tous les 3 passages
CLIPS_QUIET = 3  # « fl clips » ne tombe à 0 qu'après 3 lectures de suite sans clip
GEN_PER_TICK = 4  # voies examinées par passage

# --- État (vidé à chaque chargement de projet) ------------------------------

# (piste, case) -> [indice de « fl goto position », indice de « fl goto »,
#                   dernière valeur lue de « fl goto », indice de « fl link » ou -1,
#                   indice de « fl fader » ou -1]
_found = {}
# (piste, case) -> nom examiné en dernier (« <plugin>|<nom utilisateur> »)
_names = {}
# (piste, case) -> état d'un Tambrel ou d'un Lirova
_mix = {}
# dernier message de mixage affiché
_mix_state = ""
# voie -> [indice de « fl goto position », indice de « fl goto », dernière valeur
#          de « fl goto », indice de « fl link », indice de « fl mute »,
#          dernier mute envoyé (-1.0 = aucun), indice de « fl clips »,
#          dernière valeur de clips envoyée (-1.0), lectures de suite sans clip]
_gen = {}
# voie -> nom examiné en dernier
_gen_names = {}

# positions tournantes et compteurs de passages
_next_track = 0
_next_chan = 0
_fader_tick = 0
_clips_tick = 0


# --- Appels du channel rack (indice global, avec repli) ---------------------
# Les anciennes versions de FL refusent l'argument « indice global » (TypeError) :
# l'appel est alors refait sans lui. Les instruments sont adressés par la case -1.


def _gvalid(ch):
    try:
        return plugins.isValid(ch, -1, True)
    except TypeError:
        return plugins.isValid(ch, -1)


def _gname(ch, user=False):
    try:
        return plugins.getPluginName(ch, -1, user, True)
    except TypeError:
        return plugins.getPluginName(ch, -1, user)


def _gcount(ch):
    try:
        return plugins.getParamCount(ch, -1, True)
    except TypeError:
        return plugins.getParamCount(ch, -1)


def _gpname(i, ch):
    try:
        return plugins.getParamName(i, ch, -1, True)
    except TypeError:
        return plugins.getParamName(i, ch, -1)


def _gv(i, ch):
    try:
        return plugins.getParamValue(i, ch, -1, True)
    except TypeError:
        return plugins.getParamValue(i, ch, -1)


def _gs(value, i, ch):
    try:
        plugins.setParamValue(value, i, ch, -1, True)
    except TypeError:
        plugins.setParamValue(value, i, ch, -1)


def _chan_count():
    try:
        return channels.channelCount(True)
    except TypeError:
        return channels.channelCount()


def _chan_muted(ch):
    try:
        return channels.isChannelMuted(ch, True)
    except TypeError:
        return channels.isChannelMuted(ch)


# --- Tête de lecture --------------------------------------------------------


def _goto(ms):
    # position en millisecondes, jamais négative, arrondie à l'entier le plus proche
    ms = int(math.floor(max(0.0, ms) + 0.5))
    transport.setSongPos(ms, midi.SONGLENGTH_MS)
    # vérification : certaines versions de FL ignorent les millisecondes ;
    # on passe alors par la fraction du morceau
    try:
        now = transport.getSongPos(midi.SONGLENGTH_MS)
        if abs(now - ms) > 150:
            length = transport.getSongLength(midi.SONGLENGTH_MS)
            if length > 0:
                transport.setSongPos(min(1.0, ms / float(length)))
    except Exception:
        pass


# --- Inserts du mixeur ------------------------------------------------------


def _forget(key):
    _found.pop(key, None)
    _names.pop(key, None)
    _mix.pop(key, None)


def _locate(track, slot):
    key = (track, slot)
    try:
        if not plugins.isValid(track, slot):
            _forget(key)
            return
        plug = plugins.getPluginName(track, slot)
        name = plug + "|" + plugins.getPluginName(track, slot, True)
    except Exception:
        _forget(key)
        return

    # même plugin, même nom utilisateur : déjà examiné
    if _names.get(key) == name:
        return
    _names[key] = name
    _found.pop(key, None)
    _mix.pop(key, None)

    if plug.strip().lower() in MIX_NAMES:
        _mix_new(key, plug.strip())
        return

    low = name.lower()
    if not any(h in low for h in NAME_HINTS):
        return

    try:
        pos = go = link = fader = -1
        count = min(MAX_PARAMS, plugins.getParamCount(track, slot))
        for i in range(count):
            n = plugins.getParamName(i, track, slot).strip().lower()
            if n == PARAM_POS:
                pos = i
            elif n == PARAM_GO:
                go = i
            elif n == PARAM_LINK:
                link = i
            elif n == PARAM_FADER:
                fader = i
            if pos >= 0 and go >= 0 and link >= 0 and fader >= 0:
                break
        if pos >= 0 and go >= 0:
            _found[key] = [pos, go, plugins.getParamValue(go, track, slot), link, fader]
            print("Kavro Link : Tavine sur la piste", track, "case", slot + 1)
    except Exception as e:
        # oublié : le plugin sera examiné de nouveau
        _names.pop(key, None)
        _found.pop(key, None)
        print("Kavro Link : lecture impossible, piste", track, "case", slot + 1, "-", e)


def _send_faders():
    # fader de l'insert en dB, ramené de -60..+12 à 0..1
    for key, e in list(_found.items()):
        if e[4] < 0:
            continue
        track, slot = key
        try:
            db = float(mixer.getTrackVolume(track, 1))
        except Exception:
            continue
        if db != db:
            continue
        db = min(12.0, max(-60.0, db))
        want = (db + 60.0) / 72.0
        try:
            if abs(plugins.getParamValue(e[4], track, slot) - want) > 0.002:
                plugins.setParamValue(want, e[4], track, slot)
        except Exception:
            _found.pop(key, None)
            _names.pop(key, None)


# --- Instruments du channel rack (Brulem et Tirrago) ------------------------


def _forget_gen(ch):
    _gen.pop(ch, None)
    _gen_names.pop(ch, None)


def _locate_gen(ch):
    try:
        if not _gvalid(ch):
            _forget_gen(ch)
            return
        name = _gname(ch) + "|" + _gname(ch, True)
    except Exception:
        _forget_gen(ch)
        return

    if _gen_names.get(ch) == name:
        return
    _gen_names[ch] = name
    _gen.pop(ch, None)

    low = name.lower()
    if not any(h in low for h in GEN_HINTS):
        return

    try:
        pos = go = link = mute = clips = -1
        for i in range(min(MAX_PARAMS, _gcount(ch))):
            n = _gpname(i, ch).strip().lower()
            if n == PARAM_POS:
                pos = i
            elif n == PARAM_GO:
                go = i
            elif n == PARAM_LINK:
                link = i
            elif n == PARAM_MUTE:
                mute = i
            elif n == PARAM_CLIPS:
                clips = i
        if (pos >= 0 and go >= 0) or mute >= 0:
            last = _gv(go, ch) if go >= 0 else 0.0
            _gen[ch] = [pos, go, last, link, mute, -1.0, clips, -1.0, 0]
            kind = "Tirrago" if (mute >= 0 and go < 0) else "Brulem"
            print("Kavro Link :", kind, "sur la voie", ch + 1)
    except Exception as e:
        _forget_gen(ch)
        print("Kavro Link : lecture impossible, voie", ch + 1, "-", e)


def _clips_playing():
    # par prudence : vrai quand FL est à l'arrêt ou quand la lecture échoue
    try:
        if not transport.isPlaying():
            return True
        for t in range(1, playlist.trackCount() + 1):
            if playlist.getTrackActivityLevel(t) > 0:
                return True
        return False
    except Exception:
        return True


def _gen_tick():
    global _next_chan, _clips_tick
    total = _chan_count()
    if total > 0:
        for _ in range(GEN_PER_TICK):
            _next_chan = (_next_chan + 1) % total
            _locate_gen(_next_chan)

    _clips_tick += 1
    clips_now = None
    if _clips_tick % CLIPS_EVERY == 0 and any(e[6] >= 0 for e in _gen.values()):
        clips_now = _clips_playing()

    for ch, e in list(_gen.items()):
        try:
            if e[0] >= 0 and e[1] >= 0:
                go = _gv(e[1], ch)
                if go > 0.5 and e[2] <= 0.5:
                    _goto(_gv(e[0], ch) * SPAN_MS)
                e[2] = go
            if e[3] >= 0 and _gv(e[3], ch) < 0.5:
                _gs(1.0, e[3], ch)
            if e[4] >= 0:
                want = 1.0 if _chan_muted(ch) else 0.0
                if want != e[5]:
                    _gs(want, e[4], ch)
                    e[5] = want
            if e[6] >= 0 and clips_now is not None:
                e[8] = 0 if clips_now else e[8] + 1
                want = 1.0 if e[8] < CLIPS_QUIET else 0.0
                if want != e[7]:
                    _gs(want, e[6], ch)
                    e[7] = want
        except Exception:
            _forget_gen(ch)


# --- Pont de mixage (Tambrel et Lirova) -------------------------------------


def _mix_say(msg):
    # un message n'est affiché qu'une fois de suite
    global _mix_state
    if msg != _mix_state:
        _mix_state = msg
        print("Kavro Link :", msg)


def _mix_new(key, plug):
    track, slot = key
    idx = {"ask": -1, "addr": -1, "char": -1, "dry": -1, "fix": -1}
    lv = [-1] * MIX_SOURCES
    try:
        for i in range(min(MAX_PARAMS, plugins.getParamCount(track, slot))):
            n = plugins.getParamName(i, track, slot).strip().lower()
            if not n.startswith("fl link"):
                continue
            rest = n[len("fl link"):].strip()
            if rest in idx:
                idx[rest] = i
            elif rest.startswith("level "):
                num = rest[len("level "):].strip()
                if num.isdigit() and 1 <= int(num) <= MIX_SOURCES:
                    lv[int(num) - 1] = i
    except Exception as e:
        print("Kavro Link : lecture impossible,", plug, "piste", track, "-", e)
        return

    if idx["addr"] < 0 or idx["char"] < 0 or min(lv) < 0:
        print("Kavro Link :", plug, "sur la piste", track, "case", slot + 1,
              "mais sans ses parametres « FL link » (version trop ancienne du plugin ?)")
        return

    _mix[key] = {
        "plug": plug,
        "ask": idx["ask"],
        "addr": idx["addr"],
        "char": idx["char"],
        "dry": idx["dry"],
        "fix": idx["fix"],
        "lv": lv,
        "srcs": None,
        "until": 0.0,
        "ask_last": 0.0,
        "fix_last": 0.0,
        "queue": [],
        "qi": 0,
        "sent": [-1] * MIX_SOURCES,
        "n": 0,
        "open": False,
        "drymask": -1,
        "drysrcs": [],
    }
    print("Kavro Link :", plug, "sur la piste", track, "case", slot + 1)


def _insert_name(i):
    try:
        return str(mixer.getTrackName(i))
    except Exception:
        return ""


def _mix_text(srcs):
    # file d'envoi : (source j * 32 + k, code du caractère k), puis un zéro final
    queue = []
    for j in range(MIX_SOURCES):
        name = ""
        if srcs is not None and j < len(srcs):
            name = _insert_name(srcs[j])
        txt = "".join(c if 32 <= ord(c) <= 126 else "?" for c in name)[:30]
        for k, c in enumerate(txt):
            queue.append((j * 32 + k, ord(c)))
        queue.append((j * 32 + len(txt), 0))
    return queue


def _mix_tick():
    if not _mix:
        return
    now = time.time()
    for key, st in list(_mix.items()):
        track, slot = key
        plug = st["plug"]
        st["n"] += 1

        # 1. routage : inserts envoyés vers cette piste
        if st["srcs"] is None or st["n"] % MIX_ROUTE_EVERY == 0:
            srcs = []
            for i in range(mixer.trackCount()):
                if i != track and mixer.getRouteSendActive(i, track):
                    srcs.append(i)
                    if len(srcs) >= MIX_SOURCES:
                        break
            if srcs != st["srcs"]:
                st["srcs"] = srcs
                st["queue"] = _mix_text(srcs)
                st["qi"] = 0
                st["until"] = now + MIX_WINDOW
                st["open"] = True
                desc = ", ".join("%d %s" % (i, _insert_name(i)) for i in srcs)
                print("Kavro Link :", plug, "piste", track, "- inserts routes :", desc or "aucun")
            if track != 0:
                # sources qui partent aussi directement au Master : entendues deux fois
                mask = 0
                dry = []
                for j, i in enumerate(srcs):
                    if i != 0 and mixer.getRouteSendActive(i, 0):
                        mask |= 1 << j
                        dry.append(i)
                st["drysrcs"] = dry
                if mask != st["drymask"] and st["dry"] >= 0:
                    st["drymask"] = mask
                    plugins.setParamValue(mask / 65535.0, st["dry"], track, slot)
                    if dry:
                        print("Kavro Link :", plug, "piste", track,
                              "- ATTENTION, aussi envoyes au Master (entendus deux fois) :",
                              ", ".join("%d %s" % (i, _insert_name(i)) for i in dry))

        # 2. « fl link fix » : couper l'envoi direct au Master des sources concernées
        if st["fix"] >= 0:
            fix = plugins.getParamValue(st["fix"], track, slot)
            if fix > 0.5 and st["fix_last"] <= 0.5:
                cut = []
                for i in st["drysrcs"]:
                    try:
                        mixer.setRouteTo(i, 0, False)
                        cut.append(i)
                    except Exception as e:
                        print("Kavro Link : impossible de couper l'envoi au Master de l'insert", i, "-", e)
                mixer.afterRoutingChanged()
                print("Kavro Link : envoi direct au Master coupe pour :",
                      ", ".join("%d %s" % (i, _insert_name(i)) for i in cut) or "aucun")
                st["srcs"] = None
            st["fix_last"] = fix

        # 3. « fl link ask » : le plugin demande les noms
        if st["ask"] >= 0:
            ask = plugins.getParamValue(st["ask"], track, slot)
            if ask > 0.5 and st["ask_last"] <= 0.5:
                st["until"] = now + MIX_WINDOW
                st["open"] = True
                st["queue"] = _mix_text(st["srcs"])
                st["qi"] = 0
                _mix_say(plug + " piste " + str(track) + " demande les noms : envoi pendant "
                         + str(int(MIX_WINDOW)) + " s")
            st["ask_last"] = ask

        # 4. fenêtre d'envoi terminée : niveaux remis à zéro une fois
        if now > st["until"]:
            if st["open"]:
                st["open"] = False
                for j in range(MIX_SOURCES):
                    if st["sent"][j] > 0:
                        plugins.setParamValue(0.0, st["lv"][j], track, slot)
                        st["sent"][j] = 0
            continue

        # 5. niveaux des sources : 0..60 (dB au-dessus de -60), envoyés quand ils changent
        srcs = st["srcs"] or []
        for j in range(MIX_SOURCES):
            peak = 0.0
            if j < len(srcs):
                try:
                    peak = float(mixer.getTrackPeaks(srcs[j], 2))
                except Exception:
                    peak = 0.0
            if not (peak > 0.001):
                level = 0
            else:
                level = int(math.floor(60.0 + 20.0 * math.log10(peak) + 0.5))
                level = max(0, min(60, level))
            if level != st["sent"][j]:
                plugins.setParamValue(level / 60.0, st["lv"][j], track, slot)
                st["sent"][j] = level

        # 6. noms : un caractère par passage, en boucle ; un caractère perdu
        #    par le plugin repart au tour suivant
        q = st["queue"]
        if q:
            addr, code = q[st["qi"] % len(q)]
            plugins.setParamValue(addr / 511.0, st["addr"], track, slot)
            plugins.setParamValue(code / 127.0, st["char"], track, slot)
            st["qi"] = (st["qi"] + 1) % len(q)


# --- Points d'entrée appelés par FL Studio ----------------------------------


def OnInit():
    print("Kavro Link : pret (Tavine peut deplacer la tete de lecture)")


def OnProjectLoad(status):
    # autre projet : on repart de zéro
    _gen.clear()
    _gen_names.clear()
    _mix.clear()
    _found.clear()
    _names.clear()


def OnIdle():
    global _next_track, _fader_tick

    # 1. balayage du mixeur : trois pistes par passage
    try:
        total = mixer.trackCount()
    except Exception:
        total = 0
    if total > 0:
        for _ in range(TRACKS_PER_TICK):
            _next_track = (_next_track + 1) % total
            for slot in range(SLOTS):
                _locate(_next_track, slot)

    # 2. Tavine : front montant de « fl goto », poignée de main « fl link »
    for key, e in list(_found.items()):
        track, slot = key
        try:
            go = plugins.getParamValue(e[1], track, slot)
            if go > 0.5 and e[2] <= 0.5:
                _goto(plugins.getParamValue(e[0], track, slot) * SPAN_MS)
            e[2] = go
            if e[3] >= 0 and plugins.getParamValue(e[3], track, slot) < 0.5:
                plugins.setParamValue(1.0, e[3], track, slot)
        except Exception:
            _found.pop(key, None)
            _names.pop(key, None)

    # 3. faders des inserts
    _fader_tick += 1
    if _fader_tick >= FADER_EVERY:
        _fader_tick = 0
        _send_faders()

    # 4. instruments du channel rack
    try:
        _gen_tick()
    except Exception as e:
        print("Kavro Link : Brulem -", e)

    # 5. pont de mixage
    try:
        _mix_tick()
    except Exception as e:
        _mix_say("noms des inserts impossibles a envoyer - " + str(e))
