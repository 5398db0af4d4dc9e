#pragma once

// Where Link's playhead stands in the four-beat quantum: a 112 × 10 px capsule with ticks at each beat and a
// green dot whose centre follows the phase (held at the left edge at 0, overhanging the right edge by half
// its width at the end of the quantum, which the widget leaves room for). It redraws when a snapshot the
// controller publishes moves the phase.
//
// Thread: GUI.

#include "playback/MixerPlaybackPresentation.h"

#include <QWidget>

namespace velmo::views::track {

class LinkPhaseProgress : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 112;
    static constexpr int kHeight = 10;
    static constexpr int kDotSize = 8;

    explicit LinkPhaseProgress(playback::MixerPlaybackPresentation& playback, QWidget* parent = nullptr);

    double phase() const { return phase_; }
    // The dot's left edge in a bar `width` wide.
    static double dotLeft(double width, double phase);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(const playback::MixerPlaybackSnapshot& snapshot);

    double phase_ = 0;
};

}  // namespace velmo::views::track
