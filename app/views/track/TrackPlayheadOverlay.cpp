// The playhead line of one track.

#include "views/track/TrackPlayheadOverlay.h"

#include <QPainter>

namespace velmo::views::track {

TrackPlayheadOverlay::TrackPlayheadOverlay(model::TrackID track,
                                           playback::MixerPlaybackPresentation& playback, QWidget* parent)
    : QWidget(parent), track_(track), color_(Qt::white) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&playback, &playback::MixerPlaybackPresentation::snapshotChanged, this,
            &TrackPlayheadOverlay::follow);
    follow(playback.snapshot());
}

void TrackPlayheadOverlay::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
}

void TrackPlayheadOverlay::follow(const playback::MixerPlaybackSnapshot& snapshot) {
    const auto found = snapshot.playheads.constFind(track_);
    const std::optional<double> playhead =
        found == snapshot.playheads.constEnd() ? std::nullopt : std::optional<double>(*found);
    if (playhead == playhead_)
        return;
    // Only the old and the new line need repainting.
    const auto lineRect = [this](std::optional<double> at) {
        return at ? QRectF(*at * width(), 0, kLineWidth, height()).toAlignedRect().adjusted(-1, 0, 1, 0)
                  : QRect();
    };
    update(lineRect(playhead_));
    playhead_ = playhead;
    update(lineRect(playhead_));
}

void TrackPlayheadOverlay::paintEvent(QPaintEvent*) {
    if (!playhead_)
        return;
    QPainter painter(this);
    painter.fillRect(QRectF(*playhead_ * width(), 0, kLineWidth, height()), color_);
}

}  // namespace velmo::views::track
