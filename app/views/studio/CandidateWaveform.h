#pragma once

// A candidate's or a stem's waveform in the pickers: 40 px high across the width it is given, its envelope
// loaded off the GUI thread once per file, and, when asked, the track's moving playhead over it in the
// primary text colour (the position the controller's playback presentation publishes for the track).
//
// Thread: GUI.

#include "model/SessionEnums.h"

#include <QUrl>

#include <QWidget>
#include <optional>

namespace velmo::playback {
class MixerPlaybackPresentation;
}

namespace velmo::views::kit {
class WaveformCanvas;
class WaveformLoader;
}  // namespace velmo::views::kit

namespace velmo::views::studio {

class CandidateWaveform final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 40;

    CandidateWaveform(const QUrl& file, model::TrackID track, playback::MixerPlaybackPresentation& playback,
                      QWidget* parent = nullptr);

    QUrl file() const { return file_; }
    void setShowsPlayhead(bool showsPlayhead);
    bool showsPlayhead() const { return showsPlayhead_; }
    // Where the playhead is drawn, 0…1 of the width; none when it is not drawn.
    std::optional<double> playheadFraction() const;
    const kit::WaveformLoader& loader() const { return *loader_; }

    QSize sizeHint() const override { return {200, kHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QUrl file_;
    model::TrackID track_;
    playback::MixerPlaybackPresentation& playback_;
    kit::WaveformCanvas* canvas_;
    kit::WaveformLoader* loader_;
    QWidget* overlay_;
    bool showsPlayhead_ = false;
};

}  // namespace velmo::views::studio
