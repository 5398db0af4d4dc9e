#pragma once

// Turns a mono sample buffer into clouds of short overlapping grains. A trigger starts a cloud that lasts a
// set time; while it lasts, grains start at a set density with random spread in position, timing, amplitude
// and direction. Each grain reads the buffer at its own speed with four-point cubic interpolation under a
// sine-power window. At most 64 grains sound at once; a grain that has to make room fades out in one of 16
// further slots. The sum is scaled by the inverse square root of the number of sounding grains, passed
// through an oversampled tanh drive and scaled by the volume. All randomness comes from one xorshift32
// state, so the same seed and the same calls give the same output.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/interfaces.h"
#include "dsp/oversampler.h"
#include "dsp/smoother.h"
#include "dsp/smoother_bulk.h"

namespace velmo::instruments {

using dsp::SmoothedParam;

struct SampleBufferResult;

// Immutable mono source audio: at least one sample, every sample finite, the rate finite and above 0.
// Shared by reference count between the granulator and whoever made it. The last holder frees it, so the
// render side never drops the last reference: set_buffer hands the replaced buffer back to its caller.
class SampleBuffer {
public:
    // Checks, in order: no samples ("SampleBuffer requires at least one sample"), a rate that is not finite
    // and above 0 ("Invalid sample rate: " and the rate), a sample that is not finite ("SampleBuffer samples
    // must be finite"). Copies the samples. Thread: control (allocates).
    static SampleBufferResult from_mono(std::span<const float> samples, float sample_rate);

    std::span<const float> samples() const { return samples_; }
    std::size_t frame_count() const { return samples_.size(); }
    float sample_rate() const { return sample_rate_; }

private:
    SampleBuffer(std::vector<float> samples, float sample_rate)
        : samples_(std::move(samples)), sample_rate_(sample_rate) {}

    std::vector<float> samples_;
    float sample_rate_;
};

using SharedSampleBuffer = std::shared_ptr<const SampleBuffer>;

// A built buffer, or the text that says why the samples were refused.
struct SampleBufferResult {
    SharedSampleBuffer buffer;
    std::string error;

    bool ok() const { return buffer != nullptr; }
};

inline constexpr std::size_t kGranulatorParameterCount = 12;
inline constexpr std::size_t kMaxGrains = 64;
inline constexpr std::size_t kFadingGrains = 16;
// Grains started in one tick at most, so a late clock or a dense cloud cannot stall a sample.
inline constexpr int kMaxGrainStartsPerTick = 8;
// The seed that replaces 0, which xorshift would keep at 0 for ever.
inline constexpr std::uint32_t kZeroSeedReplacement = 0x6D2B79F5u;
inline constexpr std::uint32_t kInitialRandomState = 0x1234ABCDu;

// Parameter indices: the engine's index order and the order of GranulatorConfig.
enum GranulatorParam : std::size_t {
    kGranulatorScanPosition,
    kGranulatorGrainLength,
    kGranulatorSpray,
    kGranulatorPitch,
    kGranulatorDensity,
    kGranulatorTexture,
    kGranulatorDirection,
    kGranulatorCloudDuration,
    kGranulatorVolume,
    kGranulatorRandomTiming,
    kGranulatorRandomAmp,
    kGranulatorDrive,
};

// Twelve values 0…1 in parameter order. A plain copyable value; the member defaults are the default
// configuration.
struct GranulatorConfig {
    float scan_position = 0.5f;
    float grain_length = 0.16f;
    float spray = 0.12f;
    float pitch = 0.5f;
    float density = 0.35f;
    float texture = 0.25f;
    float direction = 0.0f;
    float cloud_duration = 0.35f;
    float volume = 0.8f;
    float random_timing = 0.0f;
    float random_amp = 0.0f;
    float drive = 0.0f;

    std::array<float, kGranulatorParameterCount> values() const;

    friend bool operator==(const GranulatorConfig&, const GranulatorConfig&) = default;
};

struct Grain {
    float position = 0.0f;        // read position in buffer samples
    float age = 0.0f;             // output samples played
    float length = 1.0f;          // output samples to play
    float step = 1.0f;            // buffer samples advanced per output sample
    float direction = 1.0f;       // +1 or −1
    float shape = 1.0f;           // window exponent
    float amplitude = 1.0f;       // gain including velocity
    float fade_remaining = 0.0f;  // output samples left in a fade-out (0 = not fading)
    float fade_length = 0.0f;     // length of that fade-out
    bool active = false;
};

class Granulator final : public dsp::Instrument, public dsp::Modulatable {
public:
    // buffer must not be null (std::invalid_argument). Thread: control (builds the oversampler).
    Granulator(const GranulatorConfig& config, SharedSampleBuffer buffer, float sample_rate);
    Granulator(SharedSampleBuffer buffer, float sample_rate)
        : Granulator(GranulatorConfig{}, std::move(buffer), sample_rate) {}
    static Granulator with_config(const GranulatorConfig& config, SharedSampleBuffer buffer,
                                  float sample_rate) {
        return Granulator(config, std::move(buffer), sample_rate);
    }

