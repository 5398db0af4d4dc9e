// The eight-wide instantiations of the curve take and return AVX vectors by value, for which the compiler
// warns that the calling convention differs without AVX; they are always inlined into the AVX2 pass, so no
// such call exists.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "effects/saturation_curve.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmo::effects {

namespace {

// Vectors per pass of shape_vectors: its quotients sit in a stack buffer of this many.
constexpr std::size_t kPassVectors = 64;

template <class Wide>
[[gnu::always_inline]] inline Wide load_vector(const unsigned char* bytes, std::size_t i) noexcept {
    Wide v;
    std::memcpy(&v, bytes + i * sizeof(Wide), sizeof(Wide));
    return v;
}
template <class Wide>
[[gnu::always_inline]] inline void store_vector(unsigned char* bytes, std::size_t i, Wide v) noexcept {
    std::memcpy(bytes + i * sizeof(Wide), &v, sizeof(Wide));
}

// The curve over `count` vectors of type Wide (Lanes or Lanes8) at `samples`, at each lane's gain and k, in
// two loops: the first leaves the arctangent's argument in place of each sample and its quotient in a
// buffer, the second finishes the arctangent and the curve. Every sample's chain through the curve is some
// forty dependent steps long; split in two, each loop's chains are short enough for the processor to overlap
// many samples (see dsp::atan_quotient). Each lane sees the operations of curve() in the same order.
template <class Wide>
[[gnu::always_inline]] inline void shape_vectors(Wide gain, Wide k, void* samples,
                                                 std::size_t count) noexcept {
    auto* const bytes = static_cast<unsigned char*>(samples);
    std::array<Wide, kPassVectors> quotients;
    for (std::size_t start = 0; start < count; start += kPassVectors) {
        const std::size_t end = std::min(count, start + kPassVectors);
        for (std::size_t i = start; i < end; ++i) {
            const Wide argument = curve_argument(load_vector<Wide>(bytes, i), gain, k);
            quotients[i - start] = dsp::atan_quotient(argument);
            store_vector(bytes, i, argument);
        }
        for (std::size_t i = start; i < end; ++i) {
            const Wide argument = load_vector<Wide>(bytes, i);
            store_vector(bytes, i, curve_of_atan(dsp::atan_from_quotient(argument, quotients[i - start]), k));
        }
    }
}

// The curve over `count` Lanes, as wide vectors of type Wide (Lanes or Lanes8) and a last narrow one when
// the count does not divide.
template <class Wide>
[[gnu::always_inline]] inline void shape_span(const PairCurve& pair, dsp::Lanes* samples,
                                              std::size_t count) noexcept {
    constexpr std::size_t kPerVector = sizeof(Wide) / sizeof(dsp::Lanes);
    Wide gain;
    Wide k;
    if constexpr (kPerVector == 1) {
        gain = pair.gain;
        k = pair.k;
    } else {
        gain = __builtin_shufflevector(pair.gain, pair.gain, 0, 1, 2, 3, 0, 1, 2, 3);
        k = __builtin_shufflevector(pair.k, pair.k, 0, 1, 2, 3, 0, 1, 2, 3);
    }
    shape_vectors(gain, k, samples, count / kPerVector);
    for (std::size_t i = count - count % kPerVector; i < count; ++i) {
        samples[i] = pair(samples[i]);
    }
}

using ShapeBlock = void (*)(const PairCurve&, dsp::Lanes*, std::size_t) noexcept;

ShapeBlock choose_shape_block() noexcept {
    return dsp::avx2_available() ? shape_block_avx2 : shape_block_sse;
}

// Chosen during static initialisation, so the render thread never pays for (or waits on) the choice.
const ShapeBlock chosen_shape_block = choose_shape_block();

}  // namespace

PairCurve::PairCurve(float left_drive, float left_warmth, float right_drive, float right_warmth) noexcept {
    const float left_gain = 1.0f + 7.0f * left_drive;
    const float right_gain = 1.0f + 7.0f * right_drive;
    const float left_k = 0.4f * left_warmth;
    const float right_k = 0.4f * right_warmth;
    gain = dsp::Lanes{left_gain, left_gain, right_gain, right_gain};
    k = dsp::Lanes{left_k, left_k, right_k, right_k};
}

void shape_block(const PairCurve& pair, dsp::Lanes* samples, std::size_t count) noexcept {
    chosen_shape_block(pair, samples, count);
}

void shape_block_sse(const PairCurve& pair, dsp::Lanes* samples, std::size_t count) noexcept {
    shape_span<dsp::Lanes>(pair, samples, count);
}

__attribute__((target("avx2"))) void shape_block_avx2(const PairCurve& pair, dsp::Lanes* samples,
                                                      std::size_t count) noexcept {
    shape_span<dsp::Lanes8>(pair, samples, count);
}

__attribute__((target("avx2"))) void shape_two_pairs_avx2(const PairCurve& low, const PairCurve& high,
                                                          dsp::Lanes8* samples, std::size_t count) noexcept {
    shape_vectors(__builtin_shufflevector(low.gain, high.gain, 0, 1, 2, 3, 4, 5, 6, 7),
                  __builtin_shufflevector(low.k, high.k, 0, 1, 2, 3, 4, 5, 6, 7), samples, count);
}

}  // namespace velmo::effects
