// The playhead line of one track.

#include "views/track/TrackPlayheadOverlay.h"

#include "views/kit/FadeEffect.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>

namespace velmo::views::track {

TrackPlayheadOverlay::TrackPlayheadOverlay(model::TrackID track,
                                           playback::MixerPlaybackPresentation& playback, QWidget* parent)
    : QWidget(parent), track_(track), color_(Qt::white), ratio_(devicePixelRatioF()) {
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
    updateOpaque();
    backdropChanged();
}

bool TrackPlayheadOverlay::event(QEvent* event) {
    if (event->type() == kit::drawnInEffectChanged() || event->type() == QEvent::ParentChange)
        updateOpaque();
    return QWidget::event(event);
}

// The ancestors are known once the overlay is shown in its place; a spontaneous show (a window restored)
// keeps it where it was.
void TrackPlayheadOverlay::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        updateOpaque();
}

void TrackPlayheadOverlay::updateOpaque() {
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop_ != nullptr && !kit::isDrawnInEffect(*this));
}

void TrackPlayheadOverlay::backdropChanged() {
    ++backdropRevision_;
    update();
}

std::optional<int> TrackPlayheadOverlay::columnAt(std::optional<double> playhead, qreal ratio) const {
    if (!playhead)
        return std::nullopt;
    // Rounded as the raster engine rounds an unsmoothed fill's edges.
    return qRound(*playhead * width() * ratio);
}

QRect TrackPlayheadOverlay::lineRect(std::optional<int> column, qreal ratio) const {
    if (!column)
        return {};
    return QRectF(*column / ratio, 0, kLineWidth, height()).toAlignedRect();
}

void TrackPlayheadOverlay::follow(const playback::MixerPlaybackSnapshot& snapshot) {
    playhead_ = snapshot.playheads.position(track_);
    const std::optional<int> column = columnAt(playhead_, ratio_);
    if (column == column_)
        return;
    const QRect left = lineRect(column_, ratio_);
    const QRect taken = lineRect(column, ratio_);
    column_ = column;
    // A line that moves by a pixel or two repaints as one rectangle; one that jumps (the loop starting over)
    // repaints its two places only.
    if (left.isNull() || taken.isNull() || left.adjusted(-1, 0, 1, 0).intersects(taken)) {
        update(left.united(taken));
    } else {
        update(left);
        update(taken);
    }
}

void TrackPlayheadOverlay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A resize or a new pixel ratio repaints the whole overlay: the line goes where its position is now. The
    // ratio is the one of the pixels painted into (the window's or a grab's), read from them rather than
    // through the widget's screen.
    ratio_ = painter.paintEngine()->paintDevice()->devicePixelRatio();
    column_ = columnAt(playhead_, ratio_);
    if (backdrop_) {
        for (const QRect& part : event->region())
            backdropPicture_.paint(painter, *this, ratio_, part, backdropRevision_, backdrop_);
    }
    if (column_)
        painter.fillRect(QRectF(*column_ / ratio_, 0, kLineWidth, height()), color_);
}

}  // namespace velmo::views::track
