from fl_world import world


def trackCount():
    return world.tracks


def getTrackVolume(index, mode=0):
    assert mode == 1, "the bridge reads faders in dB"
    return world.volume_db.get(index, 0.0)


def getTrackName(index):
    return world.track_names.get(index, "Insert %d" % index)


def getRouteSendActive(index, dest):
    return (index, dest) in world.routes


def getTrackPeaks(index, mode):
    return world.peaks.get(index, 0.0)


def setRouteTo(index, dest, value, update_ui=False):
    world.record("setRouteTo", index, dest, value)
    if value:
        world.routes.add((index, dest))
    else:
        world.routes.discard((index, dest))


def afterRoutingChanged():
    world.record("afterRoutingChanged")
