#pragma once

// The control side of the chord synthesizer: diatonic seventh chords of a key, voiced here and posted for the
// block to play from its start and tell the performance recorder (the voices and the recorder belong to the
// block).
//
// Threads: control threads; nothing here takes a lock. Nothing changes when the mailbox is full.

#include <cstdint>

#include "engine/engine_handle.h"
#include "music/chords.h"

namespace velmo::engine {

// The chord on `degree` (mod 7) of the key with root pitch class `root` (mod 12), minor for scale 1 and major
// otherwise.
music::Chord diatonic_seventh(std::uint8_t root, std::uint32_t scale, std::uint32_t degree);

// Plays the chord in voicing 1–9 (else root position) on preset 1–4 (else the default) in `octave` (clamped
// to 0–8) at `velocity` (clamped to 0…1), replacing the sounding one; the recorder keeps the arguments as the
// caller gave them.
void play_chord(EngineHandle& engine, std::uint8_t root, std::uint32_t scale, std::uint32_t degree,
                std::uint32_t voicing, std::uint32_t preset, std::int32_t octave, float velocity);
// Releases every voice and tells the recorder the chord ended.
void release_chord(EngineHandle& engine);
void set_chord_preset(EngineHandle& engine, std::uint32_t preset);

}  // namespace velmo::engine
