#pragma once

// The effect state record lives with the effect plan that fills it.
#include "vocal/engine/fx_state.h"
