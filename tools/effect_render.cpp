// Listening tool: runs a WAV file or a generated test signal through one or more engine effects (by effect
// id, with parameter values by index, exactly as the effect slot takes them) and writes the result as a
// 32-bit float stereo WAV, so a person can hear what a kernel does.
//
//   effect-render --effect 0 --param 0=400 --param 1=0.9 --signal saw:110 --seconds 4 --output lowpass.wav
//   effect-render --input loop.wav --effect 0 --effect 2 --effect 1 --effect 6 --output chain.wav

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "effects/effect_catalogue.h"
#include "engine/wav_writer.h"
#include "mixer/effect_chain.h"

namespace {

// print_usage() writes this text, then the effect list from the catalogue, then kUsageTail, so it
// has to end where that list can follow.
constexpr const char* kUsageHead =
    R"(usage: effect-render --effect ID [--param INDEX=VALUE]... [--effect ID ...]
                     (--input FILE.wav | --signal KIND) --output FILE.wav
                     [--seconds S] [--tail S] [--rate HZ] [--bpm BPM] [--level L]

Effects run in the order given; each --param applies to the effect named before it.
)";

constexpr const char* kUsageTail = R"(Values are clamped into their ranges.

Signals: sine[:HZ] (440), saw[:HZ] (110), sweep (20 Hz to 20 kHz), noise, impulse, clicks (one per beat).
--seconds is the signal's length (default 4); --tail adds silence after the input so tails ring out
(default 2); --rate is the generated signal's sample rate (default 44100; a file keeps its own);
--bpm is the tempo the delay follows (default 120); --level scales the input (default 0.5 for signals, 1 for
files).
)";

// The usage, with the effects and their parameters as the engine's effect catalogue lists them.
void print_usage(std::FILE* out) {
    std::fputs(kUsageHead, out);
    for (const velmo::effects::EffectDescription& effect : velmo::effects::descriptions()) {
        if (!effect.slot_effect) {
            continue;
        }
        std::fprintf(out, "  %u %s\n", effect.id, std::string(effect.name).c_str());
        for (std::size_t index = 0; index < effect.parameters.size(); ++index) {
            const velmo::effects::ParameterText& parameter = effect.parameters[index];
            std::fprintf(out, "      %zu %s (%s)\n", index, std::string(parameter.name).c_str(),
                         std::string(parameter.range).c_str());
        }
    }
    std::fputs(kUsageTail, out);
}

// One --effect with the parameters given after it, in command-line order. A repeated index is kept
// twice: after 0=400 and 0=800, main() makes both calls, the one with 800 last.
struct EffectRequest {
    std::uint32_t id = 0;
    std::vector<std::pair<std::uint32_t, float>> params;
};

struct Options {
    std::vector<EffectRequest> effects;
    std::string input;
    std::string signal;
    std::string output;
    double seconds = 4.0;
    double tail = 2.0;
    double rate = 44100.0;
    double bpm = 120.0;
    // Left empty unless --level is given, because the default depends on the source: 1 for a file,
    // 0.5 for a signal.
    std::optional<double> level;
};

[[noreturn]] void fail_usage(const std::string& message) {
    std::fprintf(stderr, "effect-render: %s\n\n", message.c_str());
    print_usage(stderr);
    std::exit(2);
}

// strtod must stop exactly at the end of the text, so "1.5x" is refused. Empty text would pass
// that comparison and is tested on its own; "inf" and "nan" do parse, and isfinite() turns them
// away.
double parse_number(const std::string& text, const char* what) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
        fail_usage(std::string("not a finite number for ") + what + ": \"" + text + "\"");
    }
    return value;
}

// Goes through a double, so "3" and "3.0" both give 3 while "2.5" differs from its floor and is
// refused. The limit of 1000 also keeps the cast to 32 bits in range.
std::uint32_t parse_index(const std::string& text, const char* what) {
    const double value = parse_number(text, what);
    if (value < 0.0 || value > 1000.0 || value != std::floor(value)) {
        fail_usage(std::string("not a small whole number for ") + what + ": \"" + text + "\"");
    }
    return static_cast<std::uint32_t>(value);
}

