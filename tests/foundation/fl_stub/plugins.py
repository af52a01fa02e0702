from fl_world import world, check_global


def _find(index, slot, use_global):
    check_global(use_global)
    p = world.chans.get(index) if slot == -1 else world.slots.get((index, slot))
    if p is None:
        raise RuntimeError("no plug-in at %d/%d" % (index, slot))
    if p.fail_reads:
        raise RuntimeError("plug-in not ready")
    return p


def isValid(index, slot=-1, use_global=False):
    check_global(use_global)
    return (world.chans if slot == -1 else world.slots).get(index if slot == -1 else (index, slot)) is not None


def getPluginName(index, slot=-1, user_name=False, use_global=False):
    p = _find(index, slot, use_global)
    return p.user_name if user_name else p.name


def getParamCount(index, slot=-1, use_global=False):
    return len(_find(index, slot, use_global).names)


def getParamName(param, index, slot=-1, use_global=False):
    world.record("getParamName", index, slot, param)
    return _find(index, slot, use_global).names[param]


def getParamValue(param, index, slot=-1, use_global=False):
    return _find(index, slot, use_global).values[param]


def setParamValue(value, param, index, slot=-1, use_global=False):
    p = _find(index, slot, use_global)
    world.record("setParamValue", index, slot, p.names[param], float(value))
    p.values[param] = float(value)
