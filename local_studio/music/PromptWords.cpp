/*
 * Turns a free-text prompt into the instruments and sounds it asks for. The text is cut into
 * lower-case words, each word is held against the whole vocabulary table, and the meanings that
 * match are merged into one result. Conflicts are settled only after the last word, because
 * whether "808", "pluck" or "ambient" names an instrument depends on what else was said, before or
 * after it. A prompt that names no instrument falls back to chords. The tables are constant, so
 * nothing carries over from one prompt to the next.
 */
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
    // An empty optional means the word has no say in that choice and leaves it to the others. The
    // helpers below and the longer table rows fill these fields by position, so a new field
    // belongs at the end or in all of them.
    std::optional<Family> family;
    std::optional<KeysSound> keys;
    std::optional<LineSound> line;
    std::optional<BassSound> bass;
    std::optional<DrumKit> kit;
    int brightness = 0;
    int drive = 0;
    bool air = false;
    bool grains = false;
    bool worn = false;
};

constexpr WordMeaning instrument(std::string_view stem, Family family, std::optional<KeysSound> keys = {},
                                 std::optional<LineSound> line = {}) {
    return {stem, family, keys, line, std::nullopt, std::nullopt, 0, 0};
}

// Without a family a word colours the sound but names no instrument: "dark" alone still ends in
// the chords fallback, and "dark drums" plays drums only.
constexpr WordMeaning tone(std::string_view stem, int brightness, int drive) {
    return {stem, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, brightness, drive};
}

// A word that chooses a sound of an instrument without naming the instrument itself.
constexpr WordMeaning bassSound(std::string_view stem, BassSound bass) {
    return {stem, std::nullopt, std::nullopt, std::nullopt, bass, std::nullopt, 0, 0};
}
constexpr WordMeaning kit(std::string_view stem, DrumKit kit) {
    return {stem, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kit, 0, 0};
}
constexpr WordMeaning keysSound(std::string_view stem, KeysSound keys) {
    return {stem, std::nullopt, keys, std::nullopt, std::nullopt, std::nullopt, 0, 0};
}
// A word of the surface the sound lies on: air above it, grains within it, wear under it.
constexpr WordMeaning surface(std::string_view stem, bool air, bool grains, bool worn,
                              std::optional<Family> family = {}, int brightness = 0) {
    return {stem,       family, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            brightness, 0,      air,          grains,       worn};
}

// "808" names the bass of trap and hip-hop, and the drum machine when the prompt names drums too.
constexpr std::string_view k808 = "808";
// These shared stems are compared with the table's own spelling, star included, when conflicts are
// settled, so the table uses the constants rather than a second literal.
constexpr std::string_view kPluck = "pluck*";
// "ambient" names a texture only when nothing else is named: "felt piano, ambient" is a piano.
constexpr std::string_view kAmbient = "ambien*";
// The words naming a piano or a guitar as such, whose sound the words beside them refine (KeysRefinement).
constexpr std::string_view kPiano = "piano";
constexpr std::string_view kGuitar = "guitar";

// A word that makes a plain piano or guitar a particular one: "electric guitar", "upright piano".
struct KeysRefinement {
    // An empty entry means the word says nothing about that instrument: "acoustic piano" stays a
    // plain piano, while "acoustic guitar" gets steel strings.
    std::string_view stem;
    std::optional<KeysSound> ofPiano;
    std::optional<KeysSound> ofGuitar;
};
// Order is priority, since the first entry that applies wins: "bright electric piano" is electric
// because that row comes before the bright one.
constexpr std::array<KeysRefinement, 7> kRefinements{{
    {"electric", KeysSound::electricPiano, KeysSound::electricGuitar},
    {"clean*", std::nullopt, KeysSound::cleanGuitar},
    {"acoustic", std::nullopt, KeysSound::steelGuitar},
    {"upright", KeysSound::uprightPiano, std::nullopt},
    {"felt", KeysSound::feltPiano, std::nullopt},
    {"bright*", KeysSound::brightPiano, std::nullopt},
    {"grand", KeysSound::piano, std::nullopt},
}};

