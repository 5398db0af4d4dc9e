/*
 * Builds test signals as float channels, writes them to files and gives tests the means to check
 * what comes back. Samples go from a generator into one of the writers, which take the frame count
 * from the first channel, so no other channel may be shorter. The writers report failure through
 * their bool result, except the one that returns a URL, which fails the running test instead. The
 * functions share no state.
 */
#pragma once

// Audio files made at test time: libsndfile writes WAV, AIFF, FLAC, Ogg and AU; FFmpeg's encoders write MP3
// and AAC (in M4A or ADTS) when the installed libraries carry them. Nothing is downloaded.
//
// Header-only (test folders compile only their *_test.cpp files); shared by the tests of every folder that
// reads audio files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>
#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace velmo::platform {

namespace fixtures {

using Channels = std::vector<std::vector<float>>;

// Starts at phase zero, so the first sample is 0. At 44100 Hz a 441 Hz tone repeats every 100
// frames and reaches `amplitude` at frame 25.
inline std::vector<float> sine(std::int64_t frames, double frequency, double sampleRate,
                               double amplitude = 0.5) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        samples[static_cast<std::size_t>(frame)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                    static_cast<double>(frame) / sampleRate));
    }
    return samples;
}

// Every frame tells its position: 16-bit values that a 16-bit file stores exactly.
inline std::vector<float> ramp(std::int64_t frames, int offset) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        // With offset 0, frame 0 gives -30000, frame 8571 gives 29997, and frame 8572 wraps to
        // -29996. Since 7 and 60000 share no factor, a value recurs only after 60000 frames.
        // Different offsets tell channels apart.
        const int value = static_cast<int>((frame * 7 + offset) % 60000) - 30000;
        samples[static_cast<std::size_t>(frame)] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

// The frequency of a signal from its rising zero crossings, between the first and the last one.
inline double zeroCrossingFrequency(const std::vector<float>& samples, double sampleRate,
                                    std::size_t skip = 0) {
    std::vector<double> crossings;
    // Starts at 1 at the earliest because each step looks back one sample. `skip` drops samples at
    // both ends, where a codec's padding or a fade could disturb the crossings.
    for (std::size_t index = std::max<std::size_t>(skip, 1); index + skip < samples.size(); ++index) {
        const float before = samples[index - 1];
        const float after = samples[index];
        if (before < 0.0f && after >= 0.0f) {
            // Linear interpolation places the crossing between two samples: from -0.1 to 0.3 it
            // lies 0.25 of a frame after the earlier one.
            crossings.push_back(static_cast<double>(index - 1) + before / (before - after));
        }
    }
    if (crossings.size() < 2) {
        return 0.0;
    }
    // N crossings enclose N - 1 periods: 11 crossings spread over 1000 frames at 44100 Hz give 10
    // * 44100 / 1000 = 441 Hz.
    return static_cast<double>(crossings.size() - 1) * sampleRate / (crossings.back() - crossings.front());
}

// Writes deinterleaved channels with libsndfile; `format` is a SF_FORMAT_* container | encoding.
inline bool writeSndfile(const QString& path, int format, int sampleRate, const Channels& channels) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    // Rejects a container, encoding, rate or channel count that libsndfile cannot combine before a
    // file is created.
    if (!sf_format_check(&info)) {
        return false;
    }
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    const std::size_t frames = channels.empty() ? 0 : channels.front().size();
    sf_count_t written = 0;
    // The mask strips the container bits, so 16-bit WAV, AIFF and FLAC all take this branch.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        // Written as integers so that a value of n / 32768 is stored as exactly n (libsndfile's own float
        // conversion scales by 32767).
        std::vector<short> interleaved(frames * channels.size());
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < channels.size(); ++channel) {
                const double scaled = std::round(static_cast<double>(channels[channel][frame]) * 32768.0);
                // Full scale needs the clamp: 1.0 scales to 32768, one more than a short holds,
                // and is stored as 32767.
                interleaved[frame * channels.size() + channel] =
                    static_cast<short>(std::clamp(scaled, -32768.0, 32767.0));
            }
        }
        written = sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(frames));
    } else {
        std::vector<float> interleaved(frames * channels.size());
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t channel = 0; channel < channels.size(); ++channel) {
                interleaved[frame * channels.size() + channel] = channels[channel][frame];
            }
        }
        written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    }
    sf_close(file);
    return written == static_cast<sf_count_t>(frames);
}

