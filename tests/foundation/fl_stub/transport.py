from fl_world import world
import midi


def setSongPos(value, mode=-1):
    world.record("setSongPos", value, mode)
    if mode == midi.SONGLENGTH_MS:
        if not world.ignores_ms:
            world.song_ms = int(value)
    elif mode == -1:
        world.song_ms = int(round(float(value) * world.song_length_ms))


def getSongPos(mode=-1):
    if mode == midi.SONGLENGTH_MS:
        return world.song_ms
    return world.song_ms / float(world.song_length_ms)


def getSongLength(mode):
    return world.song_length_ms if mode == midi.SONGLENGTH_MS else 0


def isPlaying():
    return world.playing
