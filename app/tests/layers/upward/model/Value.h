#pragma once

// A value that reaches up into the playback core: the include check must report it.

#include "model/Other.h"
#include "playback/Controller.h"
