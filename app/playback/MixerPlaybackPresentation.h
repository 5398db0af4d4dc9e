#pragma once

// The only mixer state published at display rate: playheads and the Link phase, on an object of their own so
// that only the views that draw them redraw 30 times a second.

#include <QObject>

#include "model/SessionEnums.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace velmo::playback {

// Each track's playhead, 0…1 in its clip, for the tracks that have one; held in place, so that a snapshot
// taken 30 times a second allocates nothing.
class TrackPlayheads {
public:
    std::optional<double> position(model::TrackID track) const { return positions_[slot(track)]; }
    double value(model::TrackID track, double fallback = 0.0) const {
        return position(track).value_or(fallback);
    }
    void insert(model::TrackID track, double position) { positions_[slot(track)] = position; }
    bool isEmpty() const {
        return std::none_of(positions_.begin(), positions_.end(),
                            [](const std::optional<double>& at) { return at.has_value(); });
    }

    friend bool operator==(const TrackPlayheads&, const TrackPlayheads&) = default;

private:
    static std::size_t slot(model::TrackID track) { return static_cast<std::size_t>(track); }

    std::array<std::optional<double>, model::RawValueTable<model::TrackID>::cases.size()> positions_{};
};

struct MixerPlaybackSnapshot {
    double linkPhase = 0.0;    // in the four-beat quantum; 0 when Link is not connected
    TrackPlayheads playheads;  // only for tracks that have a clip while playing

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
