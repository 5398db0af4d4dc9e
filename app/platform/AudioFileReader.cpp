/*
 * Decodes a whole local audio file into one interleaved float array and serves frames from it.
 * open() checks the path, the container and the header's figures, then sends the chosen stream's
 * packets through StreamDecoder, which converts each decoded frame and appends it. The header's
 * figures serve to refuse a file early and to reserve memory; once a frame has been decoded,
 * format and length come from the data. Afterwards read() and setFramePosition() share one
 * position, and takeInterleaved() empties the reader. Failures travel as AudioFileError values.
 */
#include "platform/AudioFileReader.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

namespace velmo::platform {

namespace {

// The demuxers of the formats the application reads; "mov" also serves m4a and mp4.
constexpr const char* kDemuxerWhitelist = "wav,aiff,flac,mp3,aac,mov,ogg";
// The decoders those containers carry audio in. Anything else in a file (a video track, an exotic codec) is
// never decoded.
constexpr const char* kDecoderWhitelist =
    "pcm_u8,pcm_s8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_s64le,pcm_s64be,"
    "pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,pcm_alaw,pcm_mulaw,adpcm_ima_wav,adpcm_ms,"
    "flac,mp3float,mp3,mp2float,mp2,aac,aac_fixed,alac,vorbis,opus";

// The deleters let unique_ptr own FFmpeg objects, so every early return in open() releases them.
// FFmpeg's free functions take the address of a pointer, here that of the by-value parameter.
struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct DictionaryDeleter {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

QString ffmpegText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return QString::fromUtf8(text);
}

AudioFileError failure(AudioFileError::Code code, QString message) {
    return AudioFileError{code, std::move(message)};
}

// Messages show the file name without its folders: “/music/loops/kick.wav” becomes “kick.wav”.
QString nameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// Splits failures in two: the file system's own refusals keep FFmpeg's text as cannotOpen, and
// every other code counts as notAudio. AVERROR() turns an errno value into FFmpeg's negative form,
// so the comparison must go through it.
AudioFileError openFailure(const QString& path, int error) {
    if (error == AVERROR(ENOENT) || error == AVERROR(EACCES) || error == AVERROR(EISDIR) ||
        error == AVERROR(EPERM)) {
        return failure(
            AudioFileError::Code::cannotOpen,
            QStringLiteral("The audio file “%1” cannot be opened: %2.").arg(nameOf(path), ffmpegText(error)));
    }
    return failure(AudioFileError::Code::notAudio,
                   QStringLiteral("The file “%1” is not audio in a format this application reads (WAV, AIFF, "
                                  "FLAC, MP3, AAC, M4A or Ogg).")
                       .arg(nameOf(path)));
}

// Gives an error, or none when the format is acceptable. It runs on the header in open() and again
// on the first decoded frame. Passing it guarantees at least one channel, which the divisions by
// channel count elsewhere rely on. For example, 0 channels is notAudio, while 64 channels or 500
// Hz is outsideLimits.
std::optional<AudioFileError> checkFormat(const QString& path, int sampleRate, int channelCount) {
    if (channelCount < 1 || sampleRate <= 0) {
        return failure(AudioFileError::Code::notAudio,
                       QStringLiteral("The file “%1” declares no usable audio format.").arg(nameOf(path)));
    }
    if (channelCount > AudioFileReader::kMaximumChannels) {
        return failure(AudioFileError::Code::outsideLimits,
                       QStringLiteral("The audio file “%1” declares %2 channels; at most %3 are read.")
                           .arg(nameOf(path))
                           .arg(channelCount)
                           .arg(AudioFileReader::kMaximumChannels));
    }
    if (sampleRate < AudioFileReader::kMinimumSampleRate ||
        sampleRate > AudioFileReader::kMaximumSampleRate) {
        return failure(
            AudioFileError::Code::outsideLimits,
            QStringLiteral("The audio file “%1” declares a sample rate of %2 Hz, outside %3–%4 Hz.")
                .arg(nameOf(path))
                .arg(sampleRate)
                .arg(AudioFileReader::kMinimumSampleRate)
                .arg(AudioFileReader::kMaximumSampleRate));
    }
    return std::nullopt;
}

AudioFileError tooManySamples(const QString& path) {
    return failure(
        AudioFileError::Code::outsideLimits,
        QStringLiteral("The audio file “%1” is longer than this application reads (at most %2 samples "
                       "across all channels).")
            .arg(nameOf(path))
            .arg(AudioFileReader::kMaximumSamples));
}

// Dividing the cap instead of multiplying the frames cannot overflow, however large a header's
// claim is. In stereo the limit is 2^27 / 2 = 67108864 frames: exactly that many pass, one more
// does not. `channelCount` must not be zero.
bool exceedsSampleCap(qint64 frames, int channelCount) {
    return frames > AudioFileReader::kMaximumSamples / channelCount;
}

// The frames the header declares, or none when it does not say. An estimate is good enough here: it only
// serves to refuse an absurd file before decoding it.
std::optional<qint64> declaredFrames(const AVFormatContext& context, const AVStream& stream, int sampleRate) {
    // The stream's own duration is preferred, as the container's may cover a longer video track.
    // It counts time_base ticks: 141120000 ticks of 1/14112000 s are 10 s, or 441000 frames at
    // 44100 Hz.
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && stream.time_base.num > 0 &&
        stream.time_base.den > 0) {
        return av_rescale_q(stream.duration, stream.time_base, AVRational{1, sampleRate});
    }
    if (context.duration != AV_NOPTS_VALUE && context.duration > 0) {
        // The container's duration is in microseconds: 2500000 at 48000 Hz gives 120000 frames.
        return av_rescale_q(context.duration, AVRational{1, AV_TIME_BASE}, AVRational{1, sampleRate});
    }
    return std::nullopt;
}

// The samples to reserve for decoding: the header's length when it gives one (already checked against the
// cap), with a little room for a length that the header only estimates (an mp3 without a frame index).
std::size_t reservationFor(const std::optional<qint64>& frames, int channelCount) {
    // Without a declared length nothing is reserved, and the array grows as frames arrive.
    if (!frames) {
        return 0;
    }
    // The room is 1/64 of the length plus 4096 frames, limited to the cap. For 441000 stereo
    // frames that is 441000 + 6890 + 4096 = 451986 frames, or 903972 samples.
    const qint64 roomy =
        std::min(*frames + *frames / 64 + 4'096, AudioFileReader::kMaximumSamples / channelCount);
    return static_cast<std::size_t>(roomy) * static_cast<std::size_t>(channelCount);
}

// A floating-point file can hold NaN or infinity (or a double too large for a float): such a sample becomes
// silence, so one bad value cannot poison a mix, a filter's state or a peak meter downstream.
float finiteOrSilence(double sample) {
    const auto value = static_cast<float>(sample);
    return std::isfinite(value) ? value : 0.0f;
}

// Converts `count` consecutive samples in the frame's sample format to float, writing every `stride`-th
// slot of `out`, scaled to ±1 the way integer PCM maps to float (full scale is 2^(bits − 1)). A stride of
// the channel count writes one channel of interleaved frames.
void convertSamples(float* out, std::size_t stride, const uint8_t* data, AVSampleFormat format,
                    std::size_t count) {
    // Planar and packed variants of a format store each sample alike, so both are reduced to the
    // packed one here; the caller expresses the layout through `data`, `stride` and `count`.
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: {
            for (std::size_t index = 0; index < count; ++index) {
                // Unsigned 8-bit audio has its silence at 128: 0 becomes -1, 128 becomes 0 and 255
                // becomes 127/128.
                out[index * stride] = (static_cast<float>(data[index]) - 128.0f) / 128.0f;
            }
            break;
        }
        case AV_SAMPLE_FMT_S16: {
            const auto* samples = reinterpret_cast<const int16_t*>(data);
            for (std::size_t index = 0; index < count; ++index) {
                out[index * stride] = static_cast<float>(samples[index]) / 32768.0f;
            }
            break;
        }
        case AV_SAMPLE_FMT_S32: {
            const auto* samples = reinterpret_cast<const int32_t*>(data);
            for (std::size_t index = 0; index < count; ++index) {
                // Every 32-bit integer is exact in double, so only the final narrowing rounds; the
                // largest value comes out as exactly 1.0. FFmpeg has no 24-bit sample format, so
                // 24-bit audio arrives here too, in the upper bits.
                out[index * stride] = static_cast<float>(static_cast<double>(samples[index]) / 2147483648.0);
            }
            break;
        }
        case AV_SAMPLE_FMT_S64: {
            const auto* samples = reinterpret_cast<const int64_t*>(data);
            for (std::size_t index = 0; index < count; ++index) {
                out[index * stride] =
                    static_cast<float>(static_cast<double>(samples[index]) / 9223372036854775808.0);
            }
            break;
        }
        case AV_SAMPLE_FMT_FLT: {
            const auto* samples = reinterpret_cast<const float*>(data);
            for (std::size_t index = 0; index < count; ++index) {
                // Float sources are not clipped: a sample of 1.5 stays 1.5. Only values that are
                // not finite are replaced.
                out[index * stride] = finiteOrSilence(samples[index]);
            }
            break;
        }
        case AV_SAMPLE_FMT_DBL: {
            const auto* samples = reinterpret_cast<const double*>(data);
            for (std::size_t index = 0; index < count; ++index) {
                out[index * stride] = finiteOrSilence(samples[index]);
            }
            break;
        }
        // An unhandled format still fills its slots, with silence, so the frame count and the
        // position of later audio stay right.
        default:
            for (std::size_t index = 0; index < count; ++index) {
                out[index * stride] = 0.0f;
            }
            break;
    }
}

// Decodes one audio stream to the end, converting every frame straight into one interleaved array.
class StreamDecoder {
public:
    // `expectedSamples` (already capped) reserves the array once, so a file whose header tells its length
    // truly is decoded without the array moving.
    StreamDecoder(QString path, AVCodecContext* codec, std::size_t expectedSamples)
        : path_(std::move(path)), codec_(codec) {
        samples_.reserve(expectedSamples);
    }

