#include "instruments/granulator.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "dsp/cubic_interpolation.h"

namespace velmo::instruments {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// 10 ms: the grain-count normalisation follows new grains quickly but never steps the level.
constexpr float kOutputLevelSmoothingMs = 10.0f;
// Drive gain 4 into tanh, scaled by tanh(0.5) / tanh(2) so that an input of 0.5 comes out at tanh(0.5), the
// level plain tanh gives it: more gain only bends the curve below that point, it does not make it louder.
constexpr float kDriveGain = 4.0f;
const float kDriveNormalisation = std::tanh(0.5f) / std::tanh(2.0f);
// Drive amounts this small are inaudible; skipping the oversampler saves four tanh per sample.
constexpr float kDriveThreshold = 0.0001f;
// A displaced grain fades over at most 4 ms: short enough to make room at once, long enough not to click.
constexpr float kMakeRoomFadeSeconds = 0.004f;
// Slack for spawn times that land on the current time within floating-point noise.
constexpr double kSpawnEpsilon = 1e-12;

constexpr std::array<std::string_view, 11> kModulatableNames = {
    "scan_position", "grain_length", "spray",         "pitch",      "density", "texture",
    "direction",     "volume",       "random_timing", "random_amp", "drive",
};
// Parameter index of each modulatable name.
constexpr std::array<std::size_t, 11> kModulatableIndices = {
    kGranulatorScanPosition, kGranulatorGrainLength, kGranulatorSpray,     kGranulatorPitch,
    kGranulatorDensity,      kGranulatorTexture,     kGranulatorDirection, kGranulatorVolume,
    kGranulatorRandomTiming, kGranulatorRandomAmp,   kGranulatorDrive,
};

float clamp01(float value) {
    return std::fmin(std::fmax(value, 0.0f), 1.0f);
}

// Clamp by ordered comparisons: two compare-and-selects, where std::fmin/fmax become library calls on the
// baseline x86-64 target. Only for values that cannot be NaN (a NaN would pass through unchanged).
float clamp_finite(float value, float low, float high) {
    return value < low ? low : (value > high ? high : value);
}

std::string rate_text(float rate) {
    if (std::isnan(rate)) {
        return "NaN";
    }
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), rate);
    return std::string(text, result.ptr);
}

float grain_length_ms_of(float p) {
    return 5.0f + 2995.0f * p * p;
}
float cloud_duration_ms_of(float p) {
    return 50.0f + 7950.0f * p * p;
}
float pitch_ratio_of(float p) {
    return std::pow(2.0f, 4.0f * p) * 0.25f;
}

}  // namespace

SampleBufferResult SampleBuffer::from_mono(std::span<const float> samples, float sample_rate) {
    if (samples.empty()) {
        return {nullptr, "SampleBuffer requires at least one sample"};
    }
    if (!(std::isfinite(sample_rate) && sample_rate > 0.0f)) {
        return {nullptr, "Invalid sample rate: " + rate_text(sample_rate)};
    }
    if (!std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); })) {
        return {nullptr, "SampleBuffer samples must be finite"};
    }
    return {
        SharedSampleBuffer(new SampleBuffer(std::vector<float>(samples.begin(), samples.end()), sample_rate)),
        {}};
}

std::array<float, kGranulatorParameterCount> GranulatorConfig::values() const {
    return {scan_position, grain_length,   spray,  pitch,         density,    texture,
            direction,     cloud_duration, volume, random_timing, random_amp, drive};
}

Granulator::Granulator(const GranulatorConfig& config, SharedSampleBuffer buffer, float sample_rate)
    : drive_stage_(4),
      drive_amount_(clamp01(config.drive)),
      output_level_(1.0f, 0.0f, 1.0f, sample_rate, kOutputLevelSmoothingMs),
      buffer_(std::move(buffer)),
      sample_rate_(sample_rate) {
    if (!buffer_) {
        throw std::invalid_argument("Granulator needs a sample buffer");
    }
    const auto values = config.values();
    for (std::size_t i = 0; i < kGranulatorParameterCount; ++i) {
        params_[i] = SmoothedParam::new_normalized(values[i], sample_rate);
    }
}

void Granulator::set_buffer(SharedSampleBuffer& buffer) {
    if (!buffer) {
        return;
    }
    buffer_.swap(buffer);
    grains_.fill(Grain{});
    fading_.fill(Grain{});
    cloud_active_ = false;
}

void Granulator::set_parameter(std::size_t index, float value) {
    assert(index < kGranulatorParameterCount);
    params_[index].set_target(value);
}

void Granulator::snap_params() {
    for (auto& param : params_) {
        param.set_immediate(param.target());
    }
    output_level_.set_immediate(output_level_.target());
}

void Granulator::set_seed(std::uint32_t seed) {
    random_state_ = seed == 0 ? kZeroSeedReplacement : seed;
}