// Help is handled first because it is the one flag without a value; the rest take the next
// argument whatever it looks like, so "--level -1" works. Ranges and required options are checked
// after the loop, which lets the flags come in any order, except that --param needs its effect
// before it.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            print_usage(stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            fail_usage("missing value after " + flag);
        }
        const std::string value = argv[++i];
        if (flag == "--effect") {
            const std::uint32_t id = parse_index(value, "--effect");
            if (!velmo::effects::names_slot_effect(id)) {
                fail_usage("effect id " + value + " names no effect a chain can hold");
            }
            options.effects.push_back({id, {}});
        } else if (flag == "--param") {
            if (options.effects.empty()) {
                fail_usage("--param needs an --effect before it");
            }
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos) {
                fail_usage("--param takes INDEX=VALUE, got \"" + value + "\"");
            }
            const std::uint32_t index = parse_index(value.substr(0, equals), "--param index");
            const double number = parse_number(value.substr(equals + 1), "--param value");
            options.effects.back().params.emplace_back(index, static_cast<float>(number));
        } else if (flag == "--input") {
            options.input = value;
        } else if (flag == "--signal") {
            options.signal = value;
        } else if (flag == "--output") {
            options.output = value;
        } else if (flag == "--seconds") {
            options.seconds = parse_number(value, "--seconds");
        } else if (flag == "--tail") {
            options.tail = parse_number(value, "--tail");
        } else if (flag == "--rate") {
            options.rate = parse_number(value, "--rate");
        } else if (flag == "--bpm") {
            options.bpm = parse_number(value, "--bpm");
        } else if (flag == "--level") {
            options.level = parse_number(value, "--level");
        } else {
            fail_usage("unknown option " + flag);
        }
    }
    if (options.effects.empty()) {
        fail_usage("no --effect given");
    }
    if (options.output.empty()) {
        fail_usage("no --output given");
    }
    // The two emptiness tests are equal when both options are missing and when both are given, so
    // one comparison refuses both cases.
    if (options.input.empty() == options.signal.empty()) {
        fail_usage("give exactly one of --input and --signal");
    }
    // An hour is far more than anyone listens to; the limits keep a typo from filling the disk.
    if (options.seconds <= 0.0 || options.seconds > 3600.0 || options.tail < 0.0 || options.tail > 3600.0) {
        fail_usage("--seconds must be in (0, 3600] and --tail in [0, 3600]");
    }
    if (options.rate < 8000.0 || options.rate > 384000.0) {
        fail_usage("--rate must be within 8000-384000 Hz");
    }
    // The click signal divides by the tempo, so zero must not get through. At the extremes of 999
    // BPM and 8000 Hz a beat is still 480 samples long.
    if (options.bpm <= 0.0 || options.bpm > 999.0) {
        fail_usage("--bpm must be within (0, 999]");
    }
    return options;
}

// A stereo source of frames: a file being read or a generated signal.
class Source {
public:
    // main() owns the source through a pointer to this base, so the virtual destructor is what
    // lets a FileSource close its file.
    virtual ~Source() = default;
    // Fills up to `frames` interleaved stereo frames; returns how many it wrote (0 at the end).
    virtual std::size_t read(float* interleaved, std::size_t frames) = 0;
    virtual double sample_rate() const = 0;
};

class FileSource final : public Source {
public:
    // An unreadable or unsuitable file ends the process here, so read() and the destructor can
    // rely on an open handle and at least one channel.
    FileSource(const std::string& path, float level) : level_(level) {
        file_ = sf_open(path.c_str(), SFM_READ, &info_);
        if (file_ == nullptr) {
            std::fprintf(stderr, "effect-render: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
            std::exit(1);
        }
        if (info_.channels < 1 || info_.samplerate < 8000) {
            std::fprintf(stderr, "effect-render: %s has %d channels at %d Hz; need at least one at 8 kHz+\n",
                         path.c_str(), info_.channels, info_.samplerate);
            std::exit(1);
        }
    }
    ~FileSource() override { sf_close(file_); }

    std::size_t read(float* interleaved, std::size_t frames) override {
        buffer_.resize(frames * static_cast<std::size_t>(info_.channels));
        // Counts in frames, not single samples, so the buffer must hold frames × channels floats.
        // At the end of the file it returns 0.
        const sf_count_t got = sf_readf_float(file_, buffer_.data(), static_cast<sf_count_t>(frames));
        const auto channels = static_cast<std::size_t>(info_.channels);
        for (sf_count_t f = 0; f < got; ++f) {
            const float* in = buffer_.data() + static_cast<std::size_t>(f) * channels;
            // Mono plays on both sides; beyond two channels only the first two are heard.
            interleaved[2 * f] = in[0] * level_;
            // The channel test matters for mono: there in[1] would be the next frame's sample, or
            // lie past the buffer on the last frame.
            interleaved[2 * f + 1] = (channels > 1 ? in[1] : in[0]) * level_;
        }
        return static_cast<std::size_t>(got);
    }
    double sample_rate() const override { return info_.samplerate; }

private:
    // Zeroed because libsndfile expects the format field to be 0 when a file is opened for
    // reading.
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::vector<float> buffer_;
    float level_;
};

// Generates a mono test signal on both channels, for a fixed number of frames. A bad description
// ends the process with the usage text from the constructor.
class SignalSource final : public Source {
public:
    SignalSource(const std::string& description, double rate, double seconds, double bpm, double level)
        : rate_(rate), level_(level), bpm_(bpm), total_(static_cast<std::size_t>(seconds * rate)) {
        const std::size_t colon = description.find(':');
        // "saw:220" splits at index 3 into "saw" and 220. Without a colon the position is npos,
        // and substr() then takes the whole text.
        kind_ = description.substr(0, colon);
        const bool tonal = kind_ == "sine" || kind_ == "saw";
        if (!tonal && kind_ != "sweep" && kind_ != "noise" && kind_ != "impulse" && kind_ != "clicks") {
            fail_usage("unknown signal \"" + description + "\"");
        }
        if (colon != std::string::npos) {
            if (!tonal) {
                fail_usage("only sine and saw take a frequency");
            }
            frequency_ = parse_number(description.substr(colon + 1), "signal frequency");
            if (frequency_ <= 0.0 || frequency_ >= 0.5 * rate) {
                fail_usage("the signal frequency must lie between 0 Hz and half the sample rate");
            }
        } else {
            frequency_ = kind_ == "sine" ? 440.0 : 110.0;
        }
    }

