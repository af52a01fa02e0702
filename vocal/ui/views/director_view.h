#pragma once

// The effect director lives in its own folder; the panel includes it from here.
#include "vocal/ui/views/director/director_view.h"
