/*
 * Turns rendered audio into numbers a test can compare: levels, attacks, pitch, spectrum, stereo
 * image and loop seam. The functions share no state and build on one another. Short-window levels
 * in dB feed both the attack finders and the rise measures, while one radix-2 transform feeds the
 * power spectrum, the band measures and the centroid. Mono measures take a sample buffer and
 * mostly its rate, and stereo ones work on interleaved pairs, some folding them to mono or to mid
 * and side first. Silence is answered with a fixed fallback value rather than a division by zero.
 */
#include "AudioMeasures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>

#include "support/signals.h"

namespace velmo::local_studio::music::measure {
namespace {

// The level in dB (floor −120) of consecutive windows of `hop` frames.
std::vector<double> levelsDb(const std::vector<float>& mono, std::size_t hop) {
    // Whole windows only: 1000 frames at a hop of 132 give 7 levels, and the last 76 frames are
    // not measured. The hop must not be zero.
    std::vector<double> levels(mono.size() / hop);
    for (std::size_t index = 0; index < levels.size(); ++index) {
        // The 1e-6 floor keeps the logarithm finite on digital silence and is what makes the
        // lowest level −120 dB.
        levels[index] = 20.0 * std::log10(std::max(test::rms(mono.data() + index * hop, hop), 1e-6));
    }
    return levels;
}

// Pairs each 3 ms window's start frame with its level change in dB against the loudest of the four
// windows before it, about 12 ms. Taking the loudest keeps ripple from counting as an attack:
// after −30, −20, −25 and −28, a window at −18 rises by 2 dB, not 10.
std::vector<std::pair<std::size_t, double>> rises(const std::vector<float>& mono, double sampleRate) {
    const auto hop = static_cast<std::size_t>(0.003 * sampleRate);
    const std::vector<double> levels = levelsDb(mono, hop);
    const double loudest = levels.empty() ? -120.0 : *std::max_element(levels.begin(), levels.end());
    std::vector<std::pair<std::size_t, double>> found;
    // The first four windows have too little before them to compare with, so a sound already going
    // at frame 0 shows no rise here.
    for (std::size_t index = 4; index < levels.size(); ++index) {
        const double before = *std::max_element(levels.begin() + static_cast<long>(index) - 4,
                                                levels.begin() + static_cast<long>(index));
        // Only what a listener hears as an attack: within 40 dB of the loudest moment.
        if (levels[index] > loudest - 40.0) {
            // Falling windows are stored too, with negative values; the callers take a maximum
            // that starts at 0.
            found.emplace_back(index * hop, levels[index] - before);
        }
    }
    return found;
}

// An in-place radix-2 transform; the size is a power of two.
void fourier(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    // Bit-reversal reordering, which the in-place passes below depend on. Here j counts with its
    // bits mirrored: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        // Swapping only when i is below j exchanges each pair once; without the test the second
        // visit would undo the first.
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    // Merges transforms of half the length into ones of full length, doubling until the whole
    // array is one. Nothing is scaled, so powers grow with the square of the size and bandPower
    // has to divide that out.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> turn = std::polar(1.0, -2.0 * test::kPi / static_cast<double>(length));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k, w *= turn) {
                const std::complex<double> even = x[start + k];
                const std::complex<double> odd = w * x[start + k + length / 2];
                x[start + k] = even + odd;
                x[start + k + length / 2] = even - odd;
            }
        }
    }
}

}  // namespace

// Averages the channels, so content of opposite sign in left and right cancels and is invisible to
// the mono measures.
std::vector<float> monoOf(const StereoAudio& audio) {
    std::vector<float> mono(audio.frames());
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        mono[frame] = 0.5f * (audio.interleaved[2 * frame] + audio.interleaved[2 * frame + 1]);
    }
    return mono;
}

