// The preview playhead line.

#include "views/library/PreviewPlayhead.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QPainter>

namespace velmo::views::library {

// Repaints on each fractionChanged and works out the line's position anew from the progress
// object, storing no copy of it. Mouse events pass through to whatever lies beneath.
PreviewPlayhead::PreviewPlayhead(velmo::library::AudioPreviewProgress* progress, QWidget* parent)
    : QWidget(parent), progress_(progress) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(progress, &velmo::library::AudioPreviewProgress::fractionChanged, this,
            qOverload<>(&QWidget::update));
    kit::followColorScheme(this);
}

double PreviewPlayhead::lineX() const {
    // The guarded pointer turns null when the progress object is destroyed; the line then rests at
    // 0.
    return width() * (progress_ ? progress_->fraction() : 0.0);
}

void PreviewPlayhead::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(lineX(), 0, kLineWidth, height()), kit::StudioPalette::primaryText.current());
}

}  // namespace velmo::views::library
