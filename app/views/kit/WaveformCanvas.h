#pragma once

// Fills the outline of a waveform envelope in the caller's colour, stretched to the widget; with no envelope
// it shows 32 faint placeholder bars (or nothing, as the caller chooses) while a clip loads or when it cannot
// be read. Setting an equal envelope, colour or placeholder choice does not redraw, and the picture is kept
// between repaints until its size, envelope, colour or scheme changes (a playhead crossing it repaints a thin
// strip 30 times a second).
//
// Thread: GUI.

#include "platform/Appearance.h"
#include "views/kit/PaintCache.h"
#include "waveform/WaveformEnvelope.h"

#include <QColor>
#include <QWidget>
#include <array>

namespace velmo::views::kit {

class WaveformCanvas : public QWidget {
    Q_OBJECT

public:
    explicit WaveformCanvas(QWidget* parent = nullptr);

    void setEnvelope(const waveform::Envelope& envelope);
    void setColor(const QColor& color);
    void setShowsPlaceholder(bool showsPlaceholder);

    const waveform::Envelope& envelope() const { return envelope_; }

    // The placeholder bars' heights, as fractions of the canvas, from the left.
    static const std::array<double, 32>& placeholderHeights();
    // The placeholder bars' stroke width for a canvas of this width: a 34% share of each bar's slot, at
    // least 1.
    static double placeholderBarWidth(double canvasWidth);
    // Draws what a canvas of `size` shows, for a widget that paints the waveform among layers of its own.
    static void paintWaveform(QPainter& painter, QSizeF size, const waveform::Envelope& envelope,
                              const QColor& color, bool showsPlaceholder);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct PictureKey {
        waveform::Envelope envelope;
        QRgb color;
        bool showsPlaceholder;
        platform::ColorScheme scheme;
        friend bool operator==(const PictureKey&, const PictureKey&) = default;
    };

    waveform::Envelope envelope_;
    QColor color_;
    bool showsPlaceholder_ = true;
    PaintCache<PictureKey> picture_;
};

}  // namespace velmo::views::kit
