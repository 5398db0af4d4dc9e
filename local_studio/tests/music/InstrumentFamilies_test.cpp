#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioMeasures.h"
#include "ClipMaking.h"
#include "ListeningPlots.h"
#include "support/debug_wav.h"
#include "support/signals.h"

// Each instrument family a prompt can name, measured on the rendered clip by what a listener hears of that
// instrument. The thresholds come from the instruments themselves:
//   - a plucked or struck note decays from its attack: a guitar string or a piano note (T60 of a few seconds
//     at most in the middle register, its upper partials far sooner) has fallen at least 4 dB 200 ms after
//     the strike; damped ones (muted guitar, pizzicato, marimba) 12 dB or more;
//   - a pad, choir or bowed string holds its level: no more than 2 dB lost 200 ms into a note;
//   - a bass plays its fundamentals under about 150 Hz (nine in ten of its sixteenths under 165 Hz, E3), and
//     keeps there as much of its energy as its tone allows: a sine-like sub or 808 nine tenths, a round
//     finger, walking or detuned bass half, a bright slap, pluck or acid tone a third;
//   - hi-hats and cymbals are heard: their band above 5 kHz reaches within 30 dB of the loudest hit in a
//     typical beat and within 40 dB in every beat (a mix puts them 10–25 dB under the kick);
//   - a backbeat is louder in the snare's band (1–5 kHz) on beats 2 and 4 than on 1 and 3 by 6 dB or more;
//   - vinyl, tape and dust leave a noise floor under the music: no 50 ms window falls more than 60 dB under
//     the clip's peak (a record's surface noise lies 50–60 dB down, digital silence 120);
//   - air and shimmer put at least 3 % of the energy above 4 kHz (air 15 dB under the body);
//   - grains are heard as grains when the level dips between them: 6 dB or more within every 200 ms.
// Every failed case keeps its audio, a spectrogram and an envelope plot in "test-output/" (all of them with
// VELMO_WRITE_LISTENING=1), and the measured tables are written to families-*.csv.