// Finds attack positions in two stages: 2 ms windows pick out the jumps in level, then the samples
// around each jump give the exact frame.
std::vector<std::size_t> onsetsOf(const std::vector<float>& mono, double sampleRate) {
    const auto hop = static_cast<std::size_t>(0.002 * sampleRate);
    const std::vector<double> levels = levelsDb(mono, hop);
    const double loudest = levels.empty() ? -120.0 : *std::max_element(levels.begin(), levels.end());
    std::vector<std::size_t> onsets;
    for (std::size_t index = 3; index < levels.size(); ++index) {
        const double before = std::max({levels[index - 1], levels[index - 2], levels[index - 3]});
        // An attack stands at least 8 dB above each of the three windows before it and no more
        // than 40 dB below the loudest one.
        if (levels[index] < loudest - 40.0 || levels[index] - before < 8.0) {
            continue;
        }
        // The attack's first sample: where the signal first reaches a fifth of its peak over the next 5 ms,
        // searched from the hop before.
        const std::size_t from = (index - 1) * hop;
        // The 7 ms are the 2 ms window before the jump plus the 5 ms after it, cut off at the end
        // of the buffer.
        const std::size_t to = std::min(mono.size(), from + static_cast<std::size_t>(0.007 * sampleRate));
        const double local = test::peak(mono.data() + from, to - from);
        std::size_t frame = from;
        // Stops at the local peak at the latest, since the peak itself exceeds a fifth of its own
        // height.
        while (frame < to && std::fabs(mono[frame]) < 0.2 * local) {
            ++frame;
        }
        // One attack can pass the test in several neighbouring windows, so anything within 30 ms
        // of the last kept onset (1323 frames at 44.1 kHz) is merged into it. Two real hits closer
        // than that count as one.
        if (onsets.empty() || frame > onsets.back() + static_cast<std::size_t>(0.03 * sampleRate)) {
            onsets.push_back(frame);
        }
    }
    return onsets;
}

// Two one-pole filters in series, falling about 12 dB per octave well above the cutoff. The slope
// is gentle, so measures built on this have a soft edge. Both states start at zero, so the output
// needs a moment to reach a steady level.
std::vector<float> lowPassed(const std::vector<float>& mono, double cutoff, double sampleRate) {
    const double coefficient = 1.0 - std::exp(-2.0 * test::kPi * cutoff / sampleRate);
    std::vector<float> filtered(mono.size());
    double first = 0.0, second = 0.0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        first += coefficient * (mono[i] - first);
        second += coefficient * (first - second);
        filtered[i] = static_cast<float>(second);
    }
    return filtered;
}

// Starts from 0, so steady or fading audio gives 0 and never a negative rise.
double sharpestRiseDb(const std::vector<float>& mono, double sampleRate) {
    double sharpest = 0.0;
    for (const auto& [frame, rise] : rises(mono, sampleRate)) {
        sharpest = std::max(sharpest, rise);
    }
    return sharpest;
}

// Returns one rise for each entry of onsetsOf, in the same order, so the two lists can be read
// side by side.
std::vector<double> onsetRisesDb(const std::vector<float>& mono, double sampleRate) {
    std::vector<double> found;
    const auto all = rises(mono, sampleRate);
    for (const std::size_t onset : onsetsOf(mono, sampleRate)) {
        double rise = 0.0;
        for (const auto& [frame, value] : all) {
            // Onsets are exact frames while rises sit on a 3 ms grid, hence the tolerance of 6 ms
            // either way. The tolerance is added to the frame, not subtracted from the onset,
            // because unsigned subtraction would wrap for an onset near the start.
            if (frame + static_cast<std::size_t>(0.006 * sampleRate) >= onset &&
                frame <= onset + static_cast<std::size_t>(0.006 * sampleRate)) {
                rise = std::max(rise, value);
            }
        }
        found.push_back(rise);
    }
    return found;
}

