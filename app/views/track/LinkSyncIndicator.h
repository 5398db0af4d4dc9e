#pragma once

// The Link status row: a dot and a status line in the connection state's colour, and while connected the
// phase bar. Its accessible name is the status line. It asks for the width of its whole status line but can
// be given less: the line is then cut with an ellipsis, so a long failure reason never widens what holds it.
//
// Thread: GUI.

#include "playback/MixerPlaybackPresentation.h"
#include "playback/TransportSync.h"

#include <QWidget>

namespace velmo::views::kit {
class ClampedLabel;
}

namespace velmo::views::track {

class LinkPhaseProgress;

class LinkSyncIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDotSize = 8;
    static constexpr int kSpacing = 8;

    explicit LinkSyncIndicator(playback::MixerPlaybackPresentation& playback, QWidget* parent = nullptr);

    void setState(const playback::TransportSyncConnectionState& state);
    const playback::TransportSyncConnectionState& state() const { return state_; }
    QString statusText() const;
    // The least width the status line takes: its ellipsis.
    int statusEllipsisWidth() const;
    LinkPhaseProgress* phaseBar() const { return phaseBar_; }
    QWidget* dot() const { return dot_; }

private:
    void applyLook();

    playback::TransportSyncConnectionState state_ = playback::TransportSyncConnectionState::disabled();
    QWidget* dot_;
    kit::ClampedLabel* status_;
    LinkPhaseProgress* phaseBar_;
};

}  // namespace velmo::views::track
