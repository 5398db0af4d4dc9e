// Drawing an envelope's outline or the placeholder bars.

#include "views/kit/WaveformCanvas.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QPaintEvent>
#include <QPainter>

namespace velmo::views::kit {
namespace {

// Draws a waveform, or faint bars in its place, through a cached picture. The setters store a
// value and ask for a repaint only when it differs; paintEvent then hands the stored values to
// picture_ as a key, with paintWaveform as the drawing step. That static function uses nothing but
// its arguments and the current scheme, so other widgets can call it with a painter of their own.
// The bar count must not exceed the 32 entries of placeholderHeights(), which the bar loop indexes
// directly.
constexpr int kPlaceholderBars = 32;
// The bars reach at most 62% of the canvas height, so they read as a hint rather than a real waveform.
constexpr double kPlaceholderReach = 0.62;
constexpr double kPlaceholderOpacity = 0.25;

void paintPlaceholderBars(QPainter& painter, QSizeF size) {
    const auto slot = size.width() / kPlaceholderBars;
    QPainterPath bars;
    for (int i = 0; i < kPlaceholderBars; ++i) {
        // Half a slot in centres each bar: at width 320 a slot is 10, so the bars stand at 5, 15
        // and so on up to 315.
        const auto x = slot * (i + 0.5);
        // Half the bar's length, measured both ways from the middle. At height 100 the tallest bar
        // (0.76) gets 23.56 and runs from 26.44 to 73.56, before the round caps.
        const auto reach =
            WaveformCanvas::placeholderHeights()[size_t(i)] * size.height() * kPlaceholderReach * 0.5;
        bars.moveTo(x, size.height() / 2 - reach);
        bars.lineTo(x, size.height() / 2 + reach);
    }
    QPen pen(StudioPalette::secondaryText.resolve(currentScheme(), kPlaceholderOpacity),
             WaveformCanvas::placeholderBarWidth(size.width()), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(bars, pen);
}

}  // namespace

WaveformCanvas::WaveformCanvas(QWidget* parent) : QWidget(parent), color_(StudioPalette::accent.light) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    followColorScheme(this);
}

const std::array<double, 32>& WaveformCanvas::placeholderHeights() {
    static constexpr std::array<double, 32> heights{
        0.18, 0.28, 0.42, 0.24, 0.56, 0.34, 0.68, 0.31, 0.47, 0.76, 0.39, 0.58, 0.29, 0.52, 0.22, 0.36,
        0.62, 0.33, 0.48, 0.72, 0.41, 0.57, 0.27, 0.45, 0.64, 0.35, 0.53, 0.25, 0.43, 0.31, 0.38, 0.20};
    return heights;
}

double WaveformCanvas::placeholderBarWidth(double canvasWidth) {
    // Width 320 gives 3.4; below about 94 the minimum of 1 takes over.
    return std::max(canvasWidth / kPlaceholderBars * 0.34, 1.0);
}

void WaveformCanvas::setEnvelope(const waveform::Envelope& envelope) {
    if (envelope == envelope_)
        return;
    envelope_ = envelope;
    update();
}

void WaveformCanvas::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
}

void WaveformCanvas::setShowsPlaceholder(bool showsPlaceholder) {
    if (showsPlaceholder == showsPlaceholder_)
        return;
    showsPlaceholder_ = showsPlaceholder;
    update();
}

void WaveformCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The key has to name every value the drawing depends on, or a change could leave the old
    // picture standing.
    picture_.paint(
        painter, *this, event->rect(),
        PictureKey{envelope_, color_.rgba(), showsPlaceholder_, currentScheme()},
        [this](QPainter& into) { paintWaveform(into, size(), envelope_, color_, showsPlaceholder_); });
}

void WaveformCanvas::paintWaveform(QPainter& painter, QSizeF size, const waveform::Envelope& envelope,
                                   const QColor& color, bool showsPlaceholder) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!envelope.isEmpty())
        painter.fillPath(waveform::waveformPath(envelope, size), color);
    else if (showsPlaceholder)
        paintPlaceholderBars(painter, size);
    painter.restore();
}

}  // namespace velmo::views::kit
