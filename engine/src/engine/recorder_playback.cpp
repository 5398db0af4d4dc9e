/*
 * Replays the recorder's clip one frame at a time. Channel 0's clock tells the recorder where it
 * is; the recorder answers with a chord change, a release or nothing, and then with the sampler
 * hits due. A chord is rebuilt from its stored key, degree, voicing and octave, not from stored
 * notes.
 */
#include "engine/recorder_playback.h"

#include <algorithm>
#include <cmath>

#include "dsp/numeric.h"
#include "engine/block_render.h"
#include "music/keys.h"
#include "music/voicing.h"

namespace velmo::engine {
namespace {

void play_recorded_chord(EngineHandle& engine, const performance::ChordClipEvent& event) {
    using music::VoicingType;
    engine.poly.set_config(instruments::PolySynthConfig::preset(static_cast<std::uint32_t>(event.preset)));
    music::Key key;
    // The root wraps into 0 to 11: -1 becomes 11 and 14 becomes 2.
    key.root = music::note_name_from(static_cast<unsigned>(dsp::euclid_mod(event.root, 12)));
    key.scale_type = event.scale == 1 ? music::ScaleType::Minor : music::ScaleType::Major;
    const music::DiatonicChords chords = key.diatonic_sevenths();
    // At least 1, so the modulo never divides by zero; an empty chord list then fails the index
    // check below.
    const auto count = static_cast<std::int32_t>(std::max<std::size_t>(chords.size(), 1));
    const auto index = static_cast<std::size_t>(dsp::euclid_mod(event.degree, count));
    if (index >= chords.size()) {
        throw RenderFailure("index out of range");
    }
    const VoicingType voicing = event.voicing >= 1 && event.voicing <= 9
                                    ? static_cast<VoicingType>(event.voicing)
                                    : VoicingType::Root;
    // Limited before the narrowing cast, so a large octave cannot wrap round.
    const auto octave = static_cast<std::int8_t>(std::clamp(event.octave, 0, 8));
    const music::VoicedNotes notes = music::apply_voicing(chords[index], voicing, octave);
    // Ends the previous chord first, so its notes are not held under the new one.
    engine.poly.release_all();
    // fmax drops a NaN, so such a velocity becomes 0.
    const float velocity = std::fmin(std::fmax(event.velocity, 0.0f), 1.0f);
    for (const std::uint8_t note : notes) {
        engine.poly.trigger_note(note, velocity);
    }
}

}  // namespace

void run_recorder(EngineHandle& engine) {
    const instruments::Sequencer& clock = engine.channels[0].sequencer;
    const performance::ChordPlayback playback =
        engine.performance.update_clock(clock.running(), clock.beat_position());
    if (playback.kind != performance::ChordPlayback::Kind::NoChange) {
        // What the recorder replays must not be recorded again.
        engine.performance.set_replaying(true);
        if (playback.kind == performance::ChordPlayback::Kind::Release) {
            engine.poly.release_all();
        } else {
            play_recorded_chord(engine, playback.event);
        }
        engine.performance.set_replaying(false);
    }
    for (const performance::SamplerClipEvent& hit : engine.performance.due_hits()) {
        // Hits for a rack that is out of range or not present are skipped. The rack is triggered
        // directly, without the recording call that a posted hit makes.
        if (hit.rack < kSamplerRackCount && engine.samplers[hit.rack]) {
            engine.samplers[hit.rack]->trigger(hit.slot, hit.velocity);
        }
    }
}

}  // namespace velmo::engine
