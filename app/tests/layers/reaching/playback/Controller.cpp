// The playback core owns the engine and may call it (velmo_engine_ calls, engine()): allowed.

#include "velmo_engine.h"

void Controller::stop() {
    velmo_engine_transport_stop(engine().engine());
}
