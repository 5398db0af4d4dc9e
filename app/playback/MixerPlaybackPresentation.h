#pragma once

// The only mixer state published at display rate: playheads and the Link phase, on an object of their own so
// that only the views that draw them redraw 30 times a second.

#include <QMap>
#include <QObject>

#include "model/SessionEnums.h"

namespace velmo::playback {

struct MixerPlaybackSnapshot {
    double linkPhase = 0.0;  // in the four-beat quantum; 0 when Link is not connected
    QMap<model::TrackID, double>
        playheads;  // 0…1 in the clip, only for tracks that have a clip while playing

    // A NaN phase is never equal, so it is always republished.
    friend bool operator==(const MixerPlaybackSnapshot& a, const MixerPlaybackSnapshot& b) {
        return a.linkPhase == b.linkPhase && a.playheads == b.playheads;
    }
};

class MixerPlaybackPresentation final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const MixerPlaybackSnapshot& snapshot() const { return snapshot_; }
    void publish(MixerPlaybackSnapshot snapshot) {
        snapshot_ = std::move(snapshot);
        emit snapshotChanged(snapshot_);
    }

signals:
    void snapshotChanged(const MixerPlaybackSnapshot& snapshot);

private:
    MixerPlaybackSnapshot snapshot_;
};

}  // namespace velmo::playback
