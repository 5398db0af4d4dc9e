#pragma once

// Renders one track to a stem through a private native engine: the clip is read and fitted to its musical
// length, loaded into loop channel 0 of an engine made for this render alone, configured like the live mixer
// configures a channel (tempo, the four effect slots, loop window, gain), and the engine writes one warm-up
// pass and one kept pass of the session's length to a 44.1 kHz stereo 32-bit float WAV file. Mute and solo
// never enter a stem. The live audio host's engine is never touched.

#include <QString>
#include <QUrl>
#include <QVector>

#include <cstdint>
#include <optional>
#include <vector>

#include "model/Clip.h"
#include "render/StemFiles.h"
#include "render/TrackRenderer.h"
#include "velmo_engine.h"

namespace velmo::render {

class VelmoTrackRenderer final : public TrackRenderer {
public:
    // A clip's audio, interleaved and exactly its musical length at the file's own rate.
    struct SourceAudio {
        std::vector<float> samples;
        std::uint32_t frameCount = 0;
        std::uint32_t channelCount = 0;
        float sampleRate = 0.0f;
    };

    // The only loop channel a private render engine uses.
    static constexpr std::uint32_t kLoopChannel = 0;

    platform::Expected<QUrl, TrackRenderFailure> render(const TrackRenderSnapshot& snapshot) const override;

    // Thread: any; blocks while the file is decoded. The file's audio cut or padded with silence to the
    // clip's bars × beats per bar at its own tempo; none when the file cannot be opened, the clip's context
    // gives no length, or the audio would not fit in memory. A read that fails part-way leaves silence where
    // data is missing.
    static std::optional<SourceAudio> readSourceAudio(const model::Clip& clip);

    // Writes every parameter of the four effect slots of loop channel 0: an enabled effect's values, the
    // neutral values for one that is disabled or absent. The slot is chosen by kind; of two effects of one
    // kind the first counts.
    static void applyEffectParameters(const QVector<model::ChannelEffect>& effects, EngineHandle* engine);

    // "Korvandel-Track<n>-<rounded bpm>bpm-<bars>bars.wav".
    static QString stemFileName(const TrackRenderSnapshot& snapshot);
};

}  // namespace velmo::render