    // Sends one packet (null flushes) and takes every frame it yields. Damaged packets are skipped, as a
    // player would; only an error that is not about the data ends decoding.
    std::optional<AudioFileError> decode(const AVPacket* packet) {
        // A decoder refuses new packets while finished frames wait inside it. The loop below takes
        // frames until none are left, so the next call finds room.
        const int sent = avcodec_send_packet(codec_, packet);
        if (sent == AVERROR_INVALIDDATA) {
            ++damagedPackets_;
            return std::nullopt;
        }
        // AVERROR_EOF here means that the decoder was already flushed; the loop below then meets
        // the same code and returns without an error.
        if (sent < 0 && sent != AVERROR_EOF) {
            return failure(AudioFileError::Code::decodeFailed,
                           QStringLiteral("The audio in “%1” could not be decoded: %2.")
                               .arg(nameOf(path_), ffmpegText(sent)));
        }
        for (;;) {
            // One packet may yield no frame or several. EAGAIN asks for more input, and EOF comes
            // once a flushed decoder is empty; both end this call normally.
            const int received = avcodec_receive_frame(codec_, frame_.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return std::nullopt;
            }
            if (received == AVERROR_INVALIDDATA) {
                ++damagedPackets_;
                continue;
            }
            if (received < 0) {
                return failure(AudioFileError::Code::decodeFailed,
                               QStringLiteral("The audio in “%1” could not be decoded: %2.")
                                   .arg(nameOf(path_), ffmpegText(received)));
            }
            // take() has copied what it needs into samples_ when it returns, so the frame can be
            // released before its result is looked at.
            auto taken = take(*frame_);
            av_frame_unref(frame_.get());
            if (taken) {
                return taken;
            }
        }
    }

