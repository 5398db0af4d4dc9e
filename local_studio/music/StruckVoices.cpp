#include "StruckVoices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "SeededRandom.h"
#include "dsp/one_pole.h"

namespace velmo::local_studio::music {
namespace {

constexpr double kPi = std::numbers::pi;
// ln(1000): a T60 is the time to fall by this much in natural-log amplitude.
constexpr double kSixtyDb = 6.907755;
// Notes below this (80 dB under their strike) are over.
constexpr double kGoneRatio = 1e-4;
constexpr double kMiddleC = 261.63;

double frequencyOf(int midiNote) {
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

// One mode of a struck bar or string: its frequency as a multiple of the note's, its level at the strike
// and its T60 at middle C (higher notes die sooner, by the square root of their pitch).
struct Mode {
    double ratio;
    double level;
    double t60;
};

struct ModalSound {
    std::array<Mode, 5> modes;  // unused ones have level 0
    double attackSeconds;       // the mallet's or hammer's contact
};

// Bars after their measured modes (marimba and vibraphone bars are cut to put the second at the double
// octave; a glockenspiel's and a kalimba's tines are left as they are); the electric piano's tine with the
// bell-like partial of its tone bar.
ModalSound modalSoundOf(KeysSound kind) {
    switch (kind) {
        case KeysSound::marimba:
            return {{{{1.0, 1.0, 0.9}, {3.99, 0.22, 0.25}, {9.14, 0.06, 0.08}, {}, {}}}, 0.002};
        case KeysSound::vibraphone:
            return {{{{1.0, 1.0, 3.0}, {3.98, 0.28, 1.0}, {9.1, 0.08, 0.35}, {}, {}}}, 0.0015};
        case KeysSound::bells:
            return {{{{1.0, 1.0, 2.5}, {2.76, 0.55, 1.2}, {5.40, 0.3, 0.6}, {8.93, 0.15, 0.3}, {}}}, 0.0008};
        case KeysSound::kalimba:
            return {{{{1.0, 1.0, 1.4}, {5.93, 0.18, 0.25}, {2.0, 0.08, 0.5}, {16.0, 0.04, 0.06}, {}}}, 0.001};
        default:
            break;
    }
    // The electric piano: the tine's fundamental, its second harmonic from the pickup's asymmetry and the
    // tone bar's bell partial, bright at the strike and gone within a third of a second.
    return {{{{1.0, 1.0, 2.4}, {2.0, 0.3, 1.0}, {3.0, 0.08, 0.5}, {7.1, 0.22, 0.3}, {}}}, 0.0015};
}

// A piano string: nearly harmonic partials stretched by the string's stiffness, falling with the hammer's
// felt above its cutoff, each decaying in two stages (the prompt sound, then the aftersound).
struct PianoSound {
    int partials;
    double hammerHz;  // where the felt's roll-off begins at full velocity
    double stiffness;
    double promptT60;  // of the fundamental at middle C
    double afterT60;
    double afterShare;
    double attackSeconds;
    double detuneCents;  // between the unison strings
};

PianoSound pianoSoundOf(KeysSound kind) {
    switch (kind) {
        case KeysSound::uprightPiano:
            return {20, 2600.0, 0.0006, 1.2, 5.0, 0.2, 0.0015, 1.8};
        case KeysSound::feltPiano:
            // Felt laid between hammers and strings: a muffled, soft-edged tone that dies quickly.
            return {8, 650.0, 0.0004, 0.9, 3.0, 0.15, 0.006, 0.8};
        case KeysSound::brightPiano:
            return {30, 7000.0, 0.0004, 1.6, 7.0, 0.25, 0.001, 0.6};
        default:
            break;
    }
    return {24, 3500.0, 0.0004, 1.6, 7.0, 0.25, 0.0012, 0.6};
}

// A plucked string: how long it rings at middle C, how much top its loop keeps (0 … 1), how bright the
// pluck is and how an amplifier drives it.
struct PluckedSound {
    double t60;
    double loopBrightness;
    double pluckHz;        // the excitation's low-pass: a thumb is dark, a pick bright
    double pluckPosition;  // along the string from the bridge: a pluck near it sounds thin and bright
    double drive;          // 0 clean
};

PluckedSound pluckedSoundOf(KeysSound kind) {
    switch (kind) {
        case KeysSound::nylonGuitar:
            return {2.2, 0.35, 1400.0, 0.2, 0.0};
        case KeysSound::electricGuitar:
            return {3.5, 0.7, 4000.0, 0.15, 2.5};
        case KeysSound::cleanGuitar:
            return {3.5, 0.65, 3500.0, 0.15, 0.0};
        case KeysSound::mutedGuitar:
            // The palm on the strings at the bridge: a dull thud of a note, over in a tenth of a second.
            return {0.16, 0.2, 1800.0, 0.12, 0.0};
        case KeysSound::harp:
            return {4.0, 0.55, 2500.0, 0.3, 0.0};
        case KeysSound::pizzicato:
            return {0.45, 0.4, 2000.0, 0.25, 0.0};
        default:
            break;
    }
    // A steel-strung acoustic.
    return {3.0, 0.8, 6000.0, 0.13, 0.0};
}

bool isPlucked(KeysSound kind) {
    switch (kind) {
        case KeysSound::nylonGuitar:
        case KeysSound::steelGuitar:
        case KeysSound::electricGuitar:
        case KeysSound::cleanGuitar:
        case KeysSound::mutedGuitar:
        case KeysSound::harp:
        case KeysSound::pizzicato:
            return true;
        default:
            return false;
    }
}

bool isPiano(KeysSound kind) {
    return kind == KeysSound::piano || kind == KeysSound::uprightPiano || kind == KeysSound::feltPiano ||
           kind == KeysSound::brightPiano;
}

// The T60 of a mode of `frequency` whose T60 at middle C is `t60`.
double t60At(double t60, double frequency) {
    return t60 * std::sqrt(kMiddleC / std::max(frequency, 20.0));
}

// Adds a decaying sine (two stages: `share` of it with the slow T60) from frame 0 on.
void addMode(std::vector<float>& note, double frequency, double level, double fastT60, double slowT60,
             double share, double sampleRate) {
    if (frequency >= 0.45 * sampleRate || level <= 0.0) {
        return;
    }
    const double fast = std::exp(-kSixtyDb / (fastT60 * sampleRate));
    const double slow = std::exp(-kSixtyDb / (slowT60 * sampleRate));
    const auto frames = std::min(
        note.size(),
        static_cast<std::size_t>(std::max(fastT60, share > 0.0 ? slowT60 : 0.0) * 4.0 / 3.0 * sampleRate));
    // A rotating phasor: one multiply-add per frame instead of a sine.
    const double step = 2.0 * kPi * frequency / sampleRate;
    const double c = std::cos(step), s = std::sin(step);
    double x = 0.0, y = 1.0;
    double a = (1.0 - share) * level, b = share * level;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        note[frame] += static_cast<float>((a + b) * x);
        const double nx = x * c + y * s;
        y = y * c - x * s;
        x = nx;
        a *= fast;
        b *= slow;
    }
}

std::vector<float> renderModal(const ModalSound& sound, double frequency, float velocity, int brightness,
                               double sampleRate, std::size_t longest) {
    double longestT60 = 0.0;
    for (const Mode& mode : sound.modes) {
        longestT60 = mode.level > 0.0 ? std::max(longestT60, t60At(mode.t60, frequency)) : longestT60;
    }
    std::vector<float> note(std::min(longest, static_cast<std::size_t>(longestT60 * 4.0 / 3.0 * sampleRate)));
    // A harder or brighter mallet puts more into the upper modes.
    const double tilt = std::pow(2.0, static_cast<double>(brightness)) * (0.5 + 0.5 * velocity);
    for (const Mode& mode : sound.modes) {
        const double lift = mode.ratio > 1.5 ? tilt : 1.0;
        const double t60 = t60At(mode.t60, frequency);
        addMode(note, mode.ratio * frequency, mode.level * lift * velocity, t60, t60, 0.0, sampleRate);
    }
    return note;
}

std::vector<float> renderPiano(const PianoSound& sound, double frequency, float velocity, int brightness,
                               double sampleRate, std::size_t longest) {
    const double promptT60 = t60At(sound.promptT60, frequency);
    const double afterT60 = t60At(sound.afterT60, frequency);
    std::vector<float> note(std::min(longest, static_cast<std::size_t>(afterT60 * 4.0 / 3.0 * sampleRate)));
    // A harder blow hardens the felt: the roll-off moves up with the velocity.
    const double hammerHz =
        sound.hammerHz * std::pow(2.0, static_cast<double>(brightness)) * (0.5 + 0.7 * velocity);
    const double cents = std::pow(2.0, sound.detuneCents / 1200.0);
    for (int n = 1; n <= sound.partials; ++n) {
        const double harmonic = static_cast<double>(n);
        const double partial = harmonic * frequency * std::sqrt(1.0 + sound.stiffness * harmonic * harmonic);
        // The hammer's blow is nearly flat in spectrum up to where its felt gives; the string's partials
        // then fall away steeply.
        const double rolloff = 1.0 / (1.0 + std::pow(partial / hammerHz, 4.0));
        const double level = velocity * rolloff / std::sqrt(harmonic);
        // Upper partials lose their energy to the bridge and the air sooner.
        const double fast = promptT60 / std::pow(harmonic, 0.7);
        const double slow = afterT60 / std::pow(harmonic, 0.7);
        addMode(note, partial, 0.5 * level, fast, slow, sound.afterShare, sampleRate);
        addMode(note, partial * cents, 0.5 * level, fast, slow, sound.afterShare, sampleRate);
    }
    return note;
}

std::vector<float> renderPlucked(const PluckedSound& sound, double frequency, float velocity, int brightness,
                                 double sampleRate, std::size_t longest, std::uint64_t seed) {
    const double t60 = t60At(sound.t60, frequency);
    std::vector<float> string(std::min(longest, static_cast<std::size_t>(t60 * 4.0 / 3.0 * sampleRate) + 1));
    const double period = sampleRate / frequency;
    // The loop's two-tap low-pass: 0.5 loses the most top on every pass, 0.05 hardly any; it delays by
    // `blur` samples, which the delay gives back so the note stays in tune.
    const double keep = std::clamp(sound.loopBrightness + 0.2 * brightness, 0.0, 1.0);
    const double blur = 0.5 - 0.45 * keep;
    const double delay = period - blur;
    const auto whole = static_cast<std::size_t>(delay);
    const double fraction = delay - static_cast<double>(whole);
    const double gain = std::pow(10.0, -3.0 / (t60 * frequency));
    // The pluck: one period of low-passed noise, combed at the plucking point.
    SeededRandom chance(seed);
    const double pluckHz =
        sound.pluckHz * std::pow(2.0, static_cast<double>(brightness)) * (0.6 + 0.6 * velocity);
    const double smoothing = dsp::one_pole_coefficient(pluckHz, sampleRate);
    const auto burst = static_cast<std::size_t>(period);
    std::vector<double> pluck(burst, 0.0);
    double state = 0.0;
    for (double& sample : pluck) {
        state += smoothing * (chance.unit() * 2.0 - 1.0 - state);
        sample = state;
    }
    const auto notch = static_cast<std::size_t>(sound.pluckPosition * period);
    const auto delayed = [&](std::size_t frame) -> double {
        if (frame < whole + 1) {
            return 0.0;
        }
        const double near = string[frame - whole];
        const double far = string[frame - whole - 1];
        return near + fraction * (far - near);
    };
    for (std::size_t frame = 0; frame < string.size(); ++frame) {
        double excitation = 0.0;
        if (frame < burst) {
            excitation = pluck[frame] - (frame >= notch ? pluck[frame - notch] : 0.0);
        }
        const double looped = (1.0 - blur) * delayed(frame) + blur * (frame > 0 ? delayed(frame - 1) : 0.0);
        string[frame] = static_cast<float>(velocity * excitation + gain * looped);
    }
    // The string's own offset and, for an electric, the amplifier's drive.
    float mean = 0.0f;
    for (float& sample : string) {
        const float previous = mean;
        mean += 0.002f * (sample - mean);
        sample -= previous;
        if (sound.drive > 0.0) {
            sample = static_cast<float>(std::tanh(sound.drive * sample) / sound.drive);
        }
    }
    return string;
}

}  // namespace

bool isStruck(KeysSound kind) {
    return isPlucked(kind) || isPiano(kind) || kind == KeysSound::electricPiano ||
           kind == KeysSound::marimba || kind == KeysSound::vibraphone || kind == KeysSound::bells ||
           kind == KeysSound::kalimba;
}

StruckPlaying struckPlayingOf(KeysSound kind) {
    switch (kind) {
        case KeysSound::nylonGuitar:
        case KeysSound::steelGuitar:
        case KeysSound::electricGuitar:
        case KeysSound::cleanGuitar:
            // Strummed down from the lowest string in about 10 ms a string; the next chord stops the last.
            return {3, 0.5f, true, 0.010};
        case KeysSound::mutedGuitar:
            return {3, 0.4f, true, 0.006};
        case KeysSound::harp:
            // Rolled chords across a wide spread.
            return {4, 0.8f, false, 0.03};
        case KeysSound::pizzicato:
            return {4, 0.8f, true, 0.0};
        case KeysSound::bells:
            return {6, 0.6f, false, 0.0};
        case KeysSound::kalimba:
            return {5, 0.5f, false, 0.015};
        case KeysSound::marimba:
            return {4, 0.7f, false, 0.0};
        case KeysSound::vibraphone:
            return {4, 0.7f, false, 0.0, 4.5};
        default:
            break;
    }
    // Pianos and the electric piano: the hands spread wide across the stereo field, as heard from the bench.
    return {4, 0.9f, false, 0.0};
}

std::vector<float> renderStruckNote(KeysSound kind, int midiNote, float velocity, int brightness,
                                    double sampleRate, std::size_t longest) {
    const double frequency = frequencyOf(midiNote);
    std::vector<float> note;
    double attackSeconds = 0.001;
    if (isPlucked(kind)) {
        note = renderPlucked(pluckedSoundOf(kind), frequency, velocity, brightness, sampleRate, longest,
                             static_cast<std::uint64_t>(midiNote) * 0x9E3779B97F4A7C15ull);
    } else if (isPiano(kind)) {
        const PianoSound sound = pianoSoundOf(kind);
        attackSeconds = sound.attackSeconds;
        note = renderPiano(sound, frequency, velocity, brightness, sampleRate, longest);
    } else {
        const ModalSound sound = modalSoundOf(kind);
        attackSeconds = sound.attackSeconds;
        note = renderModal(sound, frequency, velocity, brightness, sampleRate, longest);
    }
    // The contact's rise, and a short fade where the rendering stops so a note cut at `longest` never clicks.
    const auto rise = static_cast<std::size_t>(attackSeconds * sampleRate);
    for (std::size_t frame = 0; frame < std::min(rise, note.size()); ++frame) {
        note[frame] *= static_cast<float>(frame) / static_cast<float>(rise);
    }
    const std::size_t fade = std::min(note.size(), static_cast<std::size_t>(0.02 * sampleRate));
    for (std::size_t index = 0; index < fade; ++index) {
        note[note.size() - 1 - index] *= static_cast<float>(index) / static_cast<float>(fade);
    }
    return note;
}

}  // namespace velmo::local_studio::music
