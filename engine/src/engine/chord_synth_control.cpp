/*
 * Works out a chord's notes and its preset on the calling thread, then posts an edit that carries
 * the finished values. The edit applies them to the synthesizer and tells the recorder in one
 * step, so the two stay in agreement.
 */
#include "engine/chord_synth_control.h"

#include <algorithm>
#include <cmath>

#include "engine/mailbox.h"
#include "music/keys.h"
#include "music/voicing.h"

namespace velmo::engine {
namespace {

music::VoicingType voicing_of(std::uint32_t voicing) {
    // The range is tested before the cast, so 0 and 10 both become Root instead of an unchecked
    // enumerator.
    return voicing >= 1 && voicing <= 9 ? static_cast<music::VoicingType>(voicing) : music::VoicingType::Root;
}

}  // namespace

music::Chord diatonic_seventh(std::uint8_t root, std::uint32_t scale, std::uint32_t degree) {
    music::Key key;
    key.root = music::note_name_from(root % 12u);
    key.scale_type = scale == 1 ? music::ScaleType::Minor : music::ScaleType::Major;
    const music::DiatonicChords chords = key.diatonic_sevenths();
    // Numbers wrap instead of failing: root 14 becomes pitch class 2, and with seven chords degree
    // 9 picks index 2.
    return chords[degree % chords.size()];
}

void play_chord(EngineHandle& engine, std::uint8_t root, std::uint32_t scale, std::uint32_t degree,
                std::uint32_t voicing, std::uint32_t preset, std::int32_t octave, float velocity) {
    const instruments::PolySynthConfig config = instruments::PolySynthConfig::preset(preset);
    const music::Chord chord = diatonic_seventh(root, scale, degree);
    // Clamped before narrowing: 300 becomes 8, whereas a bare cast to int8_t would give 44.
    const auto register_octave = static_cast<std::int8_t>(std::clamp(octave, 0, 8));
    const music::VoicedNotes notes = music::apply_voicing(chord, voicing_of(voicing), register_octave);
    // NaN plays at level 0; 1.7 becomes 1 and -0.2 becomes 0.
    const float level = std::isnan(velocity) ? 0.0f : std::fmin(std::fmax(velocity, 0.0f), 1.0f);
    // Captured by copy, since the edit may run after this call has returned. The release must come
    // before the new notes are triggered, or it would release them too.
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
}

void release_chord(EngineHandle& engine) {
    post_edit(engine, [](EngineHandle& target) noexcept {
        target.poly.release_all();
        target.performance.record_chord_off();
    });
}

void set_chord_preset(EngineHandle& engine, std::uint32_t preset) {
    // The preset is looked up while the closure is built, so the edit only hands over a finished
    // configuration; it releases no notes.
    post_edit(engine, [config = instruments::PolySynthConfig::preset(preset)](EngineHandle& target) noexcept {
        target.poly.set_config(config);
    });
}

}  // namespace velmo::engine
