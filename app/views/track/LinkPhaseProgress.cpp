// The Link phase bar.

#include "views/track/LinkPhaseProgress.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/track/LinkStateTexts.h"
#include "views/track/PlatformColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmo::views::track {

namespace {

// Multiplies the label colour's own alpha, so a colour that is already translucent gets fainter
// still.
constexpr double kTickOpacity = 0.35;

}  // namespace

LinkPhaseProgress::LinkPhaseProgress(playback::MixerPlaybackPresentation& playback, QWidget* parent)
    : QWidget(parent) {
    // Room for the dot to overhang the bar's right edge at the end of the quantum.
    setFixedSize(kWidth + kDotSize / 2, kHeight);
    // The first phase and name are read here because follow() returns early on an equal phase and
    // would leave the name unset until the phase moved.
    phase_ = playback.snapshot().linkPhase;
    setAccessibleName(linkPhaseAccessibilityLabel(phase_));
    connect(&playback, &playback::MixerPlaybackPresentation::snapshotChanged, this,
            &LinkPhaseProgress::follow);
    kit::followColorScheme(this);
}

// One beat is a quarter of the width. In a 112 px bar, phase 2 gives 56 - 4 = 52, which centres
// the dot on 56. Phase 0 would give -4 and is held at 0; phase 4 gives 108, so the dot ends at
// 116, the widget's full width.
double LinkPhaseProgress::dotLeft(double width, double phase) {
    const double fraction = std::min(std::max(phase * 0.25, 0.0), 1.0);
    return std::max(0.0, width * fraction - kDotSize / 2.0);
}

void LinkPhaseProgress::follow(const playback::MixerPlaybackSnapshot& snapshot) {
    // Snapshots come for the playheads too; a phase that stands still (Link not connected) repaints nothing.
    if (snapshot.linkPhase == phase_)
        return;
    phase_ = snapshot.linkPhase;
    setAccessibleName(linkPhaseAccessibilityLabel(phase_));
    update();
}

void LinkPhaseProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto scheme = kit::currentScheme();
    // The bar's width, not the widget's: the extra 4 px belong to the overhanging dot and must
    // stay clear of the capsule.
    const double w = kWidth;
    const double h = height();
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    painter.fillPath(capsule, PlatformColors::quaternaryFill.resolve(scheme));
    QColor tick = PlatformColors::secondaryLabel.resolve(scheme);
    tick.setAlphaF(tick.alphaF() * kTickOpacity);
    // Ticks fall at 28, 56 and 84 px; the capsule's ends mark the remaining beat boundaries.
    for (int beat = 1; beat <= 3; ++beat)
        painter.fillRect(QRectF(beat * w * 0.25, 0, 1, h), tick);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PlatformColors::green.resolve(scheme));
    painter.drawEllipse(QRectF(dotLeft(w, phase_), (h - kDotSize) / 2, kDotSize, kDotSize));
}

}  // namespace velmo::views::track
