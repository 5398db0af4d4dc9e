#pragma once

// A key (root and scale) and its seven diatonic chords in each family, from triads to thirteenths.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "music/chords.h"
#include "music/notes.h"
#include "music/scales.h"

namespace velmo::music {

using DiatonicChords = std::array<Chord, 7>;

struct Key {
    ScaleType scale_type = ScaleType::Major;
    NoteName root = NoteName::C;

    // (root + scale interval) modulo 12 for degrees 1…7.
    // Thread: any. Pure; no allocation (also for the ones below).
    std::array<NoteName, 7> scale_degrees() const;

    // Chord i stands on degree i of scale_degrees.
    DiatonicChords diatonic_triads() const;
    DiatonicChords diatonic_sevenths() const;
    // Ninths, elevenths and thirteenths use only major, minor and dominant qualities.
    DiatonicChords diatonic_ninths() const;
    DiatonicChords diatonic_elevenths() const;
    DiatonicChords diatonic_thirteenths() const;

    // The root's text, a blank and the scale's text ("C Major", "F# Minor").
    std::string display_name() const;

    friend bool operator==(const Key&, const Key&) = default;
};

std::ostream& operator<<(std::ostream& out, const Key& key);

}  // namespace velmo::music
