// The chord synthesizer: diatonic seventh chords of a key, voiced and played on the six-voice synthesizer,
// and told to the performance recorder. A chord is voiced here and posted for the block to play from its
// start (the voices and the recorder belong to the block); parameter targets are single words.

#include <algorithm>

#include "ffi/family_support.h"
#include "music/keys.h"
#include "music/voicing.h"
#include "velmo_engine.h"

namespace velmo::ffi {
namespace {

using instruments::PolySynthConfig;
using music::VoicingType;

music::Chord diatonic_seventh(std::uint8_t root, std::uint32_t scale, std::uint32_t degree) {
    music::Key key;
    key.root = music::note_name_from(root % 12u);
    key.scale_type = scale == 1 ? music::ScaleType::Minor : music::ScaleType::Major;
    const music::DiatonicChords chords = key.diatonic_sevenths();
    return chords[degree % chords.size()];
}

VoicingType voicing_of(std::uint32_t voicing) {
    return voicing >= 1 && voicing <= 9 ? static_cast<VoicingType>(voicing) : VoicingType::Root;
}

}  // namespace
}  // namespace velmo::ffi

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
        const PolySynthConfig config = PolySynthConfig::preset(preset);
        const velmo::music::Chord chord = diatonic_seventh(root, scale, degree);
        const auto register_octave = static_cast<std::int8_t>(std::clamp(octave, 0, 8));
        const velmo::music::VoicedNotes notes =
            velmo::music::apply_voicing(chord, voicing_of(voicing), register_octave);
        const float level = clamp_unit(velocity);
        post_edit(engine, [=](EngineHandle& target) noexcept {
            target.poly.set_config(config);
            // A new chord replaces the sounding one (without telling the recorder it ended).
            target.poly.release_all();
            for (const std::uint8_t note : notes) {
                target.poly.trigger_note(note, level);
            }
            // The recorder keeps what the caller asked for; it clamps the velocity itself.
            target.performance.record_chord_on(
                root, static_cast<std::int32_t>(scale), static_cast<std::int32_t>(degree),
                static_cast<std::int32_t>(voicing), static_cast<std::int32_t>(preset), velocity, octave);
        });
    });
}

void velmo_engine_poly_release(EngineHandle* handle) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        post_edit(engine, [](EngineHandle& target) noexcept {
            target.poly.release_all();
            target.performance.record_chord_off();
        });
    });
}

void velmo_engine_poly_set_preset(EngineHandle* handle, uint32_t preset) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        post_edit(engine, [config = PolySynthConfig::preset(preset)](EngineHandle& target) noexcept {
            target.poly.set_config(config);
        });
    });
}

void velmo_engine_poly_set_param(EngineHandle* handle, uint32_t param, float value) {
    with_engine_void(handle, [&](EngineHandle& engine) {
        if (param < velmo::instruments::kPolySynthParameterCount) {
            engine.poly.set_parameter(param, value);
        }
    });
}

}  // extern "C"