    // Empty until a frame has passed the format check; open() uses that to recognise a file that
    // gave no audio.
    const std::optional<AudioFormat>& format() const { return format_; }
    // Not const, so that open() can move the array out instead of copying it.
    std::vector<float>& samples() { return samples_; }
    qint64 frames() const { return frames_; }
    int damagedPackets() const { return damagedPackets_; }

private:
    // Appends one decoded frame to samples_. The first frame, not the header, fixes the format,
    // since a decoder may produce something other than what the header declared. Later frames must
    // match it, because a single interleaved array has one channel count and one rate throughout.
    std::optional<AudioFileError> take(const AVFrame& frame) {
        const int channels = frame.ch_layout.nb_channels;
        if (!format_) {
            if (auto refused = checkFormat(path_, frame.sample_rate, channels)) {
                return refused;
            }
            format_ = AudioFormat{static_cast<double>(frame.sample_rate), channels};
        } else if (channels != format_->channelCount ||
                   frame.sample_rate != static_cast<int>(format_->sampleRate)) {
            return failure(
                AudioFileError::Code::decodeFailed,
                QStringLiteral("The audio in “%1” changes its sample rate or channel count part-way.")
                    .arg(nameOf(path_)));
        }
        // This comes after the format is set, so even a frame without samples counts as a decoded
        // one for open().
        if (frame.nb_samples <= 0) {
            return std::nullopt;
        }
        // Checked before the array grows, so memory stays bounded even when the header gave no
        // length or too small a one.
        if (exceedsSampleCap(frames_ + frame.nb_samples, channels)) {
            return tooManySamples(path_);
        }
        const auto format = static_cast<AVSampleFormat>(frame.format);
        const auto width = static_cast<std::size_t>(channels);
        const auto count = static_cast<std::size_t>(frame.nb_samples);
        const std::size_t start = samples_.size();
        samples_.resize(start + count * width);
        // Taken after the resize, which may have moved the array.
        float* out = samples_.data() + start;
        // Planar frames keep each channel in its own plane. In stereo, channel 1 starts at out[1]
        // and goes on to out[3] and out[5]. The planes are read through extended_data because the
        // frame's `data` array has only 8 entries, fewer than the 32 channels allowed.
        if (av_sample_fmt_is_planar(format) != 0) {
            for (std::size_t channel = 0; channel < width; ++channel) {
                convertSamples(out + channel, width, frame.extended_data[channel], format, count);
            }
        } else {
            // Packed samples are interleaved already: one run over the whole frame.
            convertSamples(out, 1, frame.extended_data[0], format, count * width);
        }
        frames_ += frame.nb_samples;
        return std::nullopt;
    }

