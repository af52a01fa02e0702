from fl_world import world


def trackCount():
    return world.playlist_tracks


def getTrackActivityLevel(index):
    assert 1 <= index <= world.playlist_tracks, "playlist tracks count from 1"
    return world.activity.get(index, 0.0)