float Granulator::grain_length_ms() const {
    return grain_length_ms_of(clamp01(params_[kGranulatorGrainLength].target()));
}
float Granulator::cloud_duration_ms() const {
    return cloud_duration_ms_of(clamp01(params_[kGranulatorCloudDuration].target()));
}
float Granulator::density_grains_per_second() const {
    return 80.0f * clamp01(params_[kGranulatorDensity].target());
}
float Granulator::spray_ms() const {
    const float p = clamp01(params_[kGranulatorSpray].target());
    return 10.0f * p * p * p * 1000.0f;
}
float Granulator::pitch_ratio() const {
    return pitch_ratio_of(clamp01(params_[kGranulatorPitch].target()));
}

std::size_t Granulator::active_grain_count() const {
    // A resting granulator found no grain sounding at its last tick and has not been ticked since, and only
    // a tick starts grains: the count is 0 without walking the 80 grains.
    if (resting_) {
        return 0;
    }
    const auto active = [](const Grain& grain) { return grain.active; };
    return static_cast<std::size_t>(std::count_if(grains_.begin(), grains_.end(), active) +
                                    std::count_if(fading_.begin(), fading_.end(), active));
}

void Granulator::trigger_with_velocity(double time, float velocity) {
    cloud_active_ = true;
    resting_ = false;
    velocity_ = clamp01(std::fmax(velocity, 0.0f));
    const float duration_ms = cloud_duration_ms_of(clamp01(params_[kGranulatorCloudDuration].target()));
    cloud_end_ = time + static_cast<double>(duration_ms) / 1000.0;
    next_spawn_ = time;
}

bool Granulator::is_active() const {
    return cloud_active_ ||
           std::any_of(grains_.begin(), grains_.end(), [](const Grain& grain) { return grain.active; });
}

float Granulator::next_random() {
    std::uint32_t state = random_state_;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    random_state_ = state;
    return static_cast<float>(state) * 2.3283064e-10f;  // × 2^−32
}

float Granulator::tick(double time) {
    if (resting()) {
        return 0.0f;
    }
    for (auto& param : params_) {
        param.tick();
    }

    if (cloud_active_) {
        if (time > cloud_end_) {
            cloud_active_ = false;
        } else {
            spawn_grains(time);
        }
    }

    const std::size_t sounding = active_grain_count();
    // Uncorrelated grains add up in power: 1/√n keeps a dense cloud about as loud as a single grain.
    const float level_target = sounding == 0 ? 1.0f : clamp01(1.0f / std::sqrt(static_cast<float>(sounding)));
    output_level_.set_target(level_target);
    const float level = output_level_.tick();

    float sum = 0.0f;
    if (sounding > 0) {
        sum = render(grains_, level, false);
        sum += render(fading_, level, true);
    }

    drive_amount_ = clamp01(value(kGranulatorDrive));
    float result;
    resting_ = false;
    if (!std::isfinite(sum)) {
        drive_stage_.clear();
        result = 0.0f;
    } else if (drive_amount_ <= kDriveThreshold) {
        result = sum;
        resting_ = !cloud_active_ && sounding == 0 && output_level_.settled();
    } else {
        const float driven = drive_stage_.process(
            sum, [](float s) { return std::tanh(kDriveGain * s) * kDriveNormalisation; });
        result = sum * (1.0f - drive_amount_) + driven * drive_amount_;
    }
    return result * value(kGranulatorVolume);
}

void Granulator::spawn_grains(double time) {
    const float density = clamp01(value(kGranulatorDensity)) * 80.0f;
    if (!(density > 0.0f)) {
        return;
    }
    const double interval = 1.0 / static_cast<double>(density);
    int started = 0;
    while (time + kSpawnEpsilon >= next_spawn_ && started < kMaxGrainStartsPerTick) {
        const float amount_draw = next_random();
        if (Grain* slot = free_main_slot()) {
            start_grain(*slot, amount_draw);
            ++started;
        }
        next_spawn_ += interval;
        const float jitter = clamp01(value(kGranulatorRandomTiming));
        if (jitter > 0.0f) {
            const double u = next_random();
            next_spawn_ += (2.0 * u - 1.0) * interval * static_cast<double>(jitter);
            // Jitter never schedules a grain in the past; a NaN stays as it is and simply stops spawning.
            if (next_spawn_ < time) {
                next_spawn_ = time;
            }
        }
        if (next_spawn_ > cloud_end_) {
            cloud_active_ = false;
            break;
        }
    }
}

