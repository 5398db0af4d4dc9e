/*
 * Decodes a whole audio file into sample arrays at the output's rate, then plays them once through
 * an audio output. Decoding checks the rate and the converted size before it reads samples, and
 * hands out a constant result that can be shared. The controls and the render callback share one
 * Playback: the callback advances the position and raises the end flag, and the controls read both
 * without a lock.
 */
#include "library/PreviewSound.h"

#include "platform/AudioConverter.h"
#include "platform/AudioFileHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmo::library {

namespace {

// A preview is heard in stereo at most; further channels of a file are left out (the converter keeps the
// first ones), and a mono file plays on both sides.
constexpr int kMaximumPreviewChannels = 2;

platform::AudioFileError previewError(platform::AudioFileError::Code code, const char* message) {
    return platform::AudioFileError{code, QString::fromUtf8(message)};
}

}  // namespace

platform::Expected<std::shared_ptr<const PreviewAudio>, platform::AudioFileError> PreviewAudio::decode(
    const QUrl& file, double outputSampleRate) {
    // The finite test is needed on its own: NaN makes both range comparisons false and would
    // otherwise get through.
    if (!std::isfinite(outputSampleRate) ||
        outputSampleRate < platform::AudioFileReader::kMinimumSampleRate ||
        outputSampleRate > platform::AudioFileReader::kMaximumSampleRate) {
        return platform::Unexpected(previewError(platform::AudioFileError::Code::invalidArgument,
                                                 "The preview output has no usable sample rate."));
    }
    auto reader = platform::openAudioFileForReading(file);
    if (!reader) {
        return platform::Unexpected(reader.error());
    }
    const platform::AudioFormat input = reader->processingFormat();
    const platform::AudioFormat output{outputSampleRate,
                                       std::min(input.channelCount, kMaximumPreviewChannels)};

    // The reader caps what a file may hold at its own rate; a low-rate file converted up could still grow
    // far past that cap, so the converted size is checked before anything is converted.
    const double capacity =
        std::ceil(static_cast<double>(reader->length()) * output.sampleRate / input.sampleRate) + 1.0;
    // Written as a negated "fits" so that a NaN size is refused too. For example, 80,000 mono
    // frames at 8 kHz converted to 48 kHz need 480,000 + 1 = 480,001 samples.
    if (!(capacity * output.channelCount <=
          static_cast<double>(platform::AudioFileReader::kMaximumSamples))) {
        return platform::Unexpected(previewError(platform::AudioFileError::Code::outsideLimits,
                                                 "The audio file is too long to preview."));
    }

    auto samples = reader->read(reader->length());
    if (!samples) {
        return platform::Unexpected(samples.error());
    }
    auto converter = platform::AudioConverter::create(input, output);
    if (!converter) {
        return platform::Unexpected(previewError(platform::AudioFileError::Code::conversionFailed,
                                                 "The audio file cannot be converted for preview."));
    }
    // The capacity is already whole after the rounding up, so the cast drops nothing.
    auto converted = converter->convert(samples.value(), static_cast<qint64>(capacity));
    if (!converted) {
        return platform::Unexpected(converted.error());
    }

    auto audio = std::make_shared<PreviewAudio>();
    audio->sampleRate = output.sampleRate;
    // The length is read while the channel arrays are still in place; the next line moves them
    // out.
    audio->frames = converted->frameLength();
    audio->channels = std::move(converted.value().channels);
    return std::shared_ptr<const PreviewAudio>(std::move(audio));
}

// Copies what is left from the position and pads with silence. With 1,000 frames in all, the
// position at 900 and 256 requested, 100 are copied, 156 are zeroed, the position becomes 1,000
// and the end flag is set. Later calls find nothing available and write only silence.
void PreviewSound::Playback::render(const platform::AudioRenderRequest& request) {
    const qint64 total = audio->frames;
    // Relaxed order is enough: only this method writes the position, and the samples it indexes do
    // not change.
    const qint64 start = position.load(std::memory_order_relaxed);
    const qint64 available = std::max<qint64>(0, total - start);
    const qint64 frames = std::min<qint64>(request.frames, available);
    const int sourceChannels = static_cast<int>(audio->channels.size());

    for (int output = 0; output < request.outputCount; ++output) {
        float* destination = request.outputs[output];
        if (destination == nullptr) {
            continue;
        }
        if (sourceChannels > 0 && frames > 0) {
            // Outputs beyond the last source channel repeat that channel: for a mono file, output
            // 1 takes min(1, 0) = channel 0.
            const std::vector<float>& source =
                audio->channels[static_cast<std::size_t>(std::min(output, sourceChannels - 1))];
            std::memcpy(destination, source.data() + start, static_cast<std::size_t>(frames) * sizeof(float));
        } else {
            std::fill(destination, destination + frames, 0.0f);
        }
        std::fill(destination + frames, destination + request.frames, 0.0f);
    }

    position.store(start + frames, std::memory_order_relaxed);
    // An empty file gets here with 0 >= 0, so it ends on its first render call. The release store
    // pairs with the acquire load in isPlaying().
    if (start + frames >= total) {
        reachedEnd.store(true, std::memory_order_release);
    }
}

PreviewSound::PreviewSound(std::shared_ptr<const PreviewAudio> audio, platform::AudioOutput& output)
    : playback_(std::make_shared<Playback>()), output_(output) {
    playback_->audio = std::move(audio);
}

PreviewSound::~PreviewSound() {
    stop();
}

// A call on a sound already started does not start it again; it reports isPlaying(), which is
// false once the last frame has been rendered.
bool PreviewSound::play() {
    if (started_) {
        return isPlaying();
    }
    // The output is shared by every preview of a player; a previous one may have left it running.
    output_.stop();
    // The callback captures its own reference to the playback data instead of `this`, so it never
    // touches the PreviewSound itself.
    std::shared_ptr<Playback> playback = playback_;
    started_ =
        output_.start([playback](const platform::AudioRenderRequest& request) { playback->render(request); });
    return started_;
}

// The output is left alone unless this sound started it, so destroying a sound that was never
// played does not cut off another preview on the shared output.
void PreviewSound::stop() {
    if (started_) {
        output_.stop();
        started_ = false;
    }
}

// Reaching the end does not stop the output here; it goes on rendering silence until it is
// stopped, which is why the flag is checked as well.
bool PreviewSound::isPlaying() const {
    return started_ && output_.isRunning() && !playback_->reachedEnd.load(std::memory_order_acquire);
}

// Frames divided by the rate: 24,000 frames at 48 kHz are 0.5 s. A default-made PreviewAudio has
// rate 0 and gives 0 instead of a division by zero.
double PreviewSound::currentTime() const {
    const double rate = playback_->audio->sampleRate;
    return rate > 0.0 ? static_cast<double>(playback_->position.load(std::memory_order_relaxed)) / rate : 0.0;
}

double PreviewSound::duration() const {
    const double rate = playback_->audio->sampleRate;
    return rate > 0.0 ? static_cast<double>(playback_->audio->frames) / rate : 0.0;
}

}  // namespace velmo::library
