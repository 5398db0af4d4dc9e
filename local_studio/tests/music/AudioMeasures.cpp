#include "AudioMeasures.h"

#include <algorithm>
#include <cmath>

#include "support/signals.h"

namespace velmo::local_studio::music::measure {
namespace {

// The level in dB (floor −120) of consecutive windows of `hop` frames.
std::vector<double> levelsDb(const std::vector<float>& mono, std::size_t hop) {
    std::vector<double> levels(mono.size() / hop);
    for (std::size_t index = 0; index < levels.size(); ++index) {
        levels[index] = 20.0 * std::log10(std::max(test::rms(mono.data() + index * hop, hop), 1e-6));
    }
    return levels;
}

std::vector<std::pair<std::size_t, double>> rises(const std::vector<float>& mono, double sampleRate) {
    const auto hop = static_cast<std::size_t>(0.003 * sampleRate);
    const std::vector<double> levels = levelsDb(mono, hop);
    const double loudest = levels.empty() ? -120.0 : *std::max_element(levels.begin(), levels.end());
    std::vector<std::pair<std::size_t, double>> found;
    for (std::size_t index = 4; index < levels.size(); ++index) {
        const double before = *std::max_element(levels.begin() + static_cast<long>(index) - 4,
                                                levels.begin() + static_cast<long>(index));
        // Only what a listener hears as an attack: within 40 dB of the loudest moment.
        if (levels[index] > loudest - 40.0) {
            found.emplace_back(index * hop, levels[index] - before);
        }
    }
    return found;
}

}  // namespace

std::vector<float> monoOf(const StereoAudio& audio) {
    std::vector<float> mono(audio.frames());
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        mono[frame] = 0.5f * (audio.interleaved[2 * frame] + audio.interleaved[2 * frame + 1]);
    }
    return mono;
}

std::vector<std::size_t> onsetsOf(const std::vector<float>& mono, double sampleRate) {
    const auto hop = static_cast<std::size_t>(0.002 * sampleRate);
    const std::vector<double> levels = levelsDb(mono, hop);
    const double loudest = levels.empty() ? -120.0 : *std::max_element(levels.begin(), levels.end());
    std::vector<std::size_t> onsets;
    for (std::size_t index = 3; index < levels.size(); ++index) {
        const double before = std::max({levels[index - 1], levels[index - 2], levels[index - 3]});
        if (levels[index] < loudest - 40.0 || levels[index] - before < 8.0) {
            continue;
        }
        // The attack's first sample: where the signal first reaches a fifth of its peak over the next 5 ms,
        // searched from the hop before.
        const std::size_t from = (index - 1) * hop;
        const std::size_t to = std::min(mono.size(), from + static_cast<std::size_t>(0.007 * sampleRate));
        const double local = test::peak(mono.data() + from, to - from);
        std::size_t frame = from;
        while (frame < to && std::fabs(mono[frame]) < 0.2 * local) {
            ++frame;
        }
        if (onsets.empty() || frame > onsets.back() + static_cast<std::size_t>(0.03 * sampleRate)) {
            onsets.push_back(frame);
        }
    }
    return onsets;
}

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

double sharpestRiseDb(const std::vector<float>& mono, double sampleRate) {
    double sharpest = 0.0;
    for (const auto& [frame, rise] : rises(mono, sampleRate)) {
        sharpest = std::max(sharpest, rise);
    }
    return sharpest;
}

std::vector<double> onsetRisesDb(const std::vector<float>& mono, double sampleRate) {
    std::vector<double> found;
    const auto all = rises(mono, sampleRate);
    for (const std::size_t onset : onsetsOf(mono, sampleRate)) {
        double rise = 0.0;
        for (const auto& [frame, value] : all) {
            if (frame + static_cast<std::size_t>(0.006 * sampleRate) >= onset &&
                frame <= onset + static_cast<std::size_t>(0.006 * sampleRate)) {
                rise = std::max(rise, value);
            }
        }
        found.push_back(rise);
    }
    return found;
}

double fundamentalOf(const std::vector<float>& mono, std::size_t from, std::size_t count, double sampleRate,
                     double minHz, double maxHz) {
    const auto shortest = static_cast<std::size_t>(sampleRate / maxHz);
    const auto longest = static_cast<std::size_t>(sampleRate / minHz);
    if (from + count > mono.size() || count <= longest + 1) {
        return 0.0;
    }
    const float* x = mono.data() + from;
    const std::size_t span = count - longest - 1;  // the longest lag tried is longest + 1
    std::vector<double> score(longest + 2, 0.0);
    double best = 0.0;
    for (std::size_t lag = shortest; lag <= longest + 1; ++lag) {
        double product = 0.0, energyA = 0.0, energyB = 0.0;
        for (std::size_t i = 0; i < span; ++i) {
            product += static_cast<double>(x[i]) * x[i + lag];
            energyA += static_cast<double>(x[i]) * x[i];
            energyB += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        score[lag] = energyA > 0.0 && energyB > 0.0 ? product / std::sqrt(energyA * energyB) : 0.0;
        best = std::max(best, score[lag]);
    }
    if (best < 0.8) {
        return 0.0;
    }
    // The shortest period that is nearly as good as the best: a period's multiples score as well as it.
    for (std::size_t lag = shortest + 1; lag <= longest; ++lag) {
        if (score[lag] >= 0.95 * best && score[lag] >= score[lag - 1] && score[lag] >= score[lag + 1]) {
            const double a = score[lag - 1], b = score[lag], c = score[lag + 1];
            const double denominator = a - 2.0 * b + c;
            const double shift = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
            return sampleRate / (static_cast<double>(lag) + shift);
        }
    }
    return 0.0;
}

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

int midiNoteOf(double frequency, double* offset) {
    const double exact = 69.0 + 12.0 * std::log2(frequency / 440.0);
    const int note = static_cast<int>(std::lround(exact));
    if (offset) {
        *offset = exact - note;
    }
    return note;
}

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
        if (strongest > 0.0 && strength[static_cast<std::size_t>(pitchClass)] >= share * strongest) {
            classes.insert(pitchClass);
        }
    }
    return classes;
}

double correlation(const StereoAudio& a, const StereoAudio& b) {
    double product = 0.0, energyA = 0.0, energyB = 0.0;
    for (std::size_t index = 0; index < std::min(a.interleaved.size(), b.interleaved.size()); ++index) {
        product += static_cast<double>(a.interleaved[index]) * b.interleaved[index];
        energyA += static_cast<double>(a.interleaved[index]) * a.interleaved[index];
        energyB += static_cast<double>(b.interleaved[index]) * b.interleaved[index];
    }
    return energyA > 0.0 && energyB > 0.0 ? product / std::sqrt(energyA * energyB) : 0.0;
}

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