// Estimates pitch by comparing the signal with itself shifted by each candidate period. Returns 0
// when the range does not fit in the buffer or no shift matches well enough, so callers must check
// for 0 before using the result as a frequency.
double fundamentalOf(const std::vector<float>& mono, std::size_t from, std::size_t count, double sampleRate,
                     double minHz, double maxHz) {
    // Periods in samples: 40 to 1000 Hz at 44.1 kHz means lags from 44 to 1102.
    const auto shortest = static_cast<std::size_t>(sampleRate / maxHz);
    const auto longest = static_cast<std::size_t>(sampleRate / minHz);
    if (from + count > mono.size() || count <= longest + 1) {
        return 0.0;
    }
    const float* x = mono.data() + from;
    // Every lag is scored over the same number of products, so the scores compare fairly. With
    // 4096 frames and a longest lag of 1102, that is 2993.
    const std::size_t span = count - longest - 1;  // the longest lag tried is longest + 1
    // One slot beyond the longest lag, because the peak test below reads the neighbour on each
    // side.
    std::vector<double> score(longest + 2, 0.0);
    double best = 0.0;
    for (std::size_t lag = shortest; lag <= longest + 1; ++lag) {
        double product = 0.0, energyA = 0.0, energyB = 0.0;
        for (std::size_t i = 0; i < span; ++i) {
            product += static_cast<double>(x[i]) * x[i + lag];
            energyA += static_cast<double>(x[i]) * x[i];
            energyB += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        // Dividing by both energies holds the score between −1 and 1, so a note that decays across
        // the shift still matches.
        score[lag] = energyA > 0.0 && energyB > 0.0 ? product / std::sqrt(energyA * energyB) : 0.0;
        best = std::max(best, score[lag]);
    }
    if (best < 0.8) {
        return 0.0;
    }
    // The shortest period that is nearly as good as the best: a period's multiples score as well as it.
    for (std::size_t lag = shortest + 1; lag <= longest; ++lag) {
        // A 220.5 Hz tone repeats at 200 samples and again at 400; taking the first strong peak
        // avoids reporting it an octave too low.
        if (score[lag] >= 0.95 * best && score[lag] >= score[lag - 1] && score[lag] >= score[lag + 1]) {
            // Fits a parabola through the peak and its neighbours to find a period between whole
            // samples. Scores of 0.90, 0.98 and 0.96 at lags 199 to 201 shift the peak by 0.3,
            // giving 44100 / 200.3 = 220.2 Hz.
            const double a = score[lag - 1], b = score[lag], c = score[lag + 1];
            const double denominator = a - 2.0 * b + c;
            const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
            return sampleRate / (static_cast<double>(lag) + shift);
        }
    }
    return 0.0;
}

// Measures one pitch per step, skipping the first `settle` frames so that the attack does not
// disturb it. The step must be above zero and longer than `settle`. Steps without a clear pitch
// are left out, so an index in the result is not necessarily a step number.
std::vector<double> stepPitches(const std::vector<float>& mono, double sampleRate, std::size_t step,
                                std::size_t settle, double minHz, double maxHz) {
    std::vector<double> pitches;
    for (std::size_t from = 0; from + step <= mono.size(); from += step) {
        const double frequency = fundamentalOf(mono, from + settle, step - settle, sampleRate, minHz, maxHz);
        if (frequency > 0.0) {
            pitches.push_back(frequency);
        }
    }
    return pitches;
}

// Rounds to the nearest equal-tempered note with A4 = 440 Hz = 69. 450 Hz lies at 69.39, so the
// note is 69 and the offset 0.39 semitones. The frequency must be positive.
int midiNoteOf(double frequency, double* offset) {
    const double exact = 69.0 + 12.0 * std::log2(frequency / 440.0);
    const int note = static_cast<int>(std::lround(exact));
    if (offset) {
        *offset = exact - note;
    }
    return note;
}

// Probes every note from 36 to 96 and lets the strongest octave speak for its pitch class, with 0
// for C. A strong overtone counts like a played note. The caller must keep `from + count` inside
// the buffer.
std::set<int> soundingPitchClasses(const std::vector<float>& mono, std::size_t from, std::size_t count,
                                   double sampleRate, double share) {
    std::vector<double> strength(12, 0.0);
    for (int note = 36; note <= 96; ++note) {
        const double frequency = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        const double amplitude = test::goertzel_amplitude(mono.data() + from, count, frequency, sampleRate);
        strength[static_cast<std::size_t>(note % 12)] =
            std::max(strength[static_cast<std::size_t>(note % 12)], amplitude);
    }
    const double strongest = *std::max_element(strength.begin(), strength.end());
    std::set<int> classes;
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass) {
        // Without the check for a positive maximum, silence would pass all twelve classes, as 0 >=
        // 0 holds.
        if (strongest > 0.0 && strength[static_cast<std::size_t>(pitchClass)] >= share * strongest) {
            classes.insert(pitchClass);
        }
    }
    return classes;
}

// The power-weighted mean frequency, a measure of brightness. Audio shorter than one window of
// 4096 frames gives 0.
double spectralCentroid(const std::vector<float>& mono, double sampleRate) {
    constexpr std::size_t kWindow = 4096;
    std::vector<std::pair<double, double>> windows;  // power and power-weighted frequency
    for (std::size_t from = 0; from + kWindow <= mono.size(); from += kWindow) {
        std::vector<std::complex<double>> x(kWindow);
        for (std::size_t i = 0; i < kWindow; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * test::kPi * static_cast<double>(i) / kWindow);
            x[i] = hann * mono[from + i];
        }
        fourier(x);
        double power = 0.0, weighted = 0.0;
        // Bin 0 is skipped so that a constant offset does not pull the mean down.
        for (std::size_t bin = 1; bin < kWindow / 2; ++bin) {
            const double p = std::norm(x[bin]);
            power += p;
            weighted += p * static_cast<double>(bin) * sampleRate / kWindow;
        }
        windows.emplace_back(power, weighted);
    }
    double loudest = 0.0;
    for (const auto& [power, weighted] : windows) {
        loudest = std::max(loudest, power);
    }
    double power = 0.0, weighted = 0.0;
    for (const auto& [p, w] : windows) {
        // Windows more than 30 dB below the loudest are left out, so near-silent tails have no
        // say.
        if (p >= loudest * 1e-3) {
            power += p;
            weighted += w;
        }
    }
    return power > 0.0 ? weighted / power : 0.0;
}

