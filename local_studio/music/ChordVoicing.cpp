#include "ChordVoicing.h"

#include <algorithm>
#include <optional>

#include "music/chords.h"
#include "music/voicing.h"

namespace velmo::local_studio::music {
namespace {

using velmo::music::ChordQuality;

// The engine's quality whose intervals are exactly these, if any.
std::optional<ChordQuality> qualityOf(const std::vector<int>& intervals) {
    for (std::size_t index = 0; index < velmo::music::kChordQualityCount; ++index) {
        const auto quality = static_cast<ChordQuality>(index);
        const auto known = velmo::music::chord_intervals(quality);
        if (known.size() == intervals.size() && std::equal(known.begin(), known.end(), intervals.begin())) {
            return quality;
        }
    }
    return std::nullopt;
}

// The chord an octave lower while its top lies past the fifth of the octave above `octave`'s: inversions
// and spread voicings climb, and a chord whose upper tones sit two octaves up sounds thin and shrill, its
// harmony carried by its lowest note alone.
std::vector<int> inRegister(std::vector<int> notes, int octave) {
    const int highest = 12 * (octave + 2) + 7;
    while (!notes.empty() && notes.back() > highest && notes.front() - 12 >= 12 * (octave - 1)) {
        for (int& note : notes) {
            note -= 12;
        }
    }
    return notes;
}

}  // namespace

std::vector<int> voicedChord(const KeyScale& scale, int degree, int toneCount, int voicing, int octave) {
    std::vector<int> tones;
    for (int tone = 0; tone < toneCount; ++tone) {
        tones.push_back(scale.note(degree + 2 * tone, octave));
    }
    std::vector<int> intervals;
    for (const int tone : tones) {
        intervals.push_back(tone - tones.front());
    }
    const std::optional<ChordQuality> quality = qualityOf(intervals);
    if (!quality) {
        const int inversion = ((voicing % toneCount) + toneCount) % toneCount;
        for (int raised = 0; raised < inversion; ++raised) {
            tones[static_cast<std::size_t>(raised)] += 12;
        }
        std::sort(tones.begin(), tones.end());
        return inRegister(tones, octave);
    }
    // Shell and rootless voicings leave out chord tones; a bar's chord keeps all of them.
    std::vector<velmo::music::VoicingType> choices;
    for (const auto type : velmo::music::available_voicings(*quality)) {
        if (type != velmo::music::VoicingType::Shell && type != velmo::music::VoicingType::Rootless) {
            choices.push_back(type);
        }
    }
    const auto type = choices[static_cast<std::size_t>(
        ((voicing % static_cast<int>(choices.size())) + static_cast<int>(choices.size())) %
        static_cast<int>(choices.size()))];
    const velmo::music::Chord chord{velmo::music::note_name_from(static_cast<unsigned>(tones.front())),
                                    *quality};
    const auto notes =
        velmo::music::apply_voicing(chord, type, static_cast<std::int8_t>(tones.front() / 12 - 1));
    std::vector<int> voiced(notes.begin(), notes.end());
    std::sort(voiced.begin(), voiced.end());
    return inRegister(voiced, octave);
}

}  // namespace velmo::local_studio::music
