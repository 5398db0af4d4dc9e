#include "PromptWords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>

namespace velmo::local_studio::music {
namespace {

// One word and what it asks for. A stem ending in '*' matches every word it begins ("percussive",
// "atmospheric"); any other stem matches itself and its plural.
struct WordMeaning {
    std::string_view stem;
    std::optional<Family> family;
    std::optional<KeysSound> keys;
    std::optional<LineSound> line;
    int brightness = 0;
    int drive = 0;
};

constexpr WordMeaning instrument(std::string_view stem, Family family, std::optional<KeysSound> keys = {},
                                 std::optional<LineSound> line = {}) {
    return {stem, family, keys, line, 0, 0};
}

constexpr WordMeaning tone(std::string_view stem, int brightness, int drive) {
    return {stem, std::nullopt, std::nullopt, std::nullopt, brightness, drive};
}

constexpr std::array<WordMeaning, 40> kWords{{
    instrument("drum", Family::drums),
    instrument("beat", Family::drums),
    instrument("kick", Family::drums),
    instrument("snare", Family::drums),
    instrument("hat", Family::drums),
    instrument("percuss*", Family::drums),
    instrument("bass", Family::bass),
    instrument("bassline", Family::bass),
    instrument("sub", Family::bass),
    instrument("808", Family::bass),
    instrument("piano", Family::chords, KeysSound::piano),
    instrument("key", Family::chords, KeysSound::piano),
    instrument("rhodes", Family::chords, KeysSound::piano),
    instrument("chord", Family::chords, KeysSound::piano),
    instrument("pad", Family::chords, KeysSound::pad),
    instrument("organ", Family::chords, KeysSound::organ),
    instrument("lead", Family::melody, {}, LineSound::lead),
    instrument("melod*", Family::melody, {}, LineSound::lead),
    instrument("arp*", Family::melody, {}, LineSound::arp),
    instrument("pluck*", Family::melody, {}, LineSound::pluck),
    instrument("vocal", Family::melody, {}, LineSound::vocal),
    instrument("voice", Family::melody, {}, LineSound::vocal),
    instrument("vox", Family::melody, {}, LineSound::vocal),
    instrument("choir", Family::melody, {}, LineSound::vocal),
    instrument("textur*", Family::texture),
    instrument("ambien*", Family::texture),
    instrument("atmosph*", Family::texture),
    instrument("drone", Family::texture),
    instrument("noise", Family::texture),
    instrument("fx", Family::texture),
    tone("bright*", 1, 0),
    tone("airy", 1, 0),
    tone("dark*", -1, 0),
    tone("warm*", -1, 0),
    tone("mellow", -1, 0),
    tone("drive*", 0, 1),
    tone("distort*", 0, 1),
    tone("gritty", 0, 1),
    tone("clean*", 0, -1),
    tone("soft*", 0, -1),
}};

bool matches(std::string_view stem, std::string_view word) {
    if (stem.ends_with('*')) {
        return word.starts_with(stem.substr(0, stem.size() - 1));
    }
    return word == stem || (word.size() == stem.size() + 1 && word.starts_with(stem) && word.back() == 's') ||
           (word.size() == stem.size() + 2 && word.starts_with(stem) && word.ends_with("es"));
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

PromptWords readPrompt(const std::string& prompt) {
    PromptWords read;
    std::optional<KeysSound> keys;
    std::optional<LineSound> line;
    for (const std::string& word : wordsOf(prompt)) {
        for (const WordMeaning& meaning : kWords) {
            if (!matches(meaning.stem, word)) {
                continue;
            }
            if (meaning.family && std::find(read.families.begin(), read.families.end(), *meaning.family) ==
                                      read.families.end()) {
                read.families.push_back(*meaning.family);
            }
            keys = keys ? keys : meaning.keys;
            line = line ? line : meaning.line;
            read.brightness = std::clamp(read.brightness + meaning.brightness, -1, 1);
            read.drive = std::clamp(read.drive + meaning.drive, -1, 1);
        }
    }
    read.namesInstrument = !read.families.empty();
    if (read.families.empty()) {
        read.families.push_back(Family::chords);
    }
    std::sort(read.families.begin(), read.families.end());
    read.keys = keys.value_or(KeysSound::bed);
    read.line = line.value_or(LineSound::lead);
    return read;
}

}  // namespace velmo::local_studio::music