    std::size_t read(float* interleaved, std::size_t frames) override {
        // position_ carries on between calls and cannot pass total_, so the subtraction does not
        // wrap. Four seconds at 44100 Hz are 176400 frames: 43 blocks of 4096, one of 272, then 0
        // to signal the end.
        const std::size_t count = std::min(frames, total_ - position_);
        for (std::size_t f = 0; f < count; ++f, ++position_) {
            const float value = static_cast<float>(level_ * sample(position_));
            interleaved[2 * f] = value;
            interleaved[2 * f + 1] = value;
        }
        return count;
    }
    double sample_rate() const override { return rate_; }

private:
    // Time comes from the sample number instead of a running sum, so rounding errors do not build
    // up. Noise ignores n and draws the next random value, which is why this method is not const.
    double sample(std::size_t n) {
        constexpr double kTwoPi = 2.0 * std::numbers::pi;
        const double t = static_cast<double>(n) / rate_;
        if (kind_ == "sine") {
            return std::sin(kTwoPi * frequency_ * t);
        }
        if (kind_ == "saw") {
            const double phase = frequency_ * t - std::floor(frequency_ * t);
            return 2.0 * phase - 1.0;
        }
        if (kind_ == "sweep") {
            // Exponential sweep: the phase is the integral of 20 × ratio^(t / T).
            const double duration = static_cast<double>(total_) / rate_;
            // The growth rate makes the frequency rise a thousandfold over the duration, from 20
            // Hz to 20 kHz. For 4 s it is 6.908 / 4 = 1.727, and halfway through, the sweep is at
            // 20 × √1000, about 632 Hz.
            const double growth = std::log(1000.0) / duration;
            return std::sin(kTwoPi * 20.0 * (std::exp(growth * t) - 1.0) / growth);
        }
        if (kind_ == "noise") {
            return noise_(generator_);
        }
        if (kind_ == "impulse") {
            return n == 0 ? 1.0 : 0.0;
        }
        // clicks: one sample per beat.
        const auto beat = static_cast<std::size_t>(std::llround(rate_ * 60.0 / bpm_));
        // At 120 BPM and 44100 Hz a beat is 22050 samples, so clicks fall on samples 0, 22050,
        // 44100 and so on. The first test guards the modulo against zero.
        return beat > 0 && n % beat == 0 ? 1.0 : 0.0;
    }

    std::string kind_;
    double rate_;
    double level_;
    double bpm_;
    double frequency_ = 440.0;
    std::size_t total_;
    std::size_t position_ = 0;
    // The fixed seed makes repeated runs of the same build produce the same noise, so their
    // renders can be compared.
    std::mt19937 generator_{1};
    std::uniform_real_distribution<double> noise_{-1.0, 1.0};
};

}  // namespace

