#pragma once

// The creative settings of one render live with the effect planner that reads them.
#include "vocal/engine/fx_plan.h"
