// A card that mutes its track by calling the engine itself: the check must report the include and the call.

#include "velmo_engine.h"

void Card::setMute(bool muted) {
    velmo_engine_loop_set_mute(handle_, 0, muted);
}