// Opens the source, fills the chain in command-line order and lets its settings settle, then
// streams blocks through it in place, first the input and then silence for the tail. Peaks and
// energy are gathered on the way and printed once the file is finished. Unlike the source, the
// chain takes one stereo frame at a time.
int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    std::unique_ptr<Source> source;
    if (!options.input.empty()) {
        source = std::make_unique<FileSource>(options.input, static_cast<float>(options.level.value_or(1.0)));
    } else {
        source = std::make_unique<SignalSource>(options.signal, options.rate, options.seconds, options.bpm,
                                                options.level.value_or(0.5));
    }
    // Taken from the source, not from the options, so a file's own rate sets up the effects and
    // the output and --rate has no effect on it.
    const auto rate = static_cast<float>(source->sample_rate());

    velmo::mixer::EffectChain chain;
    for (const EffectRequest& request : options.effects) {
        const velmo::mixer::AddResult added = chain.add(request.id, rate, static_cast<float>(options.bpm));
        if (!added.added) {
            std::fprintf(stderr, "effect-render: effect %u cannot run at %.0f Hz\n", request.id, rate);
            return 1;
        }
        for (const auto& [index, value] : request.params) {
            chain.set_param(added.slot, index, value);
        }
    }
    // Settings glide from the defaults to the requested values over their smoothing times; start the render
    // from the requested sound instead of from that glide.
    for (int i = 0; i < static_cast<int>(rate); ++i) {
        // Runs one second of silence through the chain, 44100 calls at 44100 Hz, and drops the
        // output. It has to follow the set_param() calls.
        chain.process_stereo(0.0f, 0.0f);
    }
    chain.reset();

    velmo::engine::WavWriter out;
    // Created after the effects have been accepted, so a refused effect does not touch an existing
    // output file. A returned cause means failure.
    if (const auto cause = out.create(options.output, 2, static_cast<std::uint32_t>(rate),
                                      velmo::engine::WavSampleFormat::float32)) {
        std::fprintf(stderr, "effect-render: cannot write %s: %s\n", options.output.c_str(), cause->c_str());
        return 1;
    }

    constexpr std::size_t kBlock = 4096;
    std::vector<float> block(2 * kBlock);
    const auto tail_frames = static_cast<std::size_t>(options.tail * rate);
    std::size_t tail_left = tail_frames;
    double input_peak = 0.0;
    double output_peak = 0.0;
    double output_energy = 0.0;
    std::size_t frames_written = 0;
    std::size_t non_finite = 0;
    bool input_done = false;
    while (true) {
        std::size_t frames = 0;
        if (!input_done) {
            frames = source->read(block.data(), kBlock);
            // A short block does not end the input, a read of 0 frames does. The same pass then
            // goes straight on to the tail below.
            input_done = frames == 0;
        }
        if (input_done) {
            // A 2 s tail at 44100 Hz is 88200 frames: 21 full blocks, one of 2184, then 0, which
            // ends the loop. With no tail it ends at once.
            frames = std::min(kBlock, tail_left);
            tail_left -= frames;
            // Cleared for each tail block, because the loop below overwrites the block with the
            // chain's output, which would otherwise be fed back in.
            std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * frames), 0.0f);
            if (frames == 0) {
                break;
            }
        }
        for (std::size_t f = 0; f < frames; ++f) {
            float& left = block[2 * f];
            float& right = block[2 * f + 1];
            input_peak =
                std::max({input_peak, static_cast<double>(std::fabs(left)), std::fabs(double{right})});
            const velmo::dsp::StereoFrame y = chain.process_stereo(left, right);
            if (!std::isfinite(y.left) || !std::isfinite(y.right)) {
                ++non_finite;
            }
            left = y.left;
            right = y.right;
            output_peak = std::max({output_peak, std::fabs(double{left}), std::fabs(double{right})});
            output_energy += double{left} * left + double{right} * right;
        }
        // The length is in samples, two per frame.
        if (const auto cause = out.write(block.data(), 2 * frames)) {
            std::fprintf(stderr, "effect-render: writing %s failed: %s\n", options.output.c_str(),
                         cause->c_str());
            return 1;
        }
        frames_written += frames;
    }
    if (const auto cause = out.finish()) {
        std::fprintf(stderr, "effect-render: finishing %s failed: %s\n", options.output.c_str(),
                     cause->c_str());
        return 1;
    }

    // The energy sums both channels, hence the 2. A steady 0.5 on both sides adds 0.5 per frame,
    // and √(0.5 / 2) = 0.5, about -6 dBFS. Tail frames count too, so a longer silent tail lowers
    // the figure.
    const double rms =
        frames_written > 0 ? std::sqrt(output_energy / (2.0 * static_cast<double>(frames_written))) : 0.0;
    // The floor keeps log10() away from zero; complete silence prints as -240 dBFS.
    const auto db = [](double value) { return 20.0 * std::log10(std::max(value, 1e-12)); };
    std::printf("%s: %zu frames at %.0f Hz (%.2f s)\n", options.output.c_str(), frames_written, rate,
                static_cast<double>(frames_written) / rate);
    std::printf("input peak %.1f dBFS, output peak %.1f dBFS, output RMS %.1f dBFS\n", db(input_peak),
                db(output_peak), db(rms));
    // The file is already complete at this point; the status of 1 lets a script notice the bad
    // frames.
    if (non_finite > 0) {
        std::printf("warning: %zu frames were not finite\n", non_finite);
        return 1;
    }
    return 0;
}
