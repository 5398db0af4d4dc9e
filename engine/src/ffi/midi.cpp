// Draining the trigger events of the last rendered block. The block empties and refills the list, so the
// drain holds the structure lock.

#include <algorithm>

#include "ffi/family_support.h"
#include "velmo_engine.h"

using namespace velmo::ffi;

extern "C" {

uint32_t velmo_engine_drain_midi_events(EngineHandle* handle, VelmoMidiEvent* out, uint32_t max) {
    if (out == nullptr || max == 0) {
        return 0;
    }
    return with_structure(handle, uint32_t{0}, [&](EngineHandle& engine) {
        MidiEventList& list = engine.midi_events;
        const std::size_t taken = std::min<std::size_t>(max, list.count);
        std::copy_n(list.events.begin(), taken, out);
        // The rest move to the front, oldest first.
        std::copy(list.events.begin() + static_cast<std::ptrdiff_t>(taken),
                  list.events.begin() + static_cast<std::ptrdiff_t>(list.count), list.events.begin());
        list.count -= taken;
        return static_cast<uint32_t>(taken);
    });
}

}  // extern "C"
