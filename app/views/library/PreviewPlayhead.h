#pragma once

// The preview's position over the playing card's waveform: a 2 px line as high as the box, its left edge at
// width × fraction (not clamped, so at the very end it lies just past the right edge). It follows the preview
// player's progress object by itself, so position updates redraw this line and nothing else.
//
// Thread: GUI.

#include "library/AudioPreviewPlayer.h"

#include <QPointer>
#include <QWidget>

namespace velmo::views::library {

class PreviewPlayhead : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLineWidth = 2;

    PreviewPlayhead(velmo::library::AudioPreviewProgress* progress, QWidget* parent = nullptr);

    // The line's left edge, in the widget's coordinates.
    double lineX() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<velmo::library::AudioPreviewProgress> progress_;
};

}  // namespace velmo::views::library
