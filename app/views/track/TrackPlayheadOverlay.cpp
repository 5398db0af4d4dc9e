// The playhead line of one track.

#include "views/track/TrackPlayheadOverlay.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QShowEvent>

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

void TrackPlayheadOverlay::setBackdrop(Backdrop backdrop) {
    backdrop_ = std::move(backdrop);
    followAncestorEffects();
    backdropChanged();
}

// The ancestors are known once the overlay is shown in its place; a spontaneous show (a window restored)
// keeps it where it was.
void TrackPlayheadOverlay::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        followAncestorEffects();
}

void TrackPlayheadOverlay::followAncestorEffects() {
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (QGraphicsEffect* effect = ancestor->graphicsEffect())
            connect(effect, &QGraphicsEffect::enabledChanged, this, &TrackPlayheadOverlay::updateOpaque,
                    Qt::UniqueConnection);
    }
    updateOpaque();
}

void TrackPlayheadOverlay::updateOpaque() {
    bool underEffect = false;
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (ancestor->graphicsEffect() != nullptr && ancestor->graphicsEffect()->isEnabled())
            underEffect = true;
    }
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop_ != nullptr && !underEffect);
}

void TrackPlayheadOverlay::backdropChanged() {
    ++backdropRevision_;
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
    QPainter painter(this);
    if (backdrop_)
        backdropPicture_.paint(painter, *this, backdropRevision_, backdrop_);
    if (!playhead_)
        return;
    painter.fillRect(QRectF(*playhead_ * width(), 0, kLineWidth, height()), color_);
}

}  // namespace velmo::views::track
