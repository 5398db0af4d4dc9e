#pragma once

// Converts deinterleaved float audio to another sample rate and channel count with libswresample.
//
// Channels are mapped one to one: the output keeps the first channels of the input and drops the rest (no
// downmix), which is how a converter without a channel map treats a file with more channels than wanted. An
// output with more channels than the input is not supported.

#include "platform/AudioBuffer.h"
#include "platform/Expected.h"

#include <memory>
#include <optional>

struct SwrContext;

namespace velmo::platform {

class AudioConverter {
public:
    // None when the formats cannot be converted (a rate outside the reader's range, no channels, more output
    // channels than input channels).
    static std::optional<AudioConverter> create(const AudioFormat& input, const AudioFormat& output);

    AudioConverter(AudioConverter&&) noexcept;
    AudioConverter& operator=(AudioConverter&&) noexcept;
    ~AudioConverter();

    const AudioFormat& inputFormat() const { return input_; }
    const AudioFormat& outputFormat() const { return output_; }

    // Thread: any (one call at a time per converter). Converts all of `input` as one stream of its own that
    // ends after it, so the resampler's tail is flushed into the result. At most `capacity` frames are
    // returned; a resampler needs at most ceil(frames × output rate / input rate) + 1. Equal rates copy the
    // samples unchanged.
    Expected<AudioBuffer, AudioFileError> convert(const AudioBuffer& input, qint64 capacity);

private:
    struct SwrDeleter {
        void operator()(SwrContext* context) const;
    };

    AudioConverter(AudioFormat input, AudioFormat output, SwrContext* resampler);

    AudioFormat input_;
    AudioFormat output_;
    // None when the rates are equal.
    std::unique_ptr<SwrContext, SwrDeleter> resampler_;
};

}  // namespace velmo::platform
