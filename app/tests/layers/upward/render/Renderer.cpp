// A store that reaches across into the playback core, which it does not use: the include check must report
// it.

#include "model/Value.h"
#include "playback/Controller.h"