// `channels` as a 32-bit float WAV at 44.1 kHz named `name` in `folder`, as a file URL; a file that cannot be
// written fails the test.
inline QUrl writeFloatWav(const QDir& folder, const QString& name, const Channels& channels) {
    const QString path = folder.filePath(name);
    // A failed expectation does not end the test, so the URL is returned even when no usable file
    // exists.
    EXPECT_TRUE(writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, channels)) << path.toStdString();
    return QUrl::fromLocalFile(path);
}

// Encodes with an FFmpeg encoder into an FFmpeg muxer ("mp3", "ipod" for m4a, "adts" for raw AAC). False when
// the encoder or muxer is not in the installed libraries, or anything fails.
inline bool encodeWithFFmpeg(const QString& path, const char* muxer, const char* encoderName, int sampleRate,
                             const Channels& channels) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (encoder == nullptr || channels.empty()) {
        return false;
    }
    AVFormatContext* output = nullptr;
    const QByteArray nativePath = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&output, nullptr, muxer, nativePath.constData()) < 0 ||
        output == nullptr) {
        return false;
    }
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // From here on no step returns early. Each one runs only while `ok` holds, so every failure
    // still reaches the cleanup at the end.
    bool ok = codec != nullptr && frame != nullptr && packet != nullptr;
    const int channelCount = static_cast<int>(channels.size());
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    if (ok) {
        // Takes the first format in the encoder's own order that the sample loop below can fill.
        // An encoder listing S32P and then FLTP gets FLTP.
        for (const AVSampleFormat* candidate = encoder->sample_fmts;
             candidate && *candidate != AV_SAMPLE_FMT_NONE; ++candidate) {
            if (*candidate == AV_SAMPLE_FMT_FLTP || *candidate == AV_SAMPLE_FMT_S16P ||
                *candidate == AV_SAMPLE_FMT_S16 || *candidate == AV_SAMPLE_FMT_FLT) {
                sampleFormat = *candidate;
                break;
            }
        }
        ok = sampleFormat != AV_SAMPLE_FMT_NONE;
    }
    AVStream* stream = ok ? avformat_new_stream(output, nullptr) : nullptr;
    ok = ok && stream != nullptr;
    if (ok) {
        av_channel_layout_default(&codec->ch_layout, channelCount);
        codec->sample_rate = sampleRate;
        codec->sample_fmt = sampleFormat;
        codec->bit_rate = 128000;
        // One tick per sample frame, so a frame's timestamp is simply the index of its first
        // sample.
        codec->time_base = AVRational{1, sampleRate};
        // Containers such as M4A keep the codec configuration in their header. The flag must be
        // set before the codec opens, because that is when the encoder produces this data.
        if (output->oformat->flags & AVFMT_GLOBALHEADER) {
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        ok = avcodec_open2(codec, encoder, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
        stream->time_base = codec->time_base;
    }
    ok = ok && avio_open(&output->pb, nativePath.constData(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(output, nullptr) >= 0;

    // Writes out every packet the encoder has ready. EAGAIN means it wants more input and EOF that
    // it is fully flushed; both count as success.
    auto drain = [&]() {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return true;
            }
            if (received < 0) {
                return false;
            }
            // The muxer may replace the stream's time base when it writes the header. With a
            // stream base of 1/1000, timestamp 44100 at 44.1 kHz becomes 1000.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's reference and leaves it blank, so the same packet can be
            // reused without an unref.
            if (av_interleaved_write_frame(output, packet) < 0) {
                return false;
            }
        }
    };

    const std::int64_t frames = static_cast<std::int64_t>(channels.front().size());
    // An encoder that accepts any block size reports 0 and gets 1024. For 2500 frames that makes
    // blocks of 1024, 1024 and 452.
    const int frameSize = ok && codec->frame_size > 0 ? codec->frame_size : 1024;
    for (std::int64_t start = 0; ok && start < frames; start += frameSize) {
        const int count = static_cast<int>(std::min<std::int64_t>(frameSize, frames - start));
        // The encoder may still hold the previous block, so each round drops this reference and
        // allocates a new buffer. The unref also resets the fields, and the allocation needs
        // sample count, format and layout set first.
        av_frame_unref(frame);
        frame->nb_samples = count;
        frame->format = sampleFormat;
        frame->sample_rate = sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        frame->pts = start;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int channel = 0; ok && channel < channelCount; ++channel) {
            for (int index = 0; index < count; ++index) {
                const float value =
                    channels[static_cast<std::size_t>(channel)][static_cast<std::size_t>(start + index)];
                // Only the integer formats are clamped; 0.5 becomes 16384 and 1.0 becomes 32767.
                // Float formats receive the value as it is.
                const auto s16 = static_cast<int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
                switch (sampleFormat) {
                    case AV_SAMPLE_FMT_FLTP:
                        reinterpret_cast<float*>(frame->extended_data[channel])[index] = value;
                        break;
                    case AV_SAMPLE_FMT_S16P:
                        reinterpret_cast<int16_t*>(frame->extended_data[channel])[index] = s16;
                        break;
                    case AV_SAMPLE_FMT_FLT:
                        reinterpret_cast<float*>(frame->data[0])[index * channelCount + channel] = value;
                        break;
                    // Only interleaved S16 is left here, since the selection above admits four
                    // formats.
                    default:
                        reinterpret_cast<int16_t*>(frame->data[0])[index * channelCount + channel] = s16;
                        break;
                }
            }
        }
        ok = ok && avcodec_send_frame(codec, frame) >= 0 && drain();
    }
    // A null frame tells the encoder that the input has ended, which releases the packets it held
    // back. They must be written before the trailer.
    ok = ok && avcodec_send_frame(codec, nullptr) >= 0 && drain();
    ok = ok && av_write_trailer(output) >= 0;

    // Freeing the format context does not close the file, so that comes first. The other free
    // calls accept null, which covers failed allocations. A failed encode can leave a partial file
    // at `path`.
    if (output->pb != nullptr) {
        avio_closep(&output->pb);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_free_context(output);
    return ok;
}

// Returns an empty array both for an empty file and for one that cannot be opened.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Replaces any existing content; an empty `bytes` leaves an empty file and counts as success.
inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Little-endian readers for checking WAV bytes.
inline quint32 u32At(const QByteArray& bytes, qsizetype offset) {
    quint32 value = 0;
    for (int index = 3; index >= 0; --index) {
        // Goes from the highest byte down: 44 AC 00 00 reads as 0xAC44, which is 44100. The
        // unsigned cast keeps a byte of 0x80 or more from spreading its sign bit. All four bytes
        // must lie inside the array.
        value = (value << 8) | static_cast<quint8>(bytes.at(offset + index));
    }
    return value;
}
inline quint16 u16At(const QByteArray& bytes, qsizetype offset) {
    return static_cast<quint16>(static_cast<quint8>(bytes.at(offset)) |
                                (static_cast<quint8>(bytes.at(offset + 1)) << 8));
}
// Reinterprets the same 16 bits as signed: FF FF gives -1 and 00 80 gives -32768.
inline qint16 s16At(const QByteArray& bytes, qsizetype offset) {
    return static_cast<qint16>(u16At(bytes, offset));
}

}  // namespace fixtures

}  // namespace velmo::platform