    QString path_;
    // Borrowed: open() owns the codec context and declares it before the decoder, so it is
    // destroyed after it.
    AVCodecContext* codec_;
    // One frame is reused for every receive call, so its contents last only until the next one.
    std::unique_ptr<AVFrame, FrameDeleter> frame_{av_frame_alloc()};
    std::optional<AudioFormat> format_;
    std::vector<float> samples_;
    qint64 frames_ = 0;
    // Lets open() tell a damaged file from an empty one when no frame was decoded.
    int damagedPackets_ = 0;
};

}  // namespace

// Works from cheap checks to costly ones: path, container, declared format and length, codec, and
// only then the decoding that fills memory. The FFmpeg objects live only during this call; the
// returned reader keeps just the format and the samples.
Expected<AudioFileReader, AudioFileError> AudioFileReader::open(const QString& path) {
    // FFmpeg reports every damaged packet on the console; the caller gets the outcome as an error value
    // instead.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so this also quiets other users of FFmpeg in it.
    // call_once keeps simultaneous first calls from different threads from racing.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

    // These checks give a missing file and a folder messages of their own. The file can still
    // vanish before it is opened; openFailure() covers that case.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        return Unexpected(failure(AudioFileError::Code::cannotOpen,
                                  QStringLiteral("The audio file “%1” does not exist.").arg(nameOf(path))));
    }
    if (!info.isFile()) {
        return Unexpected(failure(AudioFileError::Code::cannotOpen,
                                  QStringLiteral("“%1” is not a file.").arg(nameOf(path))));
    }

    // av_dict_set() allocates the dictionary and may change the pointer, so ownership is taken
    // only after the last entry is set.
    AVDictionary* rawOptions = nullptr;
    av_dict_set(&rawOptions, "format_whitelist", kDemuxerWhitelist, 0);
    av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
    av_dict_set(&rawOptions, "codec_whitelist", kDecoderWhitelist, 0);
    // An mp4 may point at other files for its media; never follow it.
    av_dict_set(&rawOptions, "enable_drefs", "0", 0);
    std::unique_ptr<AVDictionary, DictionaryDeleter> options(rawOptions);

    // "file:" keeps a colon in the path from being read as a protocol name.
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(info.absoluteFilePath());
    AVFormatContext* rawContext = nullptr;
    // avformat_open_input() frees the dictionary it is given and puts one with the unused entries
    // in its place. Ownership is therefore given up before the call and taken back after it, on
    // success and failure alike.
    AVDictionary* openOptions = options.release();
    const int opened = avformat_open_input(&rawContext, url.constData(), nullptr, &openOptions);
    options.reset(openOptions);
    // On failure FFmpeg has already freed the context and nulled the pointer, so there is nothing
    // to close.
    if (opened < 0) {
        return Unexpected(openFailure(path, opened));
    }
    std::unique_ptr<AVFormatContext, FormatContextDeleter> context(rawContext);

    // Reads ahead into the file to fill in stream parameters that some headers leave out; the
    // checks below depend on them. A failure is passed on as invalid data, which openFailure()
    // reports as notAudio.
    if (avformat_find_stream_info(context.get(), nullptr) < 0) {
        return Unexpected(openFailure(path, AVERROR_INVALIDDATA));
    }
    const AVCodec* decoder = nullptr;
    // The two -1 arguments ask for no particular stream and no related one, so FFmpeg picks the
    // best audio stream and names a decoder for it. In a file with video and audio, this selects
    // the audio.
    const int streamIndex = av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || decoder == nullptr) {
        return Unexpected(failure(
            AudioFileError::Code::notAudio,
            QStringLiteral("The file “%1” holds no audio this application can decode.").arg(nameOf(path))));
    }
    const AVStream& stream = *context->streams[streamIndex];
    const int declaredRate = stream.codecpar->sample_rate;
    const int declaredChannels = stream.codecpar->ch_layout.nb_channels;
    // Must come before the length checks: they divide by the channel count and rescale to the
    // rate, so both have to be positive.
    if (auto refused = checkFormat(path, declaredRate, declaredChannels)) {
        return Unexpected(*refused);
    }
    // A file without a declared length passes here, and the cap is then enforced frame by frame
    // during decoding.
    const auto frames = declaredFrames(*context, stream, declaredRate);
    if (frames && exceedsSampleCap(*frames, declaredChannels)) {
        return Unexpected(tooManySamples(path));
    }

    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) {
        return Unexpected(failure(AudioFileError::Code::decodeFailed,
                                  QStringLiteral("The audio in “%1” cannot be decoded.").arg(nameOf(path))));
    }
    // Copying the stream's parameters does not bring its time base along, and the decoder needs it
    // to interpret packet timestamps.
    codec->pkt_timebase = stream.time_base;
    AVDictionary* codecOptions = nullptr;
    // This is a separate codec context, so the whitelist given when the container was opened does
    // not reach it and is set again.
    av_dict_set(&codecOptions, "codec_whitelist", kDecoderWhitelist, 0);
    const int codecOpened = avcodec_open2(codec.get(), decoder, &codecOptions);
    // Entries that avcodec_open2() did not use remain in the dictionary, so it is freed whatever
    // the outcome.
    av_dict_free(&codecOptions);
    if (codecOpened < 0) {
        return Unexpected(
            failure(AudioFileError::Code::notAudio,
                    QStringLiteral("The audio in “%1” is in an encoding this application does not "
                                   "read.")
                        .arg(nameOf(path))));
    }

    StreamDecoder decoding(path, codec.get(), reservationFor(frames, declaredChannels));
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet) {
        return Unexpected(failure(AudioFileError::Code::decodeFailed,
                                  QStringLiteral("The audio in “%1” cannot be decoded.").arg(nameOf(path))));
    }
    for (;;) {
        // A read error other than the end (a truncated or damaged file) ends the data; what was decoded
        // stays.
        if (av_read_frame(context.get(), packet.get()) < 0) {
            break;
        }
        std::optional<AudioFileError> error;
        // The demuxer returns packets of all streams in file order; those of other streams are
        // dropped undecoded.
        if (packet->stream_index == streamIndex) {
            error = decoding.decode(packet.get());
        }
        // Released before the error is examined, so every pass, including a failing one, leaves
        // the packet empty for the next read.
        av_packet_unref(packet.get());
        if (error) {
            return Unexpected(*error);
        }
    }
    // Some decoders hold frames back until they know that no more input follows. The null packet
    // releases them; without it the end of such a file would be lost.
    if (auto error = decoding.decode(nullptr)) {
        return Unexpected(*error);
    }

    // No frame came out at all. Damaged packets make that a failure; without them the file counts
    // as empty and takes its format from the header.
    if (!decoding.format()) {
        if (decoding.damagedPackets() > 0) {
            return Unexpected(failure(
                AudioFileError::Code::decodeFailed,
                QStringLiteral("The audio in “%1” is damaged and could not be decoded.").arg(nameOf(path))));
        }
        // A valid file without samples: an empty recording.
        return AudioFileReader(AudioFormat{static_cast<double>(declaredRate), declaredChannels}, {});
    }
    return AudioFileReader(*decoding.format(), std::move(decoding.samples()));
}

