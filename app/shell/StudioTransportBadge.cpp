// The transport badge: one word that follows the controller's playing flag.

#include "shell/StudioTransportBadge.h"

#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmo::shell {

using views::kit::StudioPalette;

namespace {

QFont badgeFont() {
    return views::kit::monospacedFont(11, QFont::Medium);
}

}  // namespace

StudioTransportBadge::StudioTransportBadge(playback::MixerController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // Fixed once from the badge font's line height and kWidth, so a change of word never asks the
    // layout for a new size.
    setFixedSize(sizeHint());
    // The flag is not copied: the signal only schedules a repaint, which reads the controller
    // again. Several changes before that repaint show just the last state.
    connect(&controller_, &playback::MixerController::isPlayingChanged, this, [this] { update(); });
    views::kit::followColorScheme(this);
}

// Asks the controller at each call, as textColor() does, so the word and its colour follow the
// same flag. The controller must outlive the badge.
QString StudioTransportBadge::text() const {
    return controller_.isPlaying() ? QStringLiteral("PLAYING") : QStringLiteral("STOPPED");
}

QColor StudioTransportBadge::textColor() const {
    return controller_.isPlaying() ? StudioPalette::accent.current() : StudioPalette::secondaryInk.current();
}

QSize StudioTransportBadge::sizeHint() const {
    return {kWidth, QFontMetrics(badgeFont()).height()};
}

void StudioTransportBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(badgeFont());
    painter.setPen(textColor());
    painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, text());
}

}  // namespace velmo::shell
