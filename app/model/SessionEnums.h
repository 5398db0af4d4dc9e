#pragma once

// The enumerations of the session: tracks, models, strengths, keys, scales, genres. Raw values are the texts
// the gateway reads and the menus show; declaration order is the order of every list of cases.

#include "model/RawValueEnum.h"

namespace velmo::model {

// The four tracks; a track's loop channel in the engine is its position in this order.
enum class TrackID { drums, bass, melody, texture };
template <>
struct RawValueTable<TrackID> {
    static constexpr std::array<std::pair<TrackID, const char*>, 4> cases{{
        {TrackID::drums, "drums"},
        {TrackID::bass, "bass"},
        {TrackID::melody, "melody"},
        {TrackID::texture, "texture"},
    }};
};

// The gateway's text-to-audio models; the raw value is the model name on the wire.
enum class GenerationModel { elevenlabs, stableAudio3 };
template <>
struct RawValueTable<GenerationModel> {
    static constexpr std::array<std::pair<GenerationModel, const char*>, 2> cases{{
        {GenerationModel::elevenlabs, "elevenlabs"},
        {GenerationModel::stableAudio3, "stable-audio-3"},
    }};
};

// How far an edit with the "elevenlabs" model may depart from its source.
enum class ElevenLabsStrength { similar, balanced, radical };
template <>
struct RawValueTable<ElevenLabsStrength> {
    static constexpr std::array<std::pair<ElevenLabsStrength, const char*>, 3> cases{{
        {ElevenLabsStrength::similar, "similar"},
        {ElevenLabsStrength::balanced, "balanced"},
        {ElevenLabsStrength::radical, "radical"},
    }};
};

// Strength of whole-loop variations.
enum class VariationAmount { subtle, strong };
template <>
struct RawValueTable<VariationAmount> {
    static constexpr std::array<std::pair<VariationAmount, const char*>, 2> cases{{
        {VariationAmount::subtle, "subtle"},
        {VariationAmount::strong, "strong"},
    }};
};

// What dragging on a track's waveform edits.
enum class SelectionMode { loop, section };
template <>
struct RawValueTable<SelectionMode> {
    static constexpr std::array<std::pair<SelectionMode, const char*>, 2> cases{{
        {SelectionMode::loop, "loop"},
        {SelectionMode::section, "section"},
    }};
};

// The stems a clip can be separated into.
enum class StemPart { drums, bass, vocals, other };
template <>
struct RawValueTable<StemPart> {
    static constexpr std::array<std::pair<StemPart, const char*>, 4> cases{{
        {StemPart::drums, "drums"},
        {StemPart::bass, "bass"},
        {StemPart::vocals, "vocals"},
        {StemPart::other, "other"},
    }};
};

enum class MusicalScale { major, minor, dorian, mixolydian, pentatonic };
template <>
struct RawValueTable<MusicalScale> {
    static constexpr std::array<std::pair<MusicalScale, const char*>, 5> cases{{
        {MusicalScale::major, "major"},
        {MusicalScale::minor, "minor"},
        {MusicalScale::dorian, "dorian"},
        {MusicalScale::mixolydian, "mixolydian"},
        {MusicalScale::pentatonic, "pentatonic"},
    }};
};

// Enharmonic spellings are distinct keys (C# is not Db): the gateway receives the spelling the user chose.
enum class MusicalKey {
    c,
    cSharp,
    dFlat,
    d,
    dSharp,
    eFlat,
    e,
    f,
    fSharp,
    gFlat,
    g,
    gSharp,
    aFlat,
    a,
    aSharp,
    bFlat,
    b
};
template <>
struct RawValueTable<MusicalKey> {
    static constexpr std::array<std::pair<MusicalKey, const char*>, 17> cases{{
        {MusicalKey::c, "C"},
        {MusicalKey::cSharp, "C#"},
        {MusicalKey::dFlat, "Db"},
        {MusicalKey::d, "D"},
        {MusicalKey::dSharp, "D#"},
        {MusicalKey::eFlat, "Eb"},
        {MusicalKey::e, "E"},
        {MusicalKey::f, "F"},
        {MusicalKey::fSharp, "F#"},
        {MusicalKey::gFlat, "Gb"},
        {MusicalKey::g, "G"},
        {MusicalKey::gSharp, "G#"},
        {MusicalKey::aFlat, "Ab"},
        {MusicalKey::a, "A"},
        {MusicalKey::aSharp, "A#"},
        {MusicalKey::bFlat, "Bb"},
        {MusicalKey::b, "B"},
    }};
};

// The key pickers' label, written with the real sharp and flat signs (U+266F, U+266D).
QString displayName(MusicalKey key);

// The raw value is also the text the genre menus show and the session's genre holds.
enum class CommonGenre {
    ambient,
    blues,
    classical,
    country,
    dance,
    disco,
    drumAndBass,
    edm,
    folk,
    funk,
    hipHop,
    house,
    indie,
    jazz,
    latin,
    metal,
    pop,
    rAndB,
    reggae,
    rock,
    soul,
    techno,
    trap,
    world
};
template <>
struct RawValueTable<CommonGenre> {
    static constexpr std::array<std::pair<CommonGenre, const char*>, 24> cases{{
        {CommonGenre::ambient, "Ambient"},
        {CommonGenre::blues, "Blues"},
        {CommonGenre::classical, "Classical"},
        {CommonGenre::country, "Country"},
        {CommonGenre::dance, "Dance"},
        {CommonGenre::disco, "Disco"},
        {CommonGenre::drumAndBass, "Drum & Bass"},
        {CommonGenre::edm, "EDM"},
        {CommonGenre::folk, "Folk"},
        {CommonGenre::funk, "Funk"},
        {CommonGenre::hipHop, "Hip-Hop"},
        {CommonGenre::house, "House"},
        {CommonGenre::indie, "Indie"},
        {CommonGenre::jazz, "Jazz"},
        {CommonGenre::latin, "Latin"},
        {CommonGenre::metal, "Metal"},
        {CommonGenre::pop, "Pop"},
        {CommonGenre::rAndB, "R&B"},
        {CommonGenre::reggae, "Reggae"},
        {CommonGenre::rock, "Rock"},
        {CommonGenre::soul, "Soul"},
        {CommonGenre::techno, "Techno"},
        {CommonGenre::trap, "Trap"},
        {CommonGenre::world, "World"},
    }};
};

}  // namespace velmo::model
