// Draining the trigger events of the last rendered block. The block hands them over through a lock-free
// queue, so a drain never holds a block up.

#include "ffi/family_support.h"
#include "velmo_engine.h"

using namespace velmo::ffi;

extern "C" {

uint32_t velmo_engine_drain_midi_events(EngineHandle* handle, VelmoMidiEvent* out, uint32_t max) {
    if (out == nullptr || max == 0) {
        return 0;
    }
    return with_engine(handle, uint32_t{0}, [&](EngineHandle& engine) {
        return static_cast<uint32_t>(engine.midi_events.drain(out, max));
    });
}

}  // extern "C"
