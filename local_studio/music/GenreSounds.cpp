/*
 * Settles which bass, drum kit or keys sound a part plays, in falling order: what the prompt's
 * words hold, then the row for the plan's genre, then a fixed fallback. One lookup reads the
 * constant tables, so the functions keep no state and can be called in any order. Bass and kit
 * count as open when the words hold no value, the keys when they hold bed, so the keys need checks
 * of their own. The kit is a starting point: renderDrums adds the plan's sound choice to it and
 * may land on another.
 */
#include "GenreSounds.h"

#include <array>
#include <optional>
#include <string_view>

namespace velmo::local_studio::music {
namespace {

// One row of a table. It stays a plain aggregate so that the tables can be written as nested
// braces and built at compile time.
template <typename Sound>
struct GenreSound {
    std::string_view genre;  // lower case, as the plan holds it
    Sound sound;
};

// Walks the table from the top and returns the first row whose genre equals the plan's, so a
// second row for the same genre would never be reached. The match is exact: "deep house" does not
// find "house". No match gives an empty result rather than a default, because each caller has its
// own fallback. The sound type and row count are deduced from the table.
template <typename Sound, std::size_t count>
std::optional<Sound> soundOfGenre(const std::array<GenreSound<Sound>, count>& table, const Plan& plan) {
    for (const auto& entry : table) {
        if (plan.genre == entry.genre) {
            return entry.sound;
        }
    }
    return std::nullopt;
}

// The row count is written out and has to follow the rows: too small does not compile, too large
// silently adds blank rows at the end. "house" has a kit below but no row here, so it plays the
// fallback bass.
constexpr std::array<GenreSound<BassSound>, 12> kBassOfGenre{{{"hip-hop", BassSound::sub},
                                                              {"trap", BassSound::sub},
                                                              {"r&b", BassSound::sub},
                                                              {"ambient", BassSound::sub},
                                                              {"drum & bass", BassSound::reese},
                                                              {"jazz", BassSound::walking},
                                                              {"funk", BassSound::slap},
                                                              {"disco", BassSound::slap},
                                                              {"soul", BassSound::finger},
                                                              {"rock", BassSound::finger},
                                                              {"pop", BassSound::pluck},
                                                              {"techno", BassSound::acid}}};

// Two spellings, "lo-fi" and "lofi", lead to the same kit, since the lookup does not normalise the
// genre.
constexpr std::array<GenreSound<DrumKit>, 14> kKitOfGenre{{{"hip-hop", DrumKit::electronic808},
                                                           {"trap", DrumKit::electronic808},
                                                           {"r&b", DrumKit::electronic808},
                                                           {"house", DrumKit::electronic909},
                                                           {"techno", DrumKit::electronic909},
                                                           {"dance", DrumKit::electronic909},
                                                           {"edm", DrumKit::electronic909},
                                                           {"disco", DrumKit::acoustic},
                                                           {"rock", DrumKit::acoustic},
                                                           {"jazz", DrumKit::acoustic},
                                                           {"funk", DrumKit::acoustic},
                                                           {"soul", DrumKit::acoustic},
                                                           {"lo-fi", DrumKit::lofi},
                                                           {"lofi", DrumKit::lofi}}};

// Read only when the words leave the keys at bed. A prompt that says guitar goes to the next table
// instead, even for a genre listed here.
constexpr std::array<GenreSound<KeysSound>, 8> kKeysOfGenre{{{"jazz", KeysSound::electricPiano},
                                                             {"soul", KeysSound::electricPiano},
                                                             {"r&b", KeysSound::electricPiano},
                                                             {"lo-fi", KeysSound::electricPiano},
                                                             {"gospel", KeysSound::organ},
                                                             {"classical", KeysSound::piano},
                                                             {"cinematic", KeysSound::strings},
                                                             {"ambient", KeysSound::pad}}};

// The guitar a genre plays when the prompt says only "guitar".
constexpr std::array<GenreSound<KeysSound>, 12> kGuitarOfGenre{{{"bossa nova", KeysSound::nylonGuitar},
                                                                {"latin", KeysSound::nylonGuitar},
                                                                {"flamenco", KeysSound::nylonGuitar},
                                                                {"classical", KeysSound::nylonGuitar},
                                                                {"rock", KeysSound::electricGuitar},
                                                                {"metal", KeysSound::electricGuitar},
                                                                {"punk", KeysSound::electricGuitar},
                                                                {"blues", KeysSound::electricGuitar},
                                                                {"indie", KeysSound::cleanGuitar},
                                                                {"funk", KeysSound::cleanGuitar},
                                                                {"disco", KeysSound::cleanGuitar},
                                                                {"soul", KeysSound::cleanGuitar}}};

}  // namespace

BassSound bassSoundOf(const Plan& plan, const PromptWords& words) {
    // Asks whether a sound is present, not which one, so the first enumerator counts as named too.
    if (words.bass) {
        return *words.bass;
    }
    // Genres without a bass of their own take the short square stab, the most neutral of the sounds.
    return soundOfGenre(kBassOfGenre, plan).value_or(BassSound::stab);
}

DrumKit drumKitOf(const Plan& plan, const PromptWords& words) {
    if (words.kit) {
        return *words.kit;
    }
    // A genre without a row shares its kit with house and techno: "reggae" falls through to
    // electronic909.
    return soundOfGenre(kKitOfGenre, plan).value_or(DrumKit::electronic909);
}

KeysSound keysSoundOf(const Plan& plan, const PromptWords& words) {
    // Guitar stands for a family and must be resolved to a particular instrument before the check
    // below, which would otherwise return it as it is. With "jazz" there is no guitar row, so the
    // result is steelGuitar, not the electricPiano of the keys table.
    if (words.keys == KeysSound::guitar) {
        return soundOfGenre(kGuitarOfGenre, plan).value_or(KeysSound::steelGuitar);
    }
    // Anything but bed was named by the prompt and wins over the genre. Bed itself means open, so
    // with "jazz" it becomes electricPiano.
    if (words.keys != KeysSound::bed) {
        return words.keys;
    }
    // Bed comes back only for a genre without a row, such as "rock".
    return soundOfGenre(kKeysOfGenre, plan).value_or(KeysSound::bed);
}

}  // namespace velmo::local_studio::music