Grain* Granulator::free_main_slot() {
    for (auto& grain : grains_) {
        if (!grain.active) {
            return &grain;
        }
    }
    // All 64 sound: the grain closest to its end makes room (the first of equals).
    Grain* closest = &grains_[0];
    float closest_remaining = std::fmax(0.0f, closest->length - closest->age);
    for (auto& grain : grains_) {
        const float remaining = std::fmax(0.0f, grain.length - grain.age);
        if (remaining < closest_remaining) {
            closest = &grain;
            closest_remaining = remaining;
        }
    }
    for (auto& fading : fading_) {
        if (!fading.active) {
            fading = *closest;
            const float fade = std::fmin(std::fmax(1.0f, kMakeRoomFadeSeconds * sample_rate_),
                                         std::fmax(1.0f, closest->length - closest->age));
            fading.fade_length = fade;
            fading.fade_remaining = fade;
            *closest = Grain{};
            return closest;
        }
    }
    return nullptr;
}

void Granulator::start_grain(Grain& grain, float amount_draw) {
    const float position_draw = next_random();
    const float direction_draw = next_random();

    const SampleBuffer& source = *buffer_;
    const float last = static_cast<float>(source.frame_count() - 1);
    const float buffer_rate = source.sample_rate();

    const bool reverse = direction_draw < value(kGranulatorDirection);
    const float step = (buffer_rate / sample_rate_) * pitch_ratio_of(clamp01(value(kGranulatorPitch)));
    float length =
        std::fmax(1.0f, grain_length_ms_of(clamp01(value(kGranulatorGrainLength))) * 0.001f * sample_rate_);
    const float span = step * length;

    float position;
    if (span >= last) {
        // The grain would cover the whole buffer: start at the end it plays from and shorten it to fit.
        position = reverse ? last : 0.0f;
        length = std::fmax(1.0f, last / step);
    } else {
        const float spray = clamp01(value(kGranulatorSpray));
        float centre = clamp01(value(kGranulatorScanPosition)) * last +
                       (2.0f * position_draw - 1.0f) * buffer_rate * spray * spray * spray * 10.0f;
        centre = std::fmin(std::fmax(centre, 0.0f), last);
        // Keep the whole grain inside the buffer whichever way it plays.
        position = reverse ? std::fmax(centre, span) : std::fmin(centre, last - span);
    }

    grain.position = position;
    grain.age = 0.0f;
    grain.length = length;
    grain.step = step;
    grain.direction = reverse ? -1.0f : 1.0f;
    grain.shape = 0.5f + 3.5f * clamp01(value(kGranulatorTexture));
    grain.amplitude = (1.0f - amount_draw * clamp01(value(kGranulatorRandomAmp))) * velocity_;
    grain.fade_remaining = 0.0f;
    grain.fade_length = 0.0f;
    grain.active = true;
}

float Granulator::read(float position) const {
    const auto samples = buffer_->samples();
    const float x = clamp_finite(position, 0.0f, static_cast<float>(samples.size() - 1));
    const float whole = std::floor(x);
    return dsp::sample_cubic_clamped(static_cast<std::int64_t>(whole), x - whole, samples);
}

template <std::size_t N>
float Granulator::render(std::array<Grain, N>& grains, float level, bool fading) {
    float sum = 0.0f;
    for (auto& grain : grains) {
        if (!grain.active) {
            continue;
        }
        if (grain.age >= grain.length) {
            grain.active = false;
            continue;
        }
        const float phase = clamp_finite(grain.age / grain.length, 0.0f, 1.0f);
        const float window = std::pow(clamp_finite(std::sin(kPi * phase), 0.0f, 1.0f), grain.shape);
        const float fade = grain.fade_length > 0.0f
                               ? clamp_finite(grain.fade_remaining / grain.fade_length, 0.0f, 1.0f)
                               : 1.0f;
        sum += fade * window * read(grain.position) * grain.amplitude * level;

        grain.position += grain.step * grain.direction;
        grain.age += 1.0f;
        if (fading) {
            grain.fade_remaining -= 1.0f;
            if (grain.fade_remaining <= 0.0f) {
                grain.active = false;
            }
        }
    }
    return sum;
}

std::optional<dsp::ParameterRange> Granulator::parameter_range(std::string_view name) const {
    for (const auto known : kModulatableNames) {
        if (known == name) {
            return dsp::ParameterRange{0.0f, 1.0f};
        }
    }
    return std::nullopt;
}

dsp::ModulationResult Granulator::apply_modulation(std::string_view name, float value) {
    for (std::size_t i = 0; i < kModulatableNames.size(); ++i) {
        if (kModulatableNames[i] == name) {
            // set_bipolar clamps to −1…1 and maps (v + 1) / 2 onto the 0…1 range.
            params_[kModulatableIndices[i]].set_bipolar(value);
            return dsp::ModulationResult::success();
        }
    }
    return dsp::ModulationResult::failure("Unknown granulator parameter: ", name);
}

std::span<const std::string_view> Granulator::modulatable_parameters() const {
    return kModulatableNames;
}

}  // namespace velmo::instruments
