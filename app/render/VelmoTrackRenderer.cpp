#include "render/VelmoTrackRenderer.h"

#include <QFile>

#include <cmath>
#include <memory>
#include <new>

#include "binding/EngineEffectSlots.h"
#include "model/LoopRules.h"
#include "platform/AudioFileHelpers.h"
#include "render/ParallelStep.h"

namespace velmo::render {

namespace {

struct EngineDeleter {
    void operator()(EngineHandle* engine) const { velmo_engine_free(engine); }
};
using EnginePointer = std::unique_ptr<EngineHandle, EngineDeleter>;

// Removes the stem's folder, with whatever the render left in it, unless the stem was written.
class StemKeeper {
public:
    explicit StemKeeper(const platform::Expected<QUrl, TrackRenderFailure>& url) : url_(url) {}
    StemKeeper(const StemKeeper&) = delete;
    StemKeeper& operator=(const StemKeeper&) = delete;
    ~StemKeeper() {
        if (!kept_ && url_) {
            removeStem(*url_);
        }
    }
    void keep() noexcept { kept_ = true; }

private:
    const platform::Expected<QUrl, TrackRenderFailure>& url_;
    bool kept_ = false;
};

}  // namespace

std::optional<VelmoTrackRenderer::SourceAudio> VelmoTrackRenderer::readSourceAudio(const model::Clip& clip) {
    try {
        auto file = platform::openAudioFileForReading(clip.fileURL);
        if (!file) {
            return std::nullopt;
        }
        const double sampleRate = file->processingFormat().sampleRate;
        const int channelCount = file->processingFormat().channelCount;
        // A clip's context comes from the gateway or the library: it is checked before anything is sized
        // from it.
        const model::MusicContext& context = clip.context;
        qint64 beats = 0;
        if (context.bars <= 0 || context.beatsPerBar <= 0 ||
            __builtin_mul_overflow(context.bars, context.beatsPerBar, &beats) ||
            !std::isfinite(context.bpm) || context.bpm <= 0.0) {
            return std::nullopt;
        }
        const double expected =
            model::roundHalfAwayFromZero(static_cast<double>(beats) * (60.0 / context.bpm) * sampleRate);
        if (!std::isfinite(expected) || expected <= 0.0 || channelCount <= 0 ||
            expected * channelCount > static_cast<double>(platform::AudioFileReader::kMaximumSamples)) {
            return std::nullopt;
        }
        const auto expectedFrames = static_cast<qint64>(expected);

        auto samples = file->takeInterleaved(expectedFrames);
        if (!samples) {
            return std::nullopt;
        }

        SourceAudio source;
        source.samples = std::move(samples.value());
        source.frameCount = static_cast<std::uint32_t>(expectedFrames);
        source.channelCount = static_cast<std::uint32_t>(channelCount);
        source.sampleRate = static_cast<float>(sampleRate);
        return source;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void VelmoTrackRenderer::applyEffectParameters(const QVector<model::ChannelEffect>& effects,
                                               EngineHandle* engine) {
    for (const model::EffectKind kind : model::allCases<model::EffectKind>()) {
        const model::ChannelEffect* effect = nullptr;
        for (const model::ChannelEffect& candidate : effects) {
            if (candidate.kind == kind) {
                effect = &candidate;
                break;
            }
        }
        const auto parameters =
            effect ? binding::slotParameters(*effect) : binding::neutralEffectParameters(kind);
        const auto slot = static_cast<std::uint32_t>(binding::effectSlot(kind));
        for (const auto& [parameter, value] : parameters) {
            velmo_engine_loop_effect_set_param(engine, kLoopChannel, slot, parameter, value);
        }
    }
}

QString VelmoTrackRenderer::stemFileName(const TrackRenderSnapshot& snapshot) {
    const double tempo = model::roundHalfAwayFromZero(snapshot.music.bpm);
    const QString tempoText =
        std::isfinite(tempo) ? QString::number(static_cast<qint64>(tempo)) : QString::number(tempo);
    return QStringLiteral("Korvandel-Track%1-%2bpm-%3bars.wav")
        .arg(trackPosition(snapshot.track))
        .arg(tempoText)
        .arg(snapshot.music.bars);
}

platform::Expected<QUrl, TrackRenderFailure> VelmoTrackRenderer::render(
    const TrackRenderSnapshot& snapshot) const {
    // The clip decodes on a thread of its own while the engine and its effects are built and the stem's
    // folder is made here, since none of these needs the clip before the loop is loaded (where no thread
    // can be started it decodes when joined). The engine's memory is then this thread's, freed where it was
    // taken. The failures are reported in the order the steps come: the source, the engine, its effects,
    // the session's length, the folder.
    std::optional<SourceAudio> source;
    ParallelStep decoding([&] { source = readSourceAudio(snapshot.clip); });

    // Freed on every path below, success or failure, after everything else.
    const EnginePointer engine(velmo_engine_new(static_cast<float>(kStemSampleRate)));
    EngineHandle* const handle = engine.get();
    bool effectsAdded = handle != nullptr;
    if (handle != nullptr) {
        // The delay's time is a tempo-synced index, so the tempo shapes the stem.
        velmo_engine_set_bpm(handle, static_cast<float>(snapshot.music.bpm));
        // Slots must exist before their parameters are written; slot order equals effect-kind order.
        for (const model::EffectKind kind : model::allCases<model::EffectKind>()) {
            effectsAdded = effectsAdded && velmo_engine_loop_effect_add(handle, kLoopChannel,
                                                                        binding::engineEffectId(kind)) >= 0;
        }
        if (effectsAdded) {
            applyEffectParameters(snapshot.effects, handle);
        }
    }
    const auto url = makeStemOutputURL(stemFileName(snapshot));
    // A failed render leaves nothing behind: neither a partial file nor its folder.
    StemKeeper keeper(url);
    decoding.join();

    if (!source) {
        return platform::Unexpected(TrackRenderFailure(TrackRenderError::unreadableSource));
    }
    if (!engine) {
        return platform::Unexpected(TrackRenderFailure(TrackRenderError::engineUnavailable));
    }
    if (!effectsAdded) {
        return platform::Unexpected(TrackRenderFailure(TrackRenderError::renderFailed));
    }

    const bool loaded = velmo_engine_loop_load(handle, kLoopChannel, source->samples.data(),
                                               source->frameCount, source->channelCount, source->sampleRate);
    // The engine keeps its own copy.
    source.reset();
    if (!loaded) {
        return platform::Unexpected(TrackRenderFailure(TrackRenderError::unreadableSource));
    }

    velmo_engine_loop_set_source_bpm(handle, kLoopChannel, static_cast<float>(snapshot.clip.sourceBPM));
    velmo_engine_loop_set_start(handle, kLoopChannel, static_cast<float>(snapshot.clip.trim.start));
    velmo_engine_loop_set_end(handle, kLoopChannel, static_cast<float>(snapshot.clip.trim.end));
    velmo_engine_loop_set_gain(handle, kLoopChannel, static_cast<float>(snapshot.gain));

    const auto frames = stemFrameCount(snapshot.music);
    if (!frames) {
        return platform::Unexpected(TrackRenderFailure(TrackRenderError::renderFailed));
    }
    if (!url) {
        return platform::Unexpected(url.error());
    }

    // One whole stem length of warm-up first, so the kept pass starts with the delay and reverb tails that a
    // pass over the loop leaves behind.
    const QUrl stem = *url;
    const QByteArray path = QFile::encodeName(stem.toLocalFile());
    if (!velmo_engine_loop_render_to_wav(handle, kLoopChannel, *frames, *frames, path.constData())) {
        return platform::Unexpected(TrackRenderFailure(TrackRenderError::renderFailed));
    }
    keeper.keep();
    return stem;
}

}  // namespace velmo::render
