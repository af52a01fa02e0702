from fl_world import world, check_global


def channelCount(use_global=False):
    check_global(use_global)
    return world.chan_count


def isChannelMuted(index, use_global=False):
    check_global(use_global)
    return index in world.muted
