#pragma once

// One track's playhead: a 2 px line across the whole height at the track's position in its clip, drawn
// whenever the controller publishes a snapshot that holds a playhead for the track and nothing otherwise. It
// lives in its own transparent widget so that the 30 Hz snapshots repaint only the line, not the waveform
// under it; it lets every pointer event through to the view below.
//
// Thread: GUI.

#include "model/SessionEnums.h"
#include "playback/MixerPlaybackPresentation.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace velmo::views::track {

class TrackPlayheadOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr double kLineWidth = 2.0;

    TrackPlayheadOverlay(model::TrackID track, playback::MixerPlaybackPresentation& playback,
                         QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // The playhead shown now, 0…1 of the clip; none when the snapshot has none for the track.
    std::optional<double> playhead() const { return playhead_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(const playback::MixerPlaybackSnapshot& snapshot);

    model::TrackID track_;
    QColor color_;
    std::optional<double> playhead_;
};

}  // namespace velmo::views::track