    // Installs `buffer` and hands the previous one back in it, silences all 80 grain slots and ends the
    // cloud (next spawn and cloud end stay). The caller retires the old buffer on the control side, so the
    // render thread never frees sample memory. A null buffer is refused: nothing changes.
    // Thread: render (through the engine's command hand-over). Real-time safe.
    void set_buffer(SharedSampleBuffer& buffer);

    // Parameter targets by index 0…11 (the caller's to check: the C interface does), clamped to 0…1; a
    // change of 1e-8 or less (and NaN) is ignored. Thread: any (writes targets only).
    void set_parameter(std::size_t index, float value);
    void set_scan_position(float value) { set_parameter(kGranulatorScanPosition, value); }
    void set_grain_length(float value) { set_parameter(kGranulatorGrainLength, value); }
    void set_spray(float value) { set_parameter(kGranulatorSpray, value); }
    void set_pitch(float value) { set_parameter(kGranulatorPitch, value); }
    void set_density(float value) { set_parameter(kGranulatorDensity, value); }
    void set_texture(float value) { set_parameter(kGranulatorTexture, value); }
    void set_direction(float value) { set_parameter(kGranulatorDirection, value); }
    void set_cloud_duration(float value) { set_parameter(kGranulatorCloudDuration, value); }
    void set_volume(float value) { set_parameter(kGranulatorVolume, value); }
    void set_random_timing(float value) { set_parameter(kGranulatorRandomTiming, value); }
    void set_random_amp(float value) { set_parameter(kGranulatorRandomAmp, value); }
    void set_drive(float value) { set_parameter(kGranulatorDrive, value); }
    // Every parameter and the output level jump to their targets. Thread: render, or any while no tick runs.
    void snap_params();
    // Stores the random state; 0 becomes 0x6D2B79F5. Thread: render, or any while no tick runs.
    void set_seed(std::uint32_t seed);

    // Readings of the parameter targets, each with the value clamped to 0…1.
    float grain_length_ms() const;
    float cloud_duration_ms() const;
    float density_grains_per_second() const;
    float spray_ms() const;
    float pitch_ratio() const;

    // Active slots among all 80 (main and fading).
    std::size_t active_grain_count() const;

    // Instrument. Thread: render. Real-time safe.
    void trigger_with_velocity(double time, float velocity) override;
    float tick(double time) override;
    // True while the cloud runs or any of the 64 main grains sounds.
    bool is_active() const override;
    // Silent, with the cloud over and every parameter settled: a tick would return exactly 0 and change
    // nothing.
    bool resting() const { return resting_ && dsp::all_settled(params_); }
    dsp::Modulatable* modulatable() override { return this; }

    // Modulatable: the eleven names in index order (the cloud duration has none).
    std::optional<dsp::ParameterRange> parameter_range(std::string_view name) const override;
    // Unknown names fail with "Unknown granulator parameter: " and the name. Thread: render. Real-time safe.
    dsp::ModulationResult apply_modulation(std::string_view name, float value) override;
    std::span<const std::string_view> modulatable_parameters() const override;

    // State the engine reads.
    const std::array<SmoothedParam, kGranulatorParameterCount>& params() const { return params_; }
    std::array<SmoothedParam, kGranulatorParameterCount>& params() { return params_; }
    const SmoothedParam& output_level() const { return output_level_; }
    const SharedSampleBuffer& buffer() const { return buffer_; }
    const std::array<Grain, kMaxGrains>& grains() const { return grains_; }
    const std::array<Grain, kFadingGrains>& fading_grains() const { return fading_; }
    std::uint32_t random_state() const { return random_state_; }
    bool cloud_active() const { return cloud_active_; }
    double cloud_end() const { return cloud_end_; }
    double next_spawn() const { return next_spawn_; }
    float velocity() const { return velocity_; }
    float sample_rate() const { return sample_rate_; }
    float drive_amount() const { return drive_amount_; }

private:
    float next_random();
    float value(std::size_t index) const { return params_[index].current(); }
    void spawn_grains(double time);
    // The main slot that takes the next grain: an idle one, or one freed by moving the grain closest to its
    // end into a fading slot. None when every fading slot is busy too.
    Grain* free_main_slot();
    void start_grain(Grain& grain, float amount_draw);
    template <std::size_t N>
    float render(std::array<Grain, N>& grains, float level, bool fading);
    float read(float position) const;

    dsp::Oversampler drive_stage_;
    float drive_amount_;
    SmoothedParam output_level_;
    std::array<Grain, kMaxGrains> grains_{};
    std::array<Grain, kFadingGrains> fading_{};
    std::array<SmoothedParam, kGranulatorParameterCount> params_;
    SharedSampleBuffer buffer_;
    double cloud_end_ = 0.0;
    double next_spawn_ = 0.0;
    float sample_rate_;
    float velocity_ = 1.0f;
    std::uint32_t random_state_ = kInitialRandomState;
    bool cloud_active_ = false;
    // Set by a tick that left nothing to sound: no cloud, no grain, the level resting at 1 and the drive off.
    // While it stays set and no parameter glides, a tick would only produce 0 and change nothing, so it
    // returns 0 at once. A trigger clears it.
    bool resting_ = false;
};

}  // namespace velmo::instruments
