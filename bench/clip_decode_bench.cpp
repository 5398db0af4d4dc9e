// Decoding a clip and fitting it to its musical length, as the audio host does for every new clip: a 30 s
// 44.1 kHz stereo file as WAV and as MP3, against FFmpeg decoding the same file to interleaved float on its
// own (what its command-line tool does for `-f f32le`: demux, decode, convert with libswresample). Report
// the application's time as a ratio to FFmpeg's from the same run. The "items" rate is seconds of audio per
// second: the multiple of real time.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <memory>
#include <vector>

#include "platform/AudioFileHelpers.h"
#include "support/platform/AudioFixtures.h"

using namespace velmo::platform;

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 30.0;
constexpr auto kExpectedFrames = static_cast<qint64>(kSeconds * kRate);

struct ClipFiles {
    QTemporaryDir folder;
    QString wav = folder.filePath("clip.wav");
    QString mp3 = folder.filePath("clip.mp3");

    ClipFiles() {
        const fixtures::Channels stereo = {fixtures::sine(kExpectedFrames, 220.0, kRate, 0.5),
                                           fixtures::sine(kExpectedFrames, 330.0, kRate, 0.5)};
        fixtures::writeSndfile(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, stereo);
        fixtures::encodeWithFFmpeg(mp3, "mp3", "libmp3lame", kRate, stereo);
    }
};

const ClipFiles& files() {
    static const ClipFiles shared;
    return shared;
}

void decodeAndFit(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        auto file = openAudioFileForReading(QUrl::fromLocalFile(path));
        if (!file) {
            state.SkipWithError("the clip could not be opened");
            return;
        }
        auto samples = file->takeInterleaved(kExpectedFrames);
        if (!samples) {
            state.SkipWithError("the clip could not be fitted");
            return;
        }
        benchmark::DoNotOptimize(samples->data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSeconds));
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// FFmpeg alone: every frame of the file's audio stream decoded and converted to interleaved float in one
// array reserved for the clip's length up front (so the peer never moves its array), then fitted to it.
bool ffmpegDecode(const QString& path, std::vector<float>& out) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toLocal8Bit().constData(), nullptr, nullptr) < 0) {
        return false;
    }
    const std::unique_ptr<AVFormatContext, FormatCloser> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0) {
        return false;
    }
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0) {
        return false;
    }
    const std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(codec.get(), context->streams[stream]->codecpar);
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return false;
    }
    const int channels = codec->ch_layout.nb_channels;
    SwrContext* rawResampler = nullptr;
    swr_alloc_set_opts2(&rawResampler, &codec->ch_layout, AV_SAMPLE_FMT_FLT, codec->sample_rate,
                        &codec->ch_layout, codec->sample_fmt, codec->sample_rate, 0, nullptr);
    const std::unique_ptr<SwrContext, ResamplerFreer> resampler(rawResampler);
    if (!resampler || swr_init(resampler.get()) < 0) {
        return false;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    out.clear();
    out.reserve(static_cast<std::size_t>((kExpectedFrames + kRate) * channels));
    const auto drain = [&] {
        while (avcodec_receive_frame(codec.get(), frame) == 0) {
            const std::size_t start = out.size();
            out.resize(start + static_cast<std::size_t>(frame->nb_samples * channels));
            auto* destination = reinterpret_cast<uint8_t*>(out.data() + start);
            swr_convert(resampler.get(), &destination, frame->nb_samples,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        }
    };
    while (av_read_frame(context.get(), packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet) >= 0) {
            drain();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(codec.get(), nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    out.resize(static_cast<std::size_t>(kExpectedFrames * channels), 0.0f);
    return true;
}

void ffmpegPeer(benchmark::State& state, const QString& path) {
    std::vector<float> samples;
    for (auto _ : state) {
        // A fresh array each time, as the application's decode starts from nothing too.
        std::vector<float>().swap(samples);
        if (!ffmpegDecode(path, samples)) {
            state.SkipWithError("FFmpeg could not decode the clip");
            return;
        }
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSeconds));
}

void DecodeAndFitWav(benchmark::State& state) {
    decodeAndFit(state, files().wav);
}
void FFmpegPeerWav(benchmark::State& state) {
    ffmpegPeer(state, files().wav);
}
void DecodeAndFitMp3(benchmark::State& state) {
    decodeAndFit(state, files().mp3);
}
void FFmpegPeerMp3(benchmark::State& state) {
    ffmpegPeer(state, files().mp3);
}
BENCHMARK(DecodeAndFitWav)->Unit(benchmark::kMillisecond);
BENCHMARK(FFmpegPeerWav)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAndFitMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(FFmpegPeerMp3)->Unit(benchmark::kMillisecond);

}  // namespace