namespace velmo::local_studio::music {
namespace {

constexpr double kBpm = 100.0;
constexpr double kBeatSeconds = 60.0 / kBpm;

enum class Property { strikeDecay, sustained, lowRegister, hatAir, backbeat, noiseFloor, air, grains };

struct FamilyCase {
    const char* family;  // names the plots
    const char* prompt;
    const char* genre;
    Property property;
    double threshold;
};

struct KeyCase {
    std::uint32_t seed;
    const char* key;
    const char* scale;
};

constexpr KeyCase kKeys[] = {{3, "C", "minor"}, {11, "F#", "major"}, {29, "A", "dorian"}};

Rendered composed(const char* prompt, const char* genre, const KeyCase& key, std::int64_t bars = 2) {
    ClipRequest request;
    request.prompt = prompt;
    request.genre = genre;
    request.key = key.key;
    request.scale = key.scale;
    request.bars = bars;
    request.bpm = kBpm;
    request.seed = key.seed;
    RenderOutcome outcome = compose(request);
    EXPECT_TRUE(outcome.ok()) << outcome.error;
    return outcome.ok() ? std::move(*outcome.clip) : Rendered{};
}

std::size_t framesOf(double seconds) {
    return static_cast<std::size_t>(seconds * kSampleRate);
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return std::nan("");
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// How far the level falls from a note's attack (the loudest 5 ms of its first 30 ms) to 200 ms after it.
double fallAfter(const std::vector<float>& mono, std::size_t start) {
    double attack = -120.0;
    for (std::size_t at = start; at < start + framesOf(0.03); at += framesOf(0.005)) {
        attack = std::max(attack, measure::levelDb(mono, at, framesOf(0.005)));
    }
    return attack - measure::levelDb(mono, start + framesOf(0.2), framesOf(0.02));
}

// How far the level falls from 100 ms to 200 ms after a note's start, over 40 ms (a vibraphone's tremolo, a
// chord's beating average out): a free note is still dying away, a held one has settled.
double lateFallAfter(const std::vector<float>& mono, std::size_t start) {
    return measure::levelDb(mono, start + framesOf(0.08), framesOf(0.04)) -
           measure::levelDb(mono, start + framesOf(0.18), framesOf(0.04));
}

// The sixteenths where a note is struck: the level of the 40 ms after the step stands 3 dB or more above the
// 20 ms before it (a strum's notes arrive over a few tens of milliseconds).
std::vector<std::size_t> strikesOf(const std::vector<float>& mono) {
    std::vector<std::size_t> strikes;
    const double step = kBeatSeconds / 4.0;
    for (std::size_t index = 1; framesOf(static_cast<double>(index + 1) * step) <= mono.size(); ++index) {
        const std::size_t at = framesOf(static_cast<double>(index) * step);
        if (measure::levelDb(mono, at, framesOf(0.04)) >=
            measure::levelDb(mono, at - framesOf(0.02), framesOf(0.02)) + 3.0) {
            strikes.push_back(at);
        }
    }
    return strikes;
}

// The median fall of every strike that rings 220 ms before the next one, and whether its note was still
// falling (at least 1 dB from 100 to 200 ms, as any T60 under six seconds makes it); none when fewer than
// two strikes ring that long.
double strikeFallDb(const std::vector<float>& mono, bool* stillFalling) {
    const std::vector<std::size_t> strikes = strikesOf(mono);
    std::vector<double> falls, late;
    for (std::size_t index = 0; index < strikes.size(); ++index) {
        const std::size_t next = index + 1 < strikes.size() ? strikes[index + 1] : mono.size();
        if (next > strikes[index] + framesOf(0.22)) {
            falls.push_back(fallAfter(mono, strikes[index]));
            late.push_back(lateFallAfter(mono, strikes[index]));
        }
    }
    *stillFalling = late.size() >= 2 && median(late) >= 1.0;
    return falls.size() >= 2 ? median(falls) : std::nan("");
}

// The median fall from 50 to 250 ms into each beat: a held note's, wherever it starts, once its attack is
// over.
double heldFallDb(const std::vector<float>& mono) {
    std::vector<double> falls;
    for (std::size_t beat = 0; (beat + 1) * framesOf(kBeatSeconds) <= mono.size(); ++beat) {
        const std::size_t start = beat * framesOf(kBeatSeconds);
        falls.push_back(measure::levelDb(mono, start + framesOf(0.05), framesOf(0.02)) -
                        measure::levelDb(mono, start + framesOf(0.25), framesOf(0.02)));
    }
    return median(falls);
}

// The fundamental nine in ten of the sixteenths that hold a clear pitch lie under, read below 400 Hz at an
// eighth of the rate (which still holds 2.7 kHz) after each step's first 10 ms.
double highFundamentalHz(const std::vector<float>& mono) {
    const std::vector<float> low = measure::lowPassed(mono, 400.0, kSampleRate);
    std::vector<float> reduced;
    for (std::size_t i = 0; i < low.size(); i += 8) {
        reduced.push_back(low[i]);
    }
    const double rate = kSampleRate / 8.0;
    std::vector<double> pitches =
        measure::stepPitches(reduced, rate, static_cast<std::size_t>(kBeatSeconds / 4.0 * rate),
                             static_cast<std::size_t>(0.01 * rate), 30.0, 400.0);
    if (pitches.size() < 8) {
        return std::nan("");
    }
    std::sort(pitches.begin(), pitches.end());
    return pitches[pitches.size() * 9 / 10];
}

double powerDb(double power) {
    return 10.0 * std::log10(std::max(power, 1e-14));
}

// The typical (median) beat's strongest hat: the band above 5 kHz in the 23 ms after each sixteenth, against
// the loudest 23 ms of the whole band anywhere in the clip; none when any beat lies 40 dB or more under it.
double hatAirDb(const std::vector<float>& mono) {
    constexpr std::size_t kWindow = 1024;
    const std::size_t step = framesOf(kBeatSeconds / 4.0);
    double loudest = -140.0;
    for (std::size_t from = 0; from + kWindow <= mono.size(); from += kWindow / 4) {
        loudest =
            std::max(loudest, powerDb(measure::bandPower(mono, from, kWindow, 0.0, 22050.0, kSampleRate)));
    }
    std::vector<double> beats;
    for (std::size_t beat = 0; (beat + 1) * 4 * step <= mono.size(); ++beat) {
        double strongest = -140.0;
        for (std::size_t sixteenth = 0; sixteenth < 4; ++sixteenth) {
            strongest =
                std::max(strongest, powerDb(measure::bandPower(mono, (4 * beat + sixteenth) * step, kWindow,
                                                               5000.0, 22050.0, kSampleRate)));
        }
        beats.push_back(strongest - loudest);
    }
    const double typical = median(beats);
    return *std::min_element(beats.begin(), beats.end()) >= -40.0 ? typical : std::nan("");
}

// The band of the snare's wires and a clap's hands (1–5 kHz, above a kick's body and below the hats' sizzle)
// in the 93 ms from beats 2 and 4 against beats 1 and 3, in dB.
double backbeatDb(const std::vector<float>& mono) {
    constexpr std::size_t kWindow = 4096;
    double backbeat = 0.0, downbeat = 0.0;
    for (std::size_t beat = 0; (beat + 1) * framesOf(kBeatSeconds) <= mono.size(); ++beat) {
        const double power =
            measure::bandPower(mono, beat * framesOf(kBeatSeconds), kWindow, 1000.0, 5000.0, kSampleRate);
        (beat % 2 == 1 ? backbeat : downbeat) += power;
    }
    return powerDb(backbeat) - powerDb(downbeat);
}

// The quietest 50 ms window under the clip's loudest one, in dB (negative).
double quietestWindowDb(const std::vector<float>& mono) {
    double quietest = 0.0, loudest = -120.0;
    for (std::size_t from = 0; from + framesOf(0.05) <= mono.size(); from += framesOf(0.05)) {
        const double level = measure::levelDb(mono, from, framesOf(0.05));
        quietest = std::min(quietest == 0.0 ? level : quietest, level);
        loudest = std::max(loudest, level);
    }
    return quietest - loudest;
}

// The median over 200 ms windows of how far the 10 ms level moves within each (max − min, dB), on the band
// above 1 kHz where grains are heard apart from the notes under them.
double grainDipDb(const std::vector<float>& mono) {
    std::vector<float> high(mono.size(), 0.0f);
    const std::vector<float> low = measure::lowPassed(mono, 1000.0, kSampleRate);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        high[i] = mono[i] - low[i];
    }
    std::vector<double> ranges;
    const std::size_t window = framesOf(0.2), hop = framesOf(0.01);
    for (std::size_t from = 0; from + window <= high.size(); from += window) {
        double most = -120.0, least = 0.0;
        for (std::size_t at = from; at + hop <= from + window; at += hop) {
            const double level = measure::levelDb(high, at, hop);
            most = std::max(most, level);
            least = std::min(least, level);
        }
        ranges.push_back(most - least);
    }
    return median(ranges);
}

struct Measured {
    double value;
    bool holds;
};

Measured measured(Property property, double threshold, const std::vector<float>& mono) {
    switch (property) {
        case Property::strikeDecay: {
            bool stillFalling = false;
            const double fall = strikeFallDb(mono, &stillFalling);
            return {fall, fall >= threshold && stillFalling};
        }
        case Property::sustained: {
            const double fall = heldFallDb(mono);
            return {fall, fall <= threshold};
        }
        case Property::lowRegister: {
            const double share = measure::bandShare(mono, 0.0, 150.0, kSampleRate);
            return {share, share >= threshold && highFundamentalHz(mono) <= 165.0};
        }
        case Property::hatAir: {
            const double db = hatAirDb(mono);
            return {db, db >= threshold};
        }
        case Property::backbeat: {
            const double db = backbeatDb(mono);
            return {db, db >= threshold};
        }
        case Property::noiseFloor: {
            const double db = quietestWindowDb(mono);
            return {db, db >= threshold};
        }
        case Property::air: {
            const double share = measure::bandShare(mono, 4000.0, 22050.0, kSampleRate);
            return {share, share >= threshold};
        }
        case Property::grains: {
            const double db = grainDipDb(mono);
            return {db, db >= threshold};
        }
    }
    return {0.0, false};
}

const char* nameOf(Property property) {
    constexpr const char* kNames[] = {"strike fall dB", "held fall dB", "share < 150 Hz", "hat air dB",
                                      "backbeat dB",    "quietest dB",  "share > 4 kHz",  "grain dip dB"};
    return kNames[static_cast<int>(property)];
}

bool writeEveryCase() {
    const char* asked = std::getenv("VELMO_WRITE_LISTENING");
    return asked != nullptr && std::string(asked) == "1";
}

void keepForListening(const std::string& name, const Rendered& clip) {
    test::write_debug_wav(name, clip.mix.interleaved, 2, kSampleRate);
    measure::writeListeningPlots(name, measure::monoOf(clip.mix), kSampleRate, kBeatSeconds);
}

const std::vector<FamilyCase> kStruckFamilies{
    // Plucked strings.
    {"guitar-nylon", "bossa nova nylon guitar chords", "Bossa Nova", Property::strikeDecay, 4.0},
    {"guitar-steel", "steel string acoustic guitar", "Folk", Property::strikeDecay, 4.0},
    {"guitar-electric", "electric guitar chords", "Rock", Property::strikeDecay, 4.0},
    {"guitar-clean", "clean guitar", "Pop", Property::strikeDecay, 4.0},
    {"guitar-muted", "muted guitar", "Funk", Property::strikeDecay, 12.0},
    {"harp", "harp", "Cinematic", Property::strikeDecay, 4.0},
    {"pizzicato", "pizzicato strings", "Cinematic", Property::strikeDecay, 12.0},
    // Struck strings.
    {"piano-grand", "grand piano", "Pop", Property::strikeDecay, 4.0},
    {"piano-upright", "upright piano", "Jazz", Property::strikeDecay, 4.0},
    {"piano-felt", "felt piano, ambient", "Ambient", Property::strikeDecay, 4.0},
    {"piano-bright", "bright piano", "Pop", Property::strikeDecay, 4.0},
    {"piano-electric", "electric piano", "Soul", Property::strikeDecay, 4.0},
    // Mallets.
    {"mallet-marimba", "marimba", "Pop", Property::strikeDecay, 12.0},
    {"mallet-vibraphone", "vibraphone", "Jazz", Property::strikeDecay, 4.0},
    {"mallet-bells", "bells", "Pop", Property::strikeDecay, 4.0},
    {"mallet-kalimba", "kalimba", "Pop", Property::strikeDecay, 4.0},
};
const std::vector<FamilyCase> kHeldFamilies{
    {"pad", "warm pad", "Pop", Property::sustained, 2.0},
    {"strings", "lush strings", "Cinematic", Property::sustained, 2.0},
    {"choir", "choir", "Ambient", Property::sustained, 2.0},
    {"air-shimmer", "shimmering granular choir", "Ambient", Property::air, 0.03},
    {"air-airy", "airy pad", "Ambient", Property::air, 0.03},
    {"air-glassy", "glassy pad", "Pop", Property::air, 0.03},
    {"grains", "granular texture", "Ambient", Property::grains, 6.0},
    {"grains-choir", "shimmering granular choir", "Ambient", Property::grains, 6.0},
};
const std::vector<FamilyCase> kBassFamilies{
    {"bass-acid", "Bass: acid 303 line", "Techno", Property::lowRegister, 0.33},
    {"bass-acid-pop", "acid bass", "Pop", Property::lowRegister, 0.33},
    {"bass-sub", "deep sub bass", "Pop", Property::lowRegister, 0.9},
    {"bass-808", "808", "Trap", Property::lowRegister, 0.9},
    {"bass-reese", "reese bass", "Drum & Bass", Property::lowRegister, 0.5},
    {"bass-slap", "slap bass", "Funk", Property::lowRegister, 0.33},
    {"bass-finger", "finger bass", "Rock", Property::lowRegister, 0.5},
    {"bass-pluck", "pluck bass", "Pop", Property::lowRegister, 0.33},
    {"bass-walking", "walking bass", "Jazz", Property::lowRegister, 0.5},
};
const std::vector<FamilyCase> kKitFamilies{
    {"kit-boombap-hats", "dusty boom bap drums with vinyl crackle", "Hip-Hop", Property::hatAir, -30.0},
    {"kit-hiphop-hats", "drums", "Hip-Hop", Property::hatAir, -30.0},
    {"kit-house-hats", "drums", "House", Property::hatAir, -30.0},
    {"kit-rock-hats", "drums", "Rock", Property::hatAir, -30.0},
    {"kit-trap-hats", "808 drums", "Trap", Property::hatAir, -30.0},
    {"kit-lofi-hats", "lo-fi drums", "Pop", Property::hatAir, -30.0},
    {"kit-acoustic-hats", "acoustic drums", "Jazz", Property::hatAir, -30.0},
    {"kit-boombap-backbeat", "dusty boom bap drums with vinyl crackle", "Hip-Hop", Property::backbeat, 6.0},
    {"kit-hiphop-backbeat", "drums", "Hip-Hop", Property::backbeat, 6.0},
    {"kit-house-backbeat", "drums", "House", Property::backbeat, 6.0},
    {"kit-rock-backbeat", "drums", "Rock", Property::backbeat, 6.0},
    // Wear.
    {"wear-crackle", "dusty boom bap drums with vinyl crackle", "Hip-Hop", Property::noiseFloor, -60.0},
    {"wear-lofi", "lo-fi piano", "Pop", Property::noiseFloor, -60.0},
    {"wear-tape", "tape drums", "Pop", Property::noiseFloor, -60.0},
    {"wear-dusty", "dusty rhodes", "Soul", Property::noiseFloor, -60.0},
};

// Measures every case in every key and seed, writing the table to NAME.csv.
void checkFamilies(const std::vector<FamilyCase>& families, const std::string& name) {
    std::string table = "family,prompt,genre,seed,key,property,value,threshold\n";
    for (const FamilyCase& family : families) {
        for (const KeyCase& key : kKeys) {
            const Rendered clip = composed(family.prompt, family.genre, key);
            const Measured result = measured(family.property, family.threshold, measure::monoOf(clip.mix));
            char row[256];
            std::snprintf(row, sizeof row, "%s,\"%s\",%s,%u,%s %s,%s,%.3f,%.3f\n", family.family,
                          family.prompt, family.genre, key.seed, key.key, key.scale, nameOf(family.property),
                          result.value, family.threshold);
            table += row;
            EXPECT_TRUE(result.holds)
                << family.prompt << " (" << family.genre << ", seed " << key.seed << ", " << key.key << " "
                << key.scale << "): " << nameOf(family.property) << " " << result.value << " against "
                << family.threshold;
            if (!result.holds || (writeEveryCase() && key.seed == kKeys[0].seed)) {
                keepForListening(std::string("family-") + family.family + "-" + std::to_string(key.seed),
                                 clip);
            }
        }
    }
    measure::writeTestOutput(name + ".csv", table);
}

TEST(LocalMusicFamilies, PluckedAndStruckNotesDecayFromTheirAttacks) {
    checkFamilies(kStruckFamilies, "families-struck");
}

TEST(LocalMusicFamilies, HeldSoundsHoldWithAirAndGrainsWhereAsked) {
    checkFamilies(kHeldFamilies, "families-held");
}

TEST(LocalMusicFamilies, BassWordsStayInTheBassRegister) {
    checkFamilies(kBassFamilies, "families-bass");
}

TEST(LocalMusicFamilies, KitsSoundTheirHatsBackbeatAndWear) {
    checkFamilies(kKitFamilies, "families-kits");
}

// A darker word gives a darker sound than a brighter one of the same instrument: the centroid of the
// darker lies a quarter or more below, as far apart as a listener tells two tones.
TEST(LocalMusicFamilies, DarkWordsSoundDarkerThanBrightOnes) {
    struct Pair {
        const char* darker;
        const char* brighter;
        const char* genre;
    };
    for (const Pair& pair :
         {Pair{"felt piano", "bright piano", "Pop"}, Pair{"soft piano", "crisp piano", "Pop"},
          Pair{"dark guitar", "bright guitar", "Folk"},
          Pair{"warm electric piano", "bright electric piano", "Soul"},
          Pair{"nylon guitar", "steel guitar", "Pop"}, Pair{"warm guitar", "crisp guitar", "Pop"}}) {
        for (const KeyCase& key : kKeys) {
            const double darker = measure::spectralCentroid(
                measure::monoOf(composed(pair.darker, pair.genre, key).mix), kSampleRate);
            const double brighter = measure::spectralCentroid(
                measure::monoOf(composed(pair.brighter, pair.genre, key).mix), kSampleRate);
            EXPECT_GT(brighter, 1.25 * darker)
                << pair.darker << " " << darker << " Hz against " << pair.brighter << " " << brighter
                << " Hz, seed " << key.seed;
        }
    }
}

SourceAudio sourceOf(const StereoAudio& audio) {
    return {audio.interleaved, 2, audio.sampleRate};
}

StereoAudio stereoOfSource(const SourceAudio& source) {
    return {source.interleaved, source.sampleRate};
}

// The 50 ms levels of a clip, in dB.
std::vector<double> windowLevels(const std::vector<float>& mono) {
    std::vector<double> levels;
    for (std::size_t from = 0; from + framesOf(0.05) <= mono.size(); from += framesOf(0.05)) {
        levels.push_back(measure::levelDb(mono, from, framesOf(0.05)));
    }
    return levels;
}

// How far the loudest 50 ms stands above the clip's mean level (its energy over its whole length), in dB.
double loudestAboveMeanDb(const std::vector<float>& mono) {
    const std::vector<double> levels = windowLevels(mono);
    return *std::max_element(levels.begin(), levels.end()) - measure::levelDb(mono, 0, mono.size());
}

// A held tone with three low hits in four bars: a transform into a bass plays on the hits alone.
SourceAudio sparselyHitTone() {
    const std::size_t frames = framesOf(16.0 * kBeatSeconds);
    std::vector<float> interleaved(2 * frames, 0.0f);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double t = static_cast<double>(frame) / kSampleRate;
        double sample =
            0.1 * std::sin(2.0 * test::kPi * 220.0 * t) + 0.1 * std::sin(2.0 * test::kPi * 330.0 * t);
        for (const double hit : {0.0, 6.0, 12.5}) {
            const double since = t - hit * kBeatSeconds;
            if (since >= 0.0 && since < 0.2) {
                sample += 0.5 * std::exp(-since / 0.04) * std::sin(2.0 * test::kPi * 70.0 * since);
            }
        }
        interleaved[2 * frame] = interleaved[2 * frame + 1] = static_cast<float>(sample);
    }
    return {interleaved, 2, kSampleRate};
}

// The held tone, its three hits turned into a deep sub bass as strongly as a radical transform does: the
// three notes stand no more than 3 dB further above the rest than the hits did.
TEST(LocalMusicFamilies, ASubBassOnAFewHitsStaysAtTheLevelOfThoseHits) {
    const SourceAudio source = sparselyHitTone();
    const std::vector<float> sourceMono = measure::monoOf(stereoOfSource(source));
    for (const KeyCase& key : kKeys) {
        ClipRequest request;
        request.prompt = "deep rolling sub bass";
        request.genre = "Ambient";
        request.key = key.key;
        request.scale = key.scale;
        request.bpm = kBpm;
        request.seed = key.seed;
        for (const double strength : {0.85, 1.0}) {
            const RenderOutcome made = transform(source, request, strength);
            ASSERT_TRUE(made.ok()) << made.error;
            const double rise =
                loudestAboveMeanDb(measure::monoOf(made.clip->mix)) - loudestAboveMeanDb(sourceMono);
            EXPECT_LE(rise, 3.0) << "seed " << key.seed << ", strength " << strength;
            if (rise > 3.0) {
                keepForListening("transform-sparse-sub-" + std::to_string(key.seed), *made.clip);
            }
        }
    }
}

// A transform or a section edit keeps the level of what it replaces. A transform is brought to the studio's
// peak, so it is compared with its source at the same loudness: its loudest 50 ms stands no more than 3 dB
// further above its mean level than the source's does, whatever sound it turns the source into (a
// drum's hits stand further out than a pad's swell by nature, so the sounds asked for here hold or swell).
// No 50 ms of an edited section lies more than 3 dB above the source's loudest 50 ms in that section, even
// when drums replace a pad.
TEST(LocalMusicFamilies, TransformsAndSectionEditsKeepTheLevelOfWhatTheyReplace) {
    struct EditCase {
        const char* source;
        const char* genre;
        const char* prompt;
        bool transformKeepsCrest;
    };
    for (const EditCase& edit : {EditCase{"drums", "Hip-Hop", "deep rolling sub bass", true},
                                 EditCase{"piano chords", "Pop", "deep rolling sub bass", true},
                                 EditCase{"drums and bass", "House", "deep rolling sub bass", true},
                                 EditCase{"piano chords", "Pop", "warm pad", true},
                                 EditCase{"drums and bass", "House", "grand piano", false},
                                 EditCase{"pad", "Ambient", "dusty boom bap drums", false}}) {
        for (const KeyCase& key : kKeys) {
            const Rendered source = composed(edit.source, edit.genre, key, 4);
            ClipRequest request;
            request.prompt = edit.prompt;
            request.genre = edit.genre;
            request.key = key.key;
            request.scale = key.scale;
            request.bpm = kBpm;
            request.seed = key.seed;
            const std::vector<float> sourceMono = measure::monoOf(source.mix);
            for (const double strength : {0.85, 1.0}) {
                const RenderOutcome made = transform(sourceOf(source.mix), request, strength);
                ASSERT_TRUE(made.ok()) << made.error;
                const std::vector<float> mono = measure::monoOf(made.clip->mix);
                const double rise = loudestAboveMeanDb(mono) - loudestAboveMeanDb(sourceMono);
                if (edit.transformKeepsCrest) {
                    EXPECT_LE(rise, 3.0) << edit.prompt << " over " << edit.source << ", seed " << key.seed
                                         << ", strength " << strength;
                    if (rise > 3.0) {
                        keepForListening(
                            std::string("transform-") + edit.prompt + "-" + std::to_string(key.seed),
                            *made.clip);
                    }
                }
                const RenderOutcome section = editSection(sourceOf(source.mix), 2.4, 7.2, request, strength);
                ASSERT_TRUE(section.ok()) << section.error;
                const std::size_t first = framesOf(2.4), end = framesOf(7.2);
                const std::vector<float> sourceSection(sourceMono.begin() + static_cast<long>(first),
                                                       sourceMono.begin() + static_cast<long>(end));
                const std::vector<float> edited = measure::monoOf(section.clip->mix);
                const std::vector<float> madeSection(edited.begin() + static_cast<long>(first),
                                                     edited.begin() + static_cast<long>(end));
                const std::vector<double> before = windowLevels(sourceSection);
                const std::vector<double> after = windowLevels(madeSection);
                EXPECT_LE(*std::max_element(after.begin(), after.end()),
                          *std::max_element(before.begin(), before.end()) + 3.0)
                    << edit.prompt << " in " << edit.source << ", seed " << key.seed << ", strength "
                    << strength;
            }
        }
    }
}

}  // namespace
}  // namespace velmo::local_studio::music
