#pragma once

// A fixture for the include-graph check: a bottom-level header that reaches up into the mixer, which the
// check must refuse.

#include "mixer/graph.h"
