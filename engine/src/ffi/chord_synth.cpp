// The chord synthesizer: diatonic seventh chords of a key, voiced and played on the six-voice synthesizer,
// and told to the performance recorder. Chords are voiced and posted by the synthesizer's control side
// (engine/chord_synth_control); parameter targets are single words.

#include "engine/chord_synth_control.h"
#include "ffi/family_support.h"
#include "music/voicing.h"
#include "velmo_engine.h"

using namespace velmo::ffi;

extern "C" {

uint32_t velmo_engine_poly_available_voicing_count(uint8_t root, uint32_t scale, uint32_t degree) {
    return guarded(uint32_t{0}, [&] {
        const velmo::music::Chord chord = diatonic_seventh(root, scale, degree);
        return static_cast<uint32_t>(velmo::music::available_voicings(chord.quality).size());
    });
}

void velmo_engine_poly_trigger_chord(EngineHandle* handle, uint8_t root, uint32_t scale, uint32_t degree,
                                     uint32_t voicing, uint32_t preset, int32_t octave, float velocity) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        play_chord(engine, root, scale, degree, voicing, preset, octave, velocity);
    });
}

void velmo_engine_poly_release(EngineHandle* handle) {
    with_engine_void(handle, [&](EngineHandle& engine) { release_chord(engine); });
}

void velmo_engine_poly_set_preset(EngineHandle* handle, uint32_t preset) {
    with_engine_void(handle, [&](EngineHandle& engine) { set_chord_preset(engine, preset); });
}

void velmo_engine_poly_set_param(EngineHandle* handle, uint32_t param, float value) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (param < velmo::instruments::kPolySynthParameterCount) {
            engine.poly.set_parameter(param, value);
        }
    });
}

}  // extern "C"
