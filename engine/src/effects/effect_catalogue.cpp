/*
 * Builds the effect listing at compile time and constructs slot kernels at run time. The listing
 * copies names and ranges out of each kernel's parameter table, and a compile-time check ties each
 * description's position to its id, which lets lookup be plain indexing. Construction is a
 * separate switch over the same ids, so a new slot effect needs an entry in both places.
 */
#include "effects/effect_catalogue.h"

#include <utility>

namespace velmo::effects {
namespace {

// The help texts of a kernel's parameters, taken from its table so the two never disagree.
template <class Kernel>
constexpr auto texts_of() {
    constexpr const auto& table = Entry<Kernel>::parameters;
    std::array<ParameterText, table.size()> texts{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        texts[i] = {table[i].name, table[i].range};
    }
    return texts;
}

// Gives the texts static storage: a description holds only a span, which would dangle over an
// array local to describe_kernel.
template <class Kernel>
constexpr auto kTexts = texts_of<Kernel>();

template <class Kernel>
constexpr EffectDescription describe_kernel(bool slot_effect) {
    return {Entry<Kernel>::id, Entry<Kernel>::name, slot_effect, kTexts<Kernel>};
}

constexpr std::array<EffectDescription, kEffectIdCount> kDescriptions = {
    describe_kernel<LowpassFilterEffect>(true), describe_kernel<DelayEffect>(true),
    describe_kernel<TubeSaturation>(true),      describe_kernel<TubeCompressor>(true),
    describe_kernel<TiltFilterEffect>(true),    describe_kernel<SoftLimiter>(false),
    describe_kernel<SpringReverbEffect>(true),  describe_kernel<Waveshaper>(true),
    describe_kernel<FeedbackWaveshaper>(true),  describe_kernel<PlateReverbEffect>(true),
};

// Also catches a missing row: a short initialiser leaves trailing elements zeroed, so the last
// would hold id 0 where 9 is expected.
constexpr bool ids_in_order() {
    for (std::size_t i = 0; i < kDescriptions.size(); ++i) {
        if (kDescriptions[i].id != i ||
            kDescriptions[i].slot_effect != names_slot_effect(kDescriptions[i].id)) {
            return false;
        }
    }
    return true;
}
static_assert(ids_in_order(),
              "the descriptions stand at their ids, and only the soft clipper is kept out of slots");

}  // namespace

// Kernels are picked by type because variant positions skip id 5: the spring reverb is id 6 but
// alternative 5. Only the delay uses bpm.
std::optional<SlotKernel> make_slot_kernel(std::uint32_t id, float sample_rate, float bpm) {
    switch (id) {
        case kLowpassId:
            // Fully open: a fresh low-pass only adds its output saturation.
            return SlotKernel(std::in_place_type<LowpassFilterEffect>, sample_rate, 20000.0f, 0.0f);
        case kDelayId:
            // One beat, a few gentle repeats, darkened above 8 kHz.
            return SlotKernel(std::in_place_type<DelayEffect>, std::uint8_t{2}, sample_rate, bpm, 0.3f, 0.3f,
                              8000.0f);
        case kTubeSaturationId:
            return SlotKernel(std::in_place_type<TubeSaturation>, sample_rate, 0.3f, 0.4f, 0.5f);
        case kTubeCompressorId:
            return SlotKernel(std::in_place_type<TubeCompressor>, sample_rate, -12.0f, 4.0f, 5.0f, 100.0f,
                              0.5f);
        case kTiltFilterId:
            return SlotKernel(std::in_place_type<TiltFilterEffect>, sample_rate);
        case kSpringReverbId:
            return SlotKernel(std::in_place_type<SpringReverbEffect>, sample_rate, 0.5f, 0.3f, 0.5f);
        case kWaveshaperId:
            // Transparent until drive and mix are raised.
            return SlotKernel(std::in_place_type<WaveshaperPair>, Waveshaper(), Waveshaper());
        // Each side gets its own kernel, since the feedback loop and envelope are per-channel
        // state.
        case kFeedbackWaveshaperId:
            return SlotKernel(std::in_place_type<FeedbackWaveshaperPair>, FeedbackWaveshaper(sample_rate),
                              FeedbackWaveshaper(sample_rate));
        case kPlateReverbId:
            return SlotKernel(std::in_place_type<PlateReverbEffect>, sample_rate, 0.5f, 0.3f, 0.5f);
        // Reached by the soft clipper's id 5 as well as by ids from 10 up.
        default:
            return std::nullopt;
    }
}

std::span<const EffectDescription> descriptions() noexcept {
    return kDescriptions;
}

// Accepts id 5 too, unlike make_slot_kernel. The pointer refers to the constant table and stays
// valid for the whole program.
const EffectDescription* describe(std::uint32_t id) noexcept {
    return names_global_effect(id) ? &kDescriptions[id] : nullptr;
}

}  // namespace velmo::effects