// The window must be a power of two for the transform. Frames past the end of the buffer stay
// zero, and the result runs from 0 Hz up to half the sample rate inclusive.
std::vector<double> powerSpectrum(const std::vector<float>& mono, std::size_t from, std::size_t window) {
    std::vector<std::complex<double>> x(window);
    for (std::size_t i = 0; i < window && from + i < mono.size(); ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * test::kPi * static_cast<double>(i) / window);
        x[i] = hann * mono[from + i];
    }
    fourier(x);
    std::vector<double> power(window / 2 + 1);
    for (std::size_t bin = 0; bin < power.size(); ++bin) {
        power[bin] = std::norm(x[bin]);
    }
    return power;
}

// Mean-square power within a band, scaled so that a full-scale sine inside it gives about 0.5.
double bandPower(const std::vector<float>& mono, std::size_t from, std::size_t window, double loHz,
                 double hiHz, double sampleRate) {
    const std::vector<double> power = powerSpectrum(mono, from, window);
    double sum = 0.0;
    for (std::size_t bin = 1; bin < power.size(); ++bin) {
        const double frequency = static_cast<double>(bin) * sampleRate / static_cast<double>(window);
        // The upper edge is excluded, so adjoining bands never count a bin twice.
        if (frequency >= loHz && frequency < hiHz) {
            sum += power[bin];
        }
    }
    // A Hann window keeps 3/8 of the power; one-sided bins hold half of it each.
    return 2.0 * sum / (0.375 * static_cast<double>(window) * static_cast<double>(window));
}

// Windows overlap by half, so frames that one window fades out at its edge weigh more in the next.
double bandShare(const std::vector<float>& mono, double loHz, double hiHz, double sampleRate) {
    constexpr std::size_t kWindow = 4096;
    double band = 0.0, total = 0.0;
    for (std::size_t from = 0; from + kWindow <= mono.size(); from += kWindow / 2) {
        band += bandPower(mono, from, kWindow, loHz, hiHz, sampleRate);
        // The upper limit lies beyond half the sample rate, so this takes in every bin except bin
        // 0.
        total += bandPower(mono, from, kWindow, 0.0, sampleRate, sampleRate);
    }
    return total > 0.0 ? band / total : 0.0;
}

// A range running past the end is shortened, and one that starts there gives the −120 dB floor.
double levelDb(const std::vector<float>& mono, std::size_t from, std::size_t count) {
    const std::size_t end = std::min(mono.size(), from + count);
    return from < end ? 20.0 * std::log10(std::max(test::rms(mono.data() + from, end - from), 1e-6)) : -120.0;
}

double attackRiseDb(const std::vector<float>& mono, double sampleRate) {
    // 10 ms windows every 2 ms: smooth over a low note's periods, fine enough for a drum's attack.
    const auto hop = static_cast<std::size_t>(0.002 * sampleRate);
    const auto window = static_cast<std::size_t>(0.01 * sampleRate);
    std::vector<double> levels;
    for (std::size_t from = 0; from + window <= mono.size(); from += hop) {
        levels.push_back(20.0 * std::log10(std::max(test::rms(mono.data() + from, window), 1e-6)));
    }
    const double loudest = levels.empty() ? 0.0 : *std::max_element(levels.begin(), levels.end());
    double steepest = 0.0;
    // Five hops back is about one window length (440 frames against 441 at 44.1 kHz), so the two
    // levels compared share almost no samples. The floor limits a rise to 50 dB: from silence to a
    // loudest moment of −6 dB counts as 50, not 114.
    for (std::size_t index = 5; index < levels.size(); ++index) {
        // A rise out of silence counts from 50 dB below the loudest moment, as far as a listener hears.
        steepest = std::max(steepest, levels[index] - std::max(levels[index - 5], loudest - 50.0));
    }
    return steepest;
}

