"""Stand-in for the host's state behind the scripting modules: mixer inserts with plug-in
slots, channel-rack instruments, transport and playlist. Every module call is recorded in
`calls` so a scenario can check what the bridge script asked for."""


class Plugin:
    def __init__(self, name, params, user_name=""):
        self.name = name
        self.user_name = user_name or name
        self.names = [p[0] for p in params]
        self.values = [float(p[1]) for p in params]
        self.fail_reads = False

    def index(self, name):
        return self.names.index(name)

    def value(self, name):
        return self.values[self.index(name)]

    def set(self, name, v):
        self.values[self.index(name)] = float(v)


class World:
    def __init__(self):
        self.reset()

    def reset(self):
        self.tracks = 4             # mixer inserts 0 (Master) .. 3
        self.slots = {}             # (track, slot) -> Plugin
        self.volume_db = {}         # track -> fader dB
        self.track_names = {}       # track -> name
        self.routes = set()         # (src, dest) pairs with an active send
        self.peaks = {}             # track -> peak
        self.chans = {}             # global channel -> Plugin
        self.chan_count = 0
        self.muted = set()
        self.playing = False
        self.song_ms = 0
        self.song_length_ms = 240000
        self.ignores_ms = False     # an older host that ignores millisecond positions
        self.no_global = False      # an older host that rejects the global-index argument
        self.playlist_tracks = 5
        self.activity = {}          # playlist track -> level
        self.calls = []

    def record(self, *call):
        self.calls.append(call)

    def writes(self, kind):
        return [c[1:] for c in self.calls if c[0] == kind]

    def clear_calls(self):
        self.calls = []


world = World()


def check_global(use_global):
    if use_global and world.no_global:
        raise TypeError("function takes at most 4 arguments")
