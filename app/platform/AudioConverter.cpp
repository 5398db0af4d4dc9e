/*
 * Resamples planar float audio through libswresample, or copies it when input and output rates are
 * equal. create() checks the formats and builds the resampler, so a converter that exists can
 * serve buffers of its input format; convert() then restarts that resampler for each buffer, feeds
 * the input and drains it. A null resampler_ is what selects the plain copy. Failures in create()
 * give no converter, while convert() returns an error value.
 */
#include "platform/AudioConverter.h"

#include "platform/AudioFileReader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <cmath>

namespace velmo::platform {

namespace {

// Rates must be whole numbers because create() hands them to libswresample as int: 44100.5 is
// refused rather than silently cut to 44100. NaN and infinity fail the first test.
bool isUsableRate(double rate) {
    return std::isfinite(rate) && rate == std::floor(rate) && rate >= AudioFileReader::kMinimumSampleRate &&
           rate <= AudioFileReader::kMaximumSampleRate;
}

AudioFileError conversionFailure(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return AudioFileError{
        AudioFileError::Code::conversionFailed,
        QStringLiteral("The audio could not be converted: %1.").arg(QString::fromUtf8(text))};
}

}  // namespace

// swr_free() wants the address of the pointer so it can null it; here that only nulls the
// parameter's copy.
void AudioConverter::SwrDeleter::operator()(SwrContext* context) const {
    swr_free(&context);
}

std::optional<AudioConverter> AudioConverter::create(const AudioFormat& input, const AudioFormat& output) {
    if (!isUsableRate(input.sampleRate) || !isUsableRate(output.sampleRate) || output.channelCount < 1 ||
        input.channelCount < output.channelCount || input.channelCount > AudioFileReader::kMaximumChannels) {
        return std::nullopt;
    }
    // Channels may still be dropped on this path: 4 channels in and 2 out at one rate needs no
    // resampler, only a shorter copy loop.
    if (input.sampleRate == output.sampleRate) {
        return AudioConverter(input, output, nullptr);
    }
    // Only the kept channels go through the resampler, each to itself: an identity matrix, never a downmix.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, output.channelCount);
    SwrContext* resampler = nullptr;
    // Output settings come before input settings in this call. FLTP is planar float, one plane per
    // channel, which matches the separate channel vectors of AudioBuffer.
    const int allocated =
        swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(output.sampleRate),
                            &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(input.sampleRate), 0, nullptr);
    // The context holds its own copy of the layout, so the local one can be released before the
    // result is checked.
    av_channel_layout_uninit(&layout);
    if (allocated < 0 || resampler == nullptr) {
        swr_free(&resampler);
        return std::nullopt;
    }
    if (swr_init(resampler) < 0) {
        swr_free(&resampler);
        return std::nullopt;
    }
    return AudioConverter(input, output, resampler);
}

AudioConverter::AudioConverter(AudioFormat input, AudioFormat output, SwrContext* resampler)
    : input_(input), output_(output), resampler_(resampler) {}

// Moving hands over the resampler and leaves null behind, which convert() would take for equal
// rates, so a moved-from converter must not be used.
AudioConverter::AudioConverter(AudioConverter&&) noexcept = default;
AudioConverter& AudioConverter::operator=(AudioConverter&&) noexcept = default;
AudioConverter::~AudioConverter() = default;

Expected<AudioBuffer, AudioFileError> AudioConverter::convert(const AudioBuffer& input, qint64 capacity) {
    const qint64 frames = input.frameLength();
    // swr_convert() counts frames in int, hence the INT_MAX limits; past this check the casts
    // below cannot overflow.
    if (input.format != input_ || static_cast<int>(input.channels.size()) != input_.channelCount ||
        capacity < 0 || frames > INT_MAX || capacity > INT_MAX) {
        return Unexpected(AudioFileError{AudioFileError::Code::invalidArgument,
                                         QStringLiteral("The audio does not match the converter's format.")});
    }
    AudioBuffer output;
    output.format = output_;
    output.channels.resize(static_cast<std::size_t>(output_.channelCount));

    if (!resampler_) {
        const qint64 count = std::min(frames, capacity);
        for (int channel = 0; channel < output_.channelCount; ++channel) {
            const std::vector<float>& source = input.channels[static_cast<std::size_t>(channel)];
            output.channels[static_cast<std::size_t>(channel)].assign(source.begin(), source.begin() + count);
        }
        return output;
    }

    // The resampler writes straight into these vectors, so they are sized for the largest allowed
    // result first and trimmed to the real length at the end.
    for (std::vector<float>& channel : output.channels) {
        channel.resize(static_cast<std::size_t>(capacity));
    }
    std::vector<const uint8_t*> in(static_cast<std::size_t>(output_.channelCount));
    std::vector<uint8_t*> out(static_cast<std::size_t>(output_.channelCount));
    for (int channel = 0; channel < output_.channelCount; ++channel) {
        in[static_cast<std::size_t>(channel)] =
            reinterpret_cast<const uint8_t*>(input.channels[static_cast<std::size_t>(channel)].data());
        out[static_cast<std::size_t>(channel)] =
            reinterpret_cast<uint8_t*>(output.channels[static_cast<std::size_t>(channel)].data());
    }

    // Each call is a stream of its own: start from a clean filter state, then feed the whole input and flush
    // the filter's tail, as the stream ends after this input.
    const int reset = swr_init(resampler_.get());
    if (reset < 0) {
        return Unexpected(conversionFailure(reset));
    }
    // The return value counts frames per channel. Going from 48000 to 44100 Hz, 480 frames become
    // about 441, but the first call may give fewer because the filter holds some back.
    int written = swr_convert(resampler_.get(), out.data(), static_cast<int>(capacity), in.data(),
                              static_cast<int>(frames));
    if (written < 0) {
        return Unexpected(conversionFailure(written));
    }
    qint64 total = written;
    // Null input tells the resampler that the stream has ended. Each pass writes behind the
    // `total` frames already stored; zero frames means it is drained and stops the loop before
    // capacity is reached.
    while (total < capacity) {
        for (int channel = 0; channel < output_.channelCount; ++channel) {
            out[static_cast<std::size_t>(channel)] =
                reinterpret_cast<uint8_t*>(output.channels[static_cast<std::size_t>(channel)].data() + total);
        }
        written = swr_convert(resampler_.get(), out.data(), static_cast<int>(capacity - total), nullptr, 0);
        if (written < 0) {
            return Unexpected(conversionFailure(written));
        }
        if (written == 0) {
            break;
        }
        total += written;
    }
    for (std::vector<float>& channel : output.channels) {
        channel.resize(static_cast<std::size_t>(total));
    }
    return output;
}

}  // namespace velmo::platform