// Members are initialised in the order they are declared, so length_ can be computed from
// interleaved_ and format_: 88200 stereo samples make 44100 frames. The channel count must be at
// least 1, which checkFormat() has ensured on every path in open().
AudioFileReader::AudioFileReader(AudioFormat format, std::vector<float> interleaved)
    : format_(format),
      interleaved_(std::move(interleaved)),
      length_(static_cast<qint64>(interleaved_.size() / static_cast<std::size_t>(format_.channelCount))) {}

void AudioFileReader::setFramePosition(qint64 frame) {
    // With 1000 frames, -5 becomes 0 and 2000 becomes 1000. Standing at the length is valid; the
    // next read then returns no frames.
    position_ = std::clamp<qint64>(frame, 0, length_);
}

Expected<AudioBuffer, AudioFileError> AudioFileReader::read(qint64 frameCount) {
    if (frameCount < 0) {
        return Unexpected(failure(AudioFileError::Code::invalidArgument,
                                  QStringLiteral("A negative number of frames cannot be read.")));
    }
    // position_ never exceeds length_, so the remainder cannot be negative. At position 900 of
    // 1000, a request for 256 gives 100 frames. At the end the result is a buffer with empty
    // channels, not an error.
    const auto count = static_cast<std::size_t>(std::min(frameCount, length_ - position_));
    const auto width = static_cast<std::size_t>(format_.channelCount);
    const float* first = interleaved_.data() + static_cast<std::size_t>(position_) * width;
    AudioBuffer buffer;
    buffer.format = format_;
    buffer.channels.resize(width, std::vector<float>(count));
    for (std::size_t channel = 0; channel < width; ++channel) {
        float* out = buffer.channels[channel].data();
        for (std::size_t frame = 0; frame < count; ++frame) {
            // `first` already points at the current position, so in stereo, frame 3 of channel 1
            // is first[7].
            out[frame] = first[frame * width + channel];
        }
    }
    position_ += static_cast<qint64>(count);
    return buffer;
}