// Stems must be lower case and purely letters or digits, as the prompt's words are, or they can
// never match. Some words here also stand in the refinements above and do both jobs: "clean"
// lowers the drive and also picks the clean guitar.
constexpr auto kWords = std::to_array<WordMeaning>({
    instrument("drum", Family::drums),
    instrument("beat", Family::drums),
    instrument("kick", Family::drums),
    instrument("snare", Family::drums),
    instrument("hat", Family::drums),
    instrument("percuss*", Family::drums),
    instrument("kit", Family::drums),
    instrument("bass", Family::bass),
    instrument("bassline", Family::bass),
    {"sub", Family::bass, std::nullopt, std::nullopt, BassSound::sub, std::nullopt, 0, 0},
    {k808, Family::bass, std::nullopt, std::nullopt, BassSound::sub, DrumKit::electronic808, 0, 0},
    instrument(kPiano, Family::chords, KeysSound::piano),
    instrument(kGuitar, Family::chords, KeysSound::guitar),
    instrument("nylon", Family::chords, KeysSound::nylonGuitar),
    instrument("steel", Family::chords, KeysSound::steelGuitar),
    instrument("muted", Family::chords, KeysSound::mutedGuitar),
    instrument("harp", Family::chords, KeysSound::harp),
    instrument("pizz*", Family::chords, KeysSound::pizzicato),
    instrument("marimba", Family::chords, KeysSound::marimba),
    instrument("xylophone", Family::chords, KeysSound::marimba),
    instrument("vibraphone", Family::chords, KeysSound::vibraphone),
    instrument("vibe", Family::chords, KeysSound::vibraphone),
    instrument("bell", Family::chords, KeysSound::bells),
    instrument("glockenspiel", Family::chords, KeysSound::bells),
    instrument("celesta", Family::chords, KeysSound::bells),
    instrument("kalimba", Family::chords, KeysSound::kalimba),
    instrument("mbira", Family::chords, KeysSound::kalimba),
    keysSound("felt", KeysSound::feltPiano),
    instrument("key", Family::chords, KeysSound::piano),
    instrument("rhodes", Family::chords, KeysSound::electricPiano),
    instrument("wurli*", Family::chords, KeysSound::electricPiano),
    instrument("ep", Family::chords, KeysSound::electricPiano),
    instrument("chord", Family::chords),
    instrument("pad", Family::chords, KeysSound::pad),
    instrument("organ", Family::chords, KeysSound::organ),
    instrument("string", Family::chords, KeysSound::strings),
    instrument("orchestr*", Family::chords, KeysSound::strings),
    instrument("violin", Family::chords, KeysSound::strings),
    instrument("cello", Family::chords, KeysSound::strings),
    instrument("lead", Family::melody, {}, LineSound::lead),
    instrument("melod*", Family::melody, {}, LineSound::lead),
    instrument("arp*", Family::melody, {}, LineSound::arp),
    {kPluck, Family::melody, std::nullopt, LineSound::pluck, BassSound::pluck, std::nullopt, 0, 0},
    instrument("vocal", Family::melody, {}, LineSound::vocal),
    instrument("voice", Family::melody, {}, LineSound::vocal),
    instrument("vox", Family::melody, {}, LineSound::vocal),
    instrument("flute", Family::melody, {}, LineSound::flute),
    instrument("pan", Family::melody, {}, LineSound::flute),
    instrument("whistl*", Family::melody, {}, LineSound::whistle),
    instrument("ocarina", Family::melody, {}, LineSound::whistle),
    instrument("saw", Family::melody, {}, LineSound::sawLead),
    instrument("supersaw", Family::melody, {}, LineSound::sawLead),
    instrument("brass", Family::melody, {}, LineSound::brass),
    instrument("trumpet", Family::melody, {}, LineSound::brass),
    instrument("horn", Family::melody, {}, LineSound::brass),
    instrument("trombone", Family::melody, {}, LineSound::brass),
    instrument("sax*", Family::melody, {}, LineSound::sax),
    instrument("clarinet", Family::melody, {}, LineSound::sax),
    instrument("choir", Family::melody, {}, LineSound::vocal),
    instrument("textur*", Family::texture),
    instrument(kAmbient, Family::texture),
    surface("granular", false, true, false, Family::texture),
    surface("grain*", false, true, false, Family::texture),
    surface("shimmer*", true, false, false),
    surface("air", true, false, false),
    surface("airy", true, false, false, std::nullopt, 1),
    surface("glass*", true, false, false, std::nullopt, 1),
    surface("crystal*", true, false, false, std::nullopt, 1),
    surface("crackl*", false, false, true),
    surface("tape", false, false, true),
    surface("worn", false, false, true),
    instrument("atmosph*", Family::texture),
    instrument("drone", Family::texture),
    instrument("noise", Family::texture),
    instrument("fx", Family::texture),
    bassSound("deep", BassSound::sub),
    bassSound("rolling", BassSound::sub),
    bassSound("slap*", BassSound::slap),
    bassSound("funk*", BassSound::slap),
    bassSound("popp*", BassSound::slap),
    bassSound("finger*", BassSound::finger),
    bassSound("picked", BassSound::finger),
    bassSound("acid", BassSound::acid),
    bassSound("303", BassSound::acid),
    bassSound("squelch*", BassSound::acid),
    bassSound("walk*", BassSound::walking),
    bassSound("upright", BassSound::walking),
    bassSound("reese", BassSound::reese),
    bassSound("stab*", BassSound::stab),
    kit("909", DrumKit::electronic909),
    kit("electronic", DrumKit::electronic909),
    kit("machine", DrumKit::electronic909),
    kit("acoustic", DrumKit::acoustic),
    kit("live", DrumKit::acoustic),
    kit("brush*", DrumKit::acoustic),
    {"lofi", std::nullopt, std::nullopt, std::nullopt, std::nullopt, DrumKit::lofi, 0, 0, false, false, true},
    {"dusty", std::nullopt, std::nullopt, std::nullopt, std::nullopt, DrumKit::lofi, 0, 0, false, false,
     true},
    {"vinyl", std::nullopt, std::nullopt, std::nullopt, std::nullopt, DrumKit::lofi, 0, 0, false, false,
     true},
    tone("bright*", 1, 0),
    tone("crisp*", 1, 0),
    tone("dark*", -1, 0),
    tone("warm*", -1, 0),
    tone("mellow", -1, 0),
    tone("drive*", 0, 1),
    tone("distort*", 0, 1),
    tone("gritty", 0, 1),
    tone("clean*", 0, -1),
    tone("soft*", -1, -1),
});

