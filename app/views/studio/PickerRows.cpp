// The pickers' shared row look.

#include "views/studio/PickerRows.h"

#include "playback/MixerController.h"
#include "views/kit/StudioPalette.h"

#include <QPainter>

namespace velmo::views::studio {

// Reduces the controller's transport to one of three hearing states, which playIfStanding() uses
// to decide whether a click must start playback, and supplies the text colours and accent frame
// the picker rows are drawn with.
Hearing hearing(const playback::MixerController& controller) {
    if (controller.isPlaying())
        return Hearing::heard;
    if (controller.transportState() == playback::TransportPlaybackState::waitingForQuantum)
        return Hearing::starting;
    return Hearing::silent;
}

void playIfStanding(playback::MixerController& controller) {
    // Heard and starting both leave the transport untouched, so a second click on a row while a
    // start is pending does not toggle it again.
    if (hearing(controller) == Hearing::silent)
        controller.togglePlayback();
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Labels draw their text with WindowText and buttons with ButtonText, so setting both serves
    // either kind of widget.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void paintAccentFrame(QWidget& widget) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // The line's centre one pixel in, so all of its 2 px lie inside the row.
    painter.setPen(QPen(kit::StudioPalette::accent.current(), 2));
    painter.setBrush(Qt::NoBrush);
    // Radius 7 is that of the line's centre; half the 2 px pen adds 1, which gives the outer
    // corner its radius of 8.
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(1, 1, -1, -1), 7, 7);
}

}  // namespace velmo::views::studio
