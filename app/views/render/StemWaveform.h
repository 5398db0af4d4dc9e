#pragma once

// A render row's waveform: the shared waveform box showing the track's clip, at 40 % until the row is ready
// with a file. It loads again only when the clip itself changes (a new clip id), and a track without a clip
// says where loops come from instead.
//
// Thread: GUI.

#include "model/Clip.h"
#include "views/library/WaveformBox.h"

#include <optional>

namespace velmo::views::render {

class StemWaveform : public library::WaveformBox {
    Q_OBJECT

public:
    static constexpr double kDimmedOpacity = 0.4;

    explicit StemWaveform(QWidget* parent = nullptr) : WaveformBox(kDimmedOpacity, parent) { setClip({}); }

    void setClip(const std::optional<model::Clip>& clip) {
        if (clip)
            setSource(clip->id.toString(), clip->fileURL);
        else
            setSource(QString(), std::nullopt);
        setCaption(clip ? QString() : QStringLiteral("Generate a loop in the Mixer to export it"));
    }
};

}  // namespace velmo::views::render
