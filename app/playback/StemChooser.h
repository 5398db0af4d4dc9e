#pragma once

// The stem chooser of one track's clip: its slots, one per stem, each idle, separating, ready or failed;
// which ready stem plays in place of the loop and which waits for its swap point; and its epoch, raised
// whenever a chooser opens, so a separation asked from an earlier chooser is recognised when it answers. Its
// one waiting stem goes through a ChooserSwap. Every change of the state is handed to the owner, which
// publishes it.
//
// Threads: main only, like the swap it watches.

#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

#include "model/StemSeparationState.h"
#include "playback/ChooserSwap.h"

namespace velmo::playback {

class StemChooser {
public:
    using Changed = std::function<void(const model::StemSeparationState&)>;
    // What a kept stem is handed to: its clip becomes the track's.
    using Install = std::function<void(const model::Clip& kept, model::TrackID track)>;

    StemChooser(VelmoMixerEngine& engine, Changed changed) : swap_(engine), changed_(std::move(changed)) {}

    const model::StemSeparationState& state() const { return state_; }
    bool isOpenOn(model::TrackID track) const;
    // The files of the open chooser's separated stems.
    QSet<QUrl> stemFiles() const;
    // The epoch a separation asked now carries.
    qint64 epoch() const { return epoch_; }
    // True while the chooser the separation was asked from is open.
    bool accepts(qint64 epoch) const { return epoch == epoch_ && state_.isChoosing(); }
    std::optional<quint32> swapBaseline() const { return swap_.baseline(); }

    // A new chooser on the track's clip, all its slots idle; one still open puts its own track's original
    // back first.
    void open(model::TrackID track, const model::Clip& clip);
    // Nothing changes while no chooser is open.
    void setSlotPhase(model::StemPart stem, model::StemSlotPhase phase);
    // A separated stem is ready in its slot and heard: a newer take of the stem that plays or waits goes into
    // the engine in its place, any other stem is auditioned.
    void arrive(model::StemPart stem, const model::Clip& clip);
    // The ready stem is heard from the track's next swap point; chosen again while it plays, it withdraws the
    // stem that would replace it.
    void audition(model::StemPart stem);
    // Follows a waiting stem's swap once it has landed.
    void poll();
    // The stem that plays, else the one waiting, is handed to `install` and the chooser closes; with no stem
    // chosen it closes as a cancel does.
    void keep(const Install& install);
    // The track's original comes back if a stem plays, a waiting stem is withdrawn, and the chooser closes.
    void close();

private:
    void publish(model::StemSeparationState state);
    void queue(model::StemPart stem, const model::Clip& clip);

    model::StemSeparationState state_;
    qint64 epoch_ = 0;
    ChooserSwap swap_;
    Changed changed_;
};

}  // namespace velmo::playback