// Takes the table's stem, not the word from the prompt, which is why the star is part of the
// comparison: "melody" and "melodic" both arrive here as the same stem.
bool isGenericLine(std::string_view stem) {
    return stem == "lead" || stem == "melod*";
}

// Case matters here, so the word must already be in lower case. A starred stem also matches the
// bare beginning: "arp*" takes "arp" as well as "arpeggio".
bool matches(std::string_view stem, std::string_view word) {
    if (stem.ends_with('*')) {
        return word.starts_with(stem.substr(0, stem.size() - 1));
    }
    // The length checks hold the ending to exactly "s" or "es": "bass" takes "basses" but not
    // "bassline", which has an entry of its own.
    return word == stem || (word.size() == stem.size() + 1 && word.starts_with(stem) && word.back() == 's') ||
           (word.size() == stem.size() + 2 && word.starts_with(stem) && word.ends_with("es"));
}

// Anything but a letter or digit ends a word, so "R&B" gives "r" and "b", while "808s" stays
// whole. Repeated separators add no empty words.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            // The cast to unsigned char is needed because a negative char is undefined behaviour
            // for the character functions.
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has unspecified contents, so it is cleared before the next word
            // is collected.
            word.clear();
        }
    }
    // The last word has no separator after it to push it out.
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

// Each kind of choice merges by its own rule: the first word wins for keys, bass and kit, a line
// word can replace a generic one, brightness and drive add up, and the surface flags stay set once
// raised.
PromptWords readPrompt(const std::string& prompt) {
    PromptWords read;
    // Kept as an optional until the end, because the steps after the loop must tell "no keys word"
    // from a chosen sound.
    std::optional<KeysSound> keys;
    // The line a word named, and whether one did: "lead" and "melody" give way to an instrument word.
    LineSound line = LineSound::lead;
    bool lineNamed = false;
    // Which words named the bass and the line: "808" and "pluck" name them only when nothing else does.
    bool bassByOtherWord = false;
    bool lineByOtherWord = false;
    bool textureByOtherWord = false;
    bool lineByGenericWord = false;
    // Views the table's static text, so it outlives the loop. It stays empty when no word named
    // the keys, and then no refinement applies.
    std::string_view keysStem;  // the word that named the keys
    const std::vector<std::string> words = wordsOf(prompt);
    for (std::size_t index = 0; index < words.size(); ++index) {
        // "lo-fi" arrives as two words.
        const std::string word = words[index] == "lo" && index + 1 < words.size() && words[index + 1] == "fi"
                                     ? "lofi"
                                     : words[index];
        // The scan does not stop at a match, so a word may take its meaning from several entries.
        // After "lo" has been read as "lofi", the "fi" is still looked up by itself and matches
        // nothing.
        for (const WordMeaning& meaning : kWords) {
            if (!matches(meaning.stem, word)) {
                continue;
            }
            // Each family is listed once however often it is named, so the list's size below
            // counts different instruments.
            if (meaning.family && std::find(read.families.begin(), read.families.end(), *meaning.family) ==
                                      read.families.end()) {
                read.families.push_back(*meaning.family);
            }
            // Only words that name the bass count here. In "deep 808 drums" the word "deep" picks
            // a bass sound but carries no family, so the bass is still dropped later.
            bassByOtherWord |= meaning.family == Family::bass && meaning.stem != k808;
            lineByOtherWord |= meaning.family == Family::melody && meaning.stem != kPluck;
            textureByOtherWord |= meaning.family == Family::texture && meaning.stem != kAmbient;
            // The sound and its stem are set together so that refinements apply to the word that
            // won. In "felt piano" the felt comes first and stays; in "piano, felt" the piano wins
            // and is refined to felt afterwards.
            if (!keys && meaning.keys) {
                keys = meaning.keys;
                keysStem = meaning.stem;
            }
            // "lead" and "melody" name a line; an instrument word beside them says what plays it.
            if (meaning.line && (!lineNamed || lineByGenericWord)) {
                lineByGenericWord = isGenericLine(meaning.stem);
                lineNamed = true;
                line = *meaning.line;
            }
            read.bass = read.bass ? read.bass : meaning.bass;
            read.kit = read.kit ? read.kit : meaning.kit;
            // Clamping at each word rather than at the end makes order count: "bright crisp dark"
            // goes 1, 1, 0, though the plain sum would be 1.
            read.brightness = std::clamp(read.brightness + meaning.brightness, -1, 1);
            read.drive = std::clamp(read.drive + meaning.drive, -1, 1);
            read.air |= meaning.air;
            read.grains |= meaning.grains;
            read.worn |= meaning.worn;
        }
    }
    // Searches the whole prompt, so a refining word need not stand next to the instrument or come
    // before it.
    const auto said = [&words](std::string_view stem) {
        return std::any_of(words.begin(), words.end(),
                           [stem](const std::string& word) { return matches(stem, word); });
    };
    for (const KeysRefinement& refinement : kRefinements) {
        const std::optional<KeysSound> refined = keysStem == kPiano    ? refinement.ofPiano
                                                 : keysStem == kGuitar ? refinement.ofGuitar
                                                                       : std::nullopt;
        // An instrument the row does not cover moves on to the next row: "acoustic bright piano"
        // passes over acoustic and ends as the bright piano.
        if (refined && said(refinement.stem)) {
            keys = refined;
            break;
        }
    }
    // "electric" on its own is the electric piano.
    if (!keys && said("electric")) {
        keys = KeysSound::electricPiano;
    }
    const auto named = [&read](Family family) {
        return std::find(read.families.begin(), read.families.end(), family) != read.families.end();
    };
    const auto drop = [&read](Family family) { std::erase(read.families, family); };
    // "808 drums" asks for the machine's kit, "pluck bass" for the bass's pluck: no second instrument.
    if (named(Family::drums) && named(Family::bass) && !bassByOtherWord) {
        drop(Family::bass);
    }
    // Runs after the 808 rule on purpose: in "808 drums, pluck" the bass is already gone, so the
    // pluck stays as a melody. The other way round, both would be dropped and only drums left.
    // With the melody gone, its line returns to the default.
    if (named(Family::bass) && named(Family::melody) && !lineByOtherWord) {
        drop(Family::melody);
        line = LineSound::lead;
    }
    // Comes after the other drops so that the size counts only the instruments that remain.
    // "ambient" alone keeps its texture, and so does "ambient drone", where another word names it.
    if (named(Family::texture) && !textureByOtherWord && read.families.size() > 1) {
        drop(Family::texture);
    }
    // Must be read before the fallback below, after which the list is never empty.
    read.namesInstrument = !read.families.empty();
    if (read.families.empty()) {
        read.families.push_back(Family::chords);
    }
    // Puts the families in the enum's order, so "piano and drums" and "drums and piano" give the
    // same list.
    std::sort(read.families.begin(), read.families.end());
    read.keys = keys.value_or(KeysSound::bed);
    read.line = line;
    return read;
}

}  // namespace velmo::local_studio::music
