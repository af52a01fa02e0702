#pragma once

// The drawer's tab lives with the drawer.
#include "vocal/ui/automation/auto_drawer.h"