Expected<std::vector<float>, AudioFileError> AudioFileReader::takeInterleaved(qint64 frameCount) {
    if (frameCount < 0) {
        return Unexpected(failure(AudioFileError::Code::invalidArgument,
                                  QStringLiteral("A negative number of frames cannot be read.")));
    }
    // Refusing before the array is moved keeps the reader intact, and it also bounds the
    // multiplication in the resize below.
    if (exceedsSampleCap(frameCount, format_.channelCount)) {
        return Unexpected(
            failure(AudioFileError::Code::outsideLimits,
                    QStringLiteral("The audio cannot be fitted to %1 frames: at most %2 samples "
                                   "across all channels are held.")
                        .arg(frameCount)
                        .arg(kMaximumSamples)));
    }
    // The decoded array itself, cut or padded with silence in place: no copy unless padding outgrows it.
    std::vector<float> samples = std::move(interleaved_);
    interleaved_ = {};
    // With 1000 stereo frames held, asking for 1200 gives 2400 samples, the last 400 of them zero;
    // asking for 800 keeps the first 1600. Cutting does not shrink the allocation.
    samples.resize(static_cast<std::size_t>(frameCount) * static_cast<std::size_t>(format_.channelCount),
                   0.0f);
    // With length and position at zero, later reads return empty buffers, and a second call here
    // gives pure silence of the requested length.
    length_ = 0;
    position_ = 0;
    return samples;
}

}  // namespace velmo::platform