double energyShareBelow(const std::vector<float>& mono, double cutoff, double sampleRate) {
    const std::vector<float> low = lowPassed(mono, cutoff, sampleRate);
    double lowEnergy = 0.0, total = 0.0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        lowEnergy += static_cast<double>(low[i]) * low[i];
        total += static_cast<double>(mono[i]) * mono[i];
    }
    return total > 0.0 ? lowEnergy / total : 0.0;
}

// Gives 1 for identical channels, near 0 for unrelated ones and −1 for inverted ones. A silent
// channel yields 1.
double channelCorrelation(const StereoAudio& audio) {
    double product = 0.0, left = 0.0, right = 0.0;
    for (std::size_t frame = 0; frame < audio.frames(); ++frame) {
        const double l = audio.interleaved[2 * frame];
        const double r = audio.interleaved[2 * frame + 1];
        product += l * r;
        left += l * l;
        right += r * r;
    }
    return left > 0.0 && right > 0.0 ? product / std::sqrt(left * right) : 1.0;
}

// Side energy relative to mid energy, not to the total: left at 1 and right at half of it give
// 0.25 / 2.25, about 0.11. The sums are not halved because the factor cancels in the ratio.
double sideShareBelow(const StereoAudio& audio, double cutoff) {
    std::vector<float> mid(audio.frames()), side(audio.frames());
    for (std::size_t frame = 0; frame < audio.frames(); ++frame) {
        mid[frame] = audio.interleaved[2 * frame] + audio.interleaved[2 * frame + 1];
        side[frame] = audio.interleaved[2 * frame] - audio.interleaved[2 * frame + 1];
    }
    const double midEnergy = test::rms(lowPassed(mid, cutoff, audio.sampleRate));
    const double sideEnergy = test::rms(lowPassed(side, cutoff, audio.sampleRate));
    return midEnergy > 0.0 ? (sideEnergy * sideEnergy) / (midEnergy * midEnergy) : 0.0;
}

// The fraction of windows in which at least three pitch classes reach 0.3 of the strongest. Silent
// windows still count in the divisor, so rests lower the share.
double thickChordShare(const StereoAudio& audio) {
    constexpr std::size_t kWindow = 8192;
    const std::vector<float> mono = monoOf(audio);
    std::size_t windows = 0, thick = 0;
    for (std::size_t from = 0; from + kWindow <= mono.size(); from += kWindow) {
        ++windows;
        thick += soundingPitchClasses(mono, from, kWindow, audio.sampleRate, 0.3).size() >= 3 ? 1 : 0;
    }
    return windows > 0 ? static_cast<double>(thick) / static_cast<double>(windows) : 0.0;
}

// Compares sample by sample over the shorter length with no search for a time shift, so a delayed
// copy can score low. Silence on either side gives 0, unlike channelCorrelation.
double correlation(const StereoAudio& a, const StereoAudio& b) {
    double product = 0.0, energyA = 0.0, energyB = 0.0;
    for (std::size_t index = 0; index < std::min(a.interleaved.size(), b.interleaved.size()); ++index) {
        product += static_cast<double>(a.interleaved[index]) * b.interleaved[index];
        energyA += static_cast<double>(a.interleaved[index]) * a.interleaved[index];
        energyB += static_cast<double>(b.interleaved[index]) * b.interleaved[index];
    }
    return energyA > 0.0 && energyB > 0.0 ? product / std::sqrt(energyA * energyB) : 0.0;
}

// Writes below the working directory and replaces an earlier file of that name. Errors are not
// reported, so a failed write does not by itself fail a test.
void writeTestOutput(const std::string& name, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories("test-output", error);
    std::ofstream("test-output/" + name) << text;
}

// Compares the jump from the last sample back to the first, as heard when a loop repeats, with the
// largest step near either end. A seam of 0.1 beside steps of up to 0.02 gives 5; about 1 or less
// means it does not stand out. Needs at least 64 frames.
double seamStepRatio(const std::vector<float>& mono) {
    const std::size_t n = mono.size();
    double neighbours = 0.0;
    for (std::size_t i = 1; i < 64; ++i) {
        neighbours = std::max({neighbours, static_cast<double>(std::fabs(mono[i] - mono[i - 1])),
                               static_cast<double>(std::fabs(mono[n - i] - mono[n - i - 1]))});
    }
    const double seam = std::fabs(mono.front() - mono.back());
    return seam / std::max(neighbours, 1e-6);
}

}  // namespace velmo::local_studio::music::measure
