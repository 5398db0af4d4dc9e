#pragma once

// The separation of one track's clip into stems, held by the playback controller beside the session.

#include "model/Clip.h"
#include "model/SessionEnums.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velmo::model {

class StemSlotPhase {
public:
    enum class Case { ready, failed, idle, separating };

    StemSlotPhase() = default;  // idle: not requested
    static StemSlotPhase ready(Clip stem) { return {Case::ready, std::move(stem), {}}; }
    static StemSlotPhase failed(QString message) { return {Case::failed, {}, std::move(message)}; }
    static StemSlotPhase idle() { return StemSlotPhase(); }
    static StemSlotPhase separating() { return {Case::separating, {}, {}}; }

    Case kind() const { return kind_; }
    // Present exactly for ready.
    const std::optional<Clip>& clip() const { return clip_; }
    const QString& message() const { return message_; }

    friend bool operator==(const StemSlotPhase&, const StemSlotPhase&) = default;

private:
    StemSlotPhase(Case kind, std::optional<Clip> clip, QString message)
        : kind_(kind), clip_(std::move(clip)), message_(std::move(message)) {}

    Case kind_ = Case::idle;
    std::optional<Clip> clip_;
    QString message_;
};

struct StemSlot {
    StemPart stem = StemPart::drums;
    StemSlotPhase phase;

    friend bool operator==(const StemSlot&, const StemSlot&) = default;
};

class StemSeparationState {
public:
    struct Choosing {
        TrackID track = TrackID::drums;
        // The clip being separated.
        Clip original;
        // One per stem, in stem order. (Named so because `slots` is a Qt keyword.)
        QList<StemSlot> stemSlots;
        // The stem now playing in the track's loop; none while the original plays.
        std::optional<StemPart> active;
        // The stem waiting for its swap point.
        std::optional<StemPart> queued;

        friend bool operator==(const Choosing&, const Choosing&) = default;
    };

    StemSeparationState() = default;  // inactive
    static StemSeparationState inactive() { return StemSeparationState(); }
    static StemSeparationState choosing(Choosing state) { return StemSeparationState(std::move(state)); }
    // A new separation of `track`'s clip: one idle slot per stem in stem order, nothing active or queued.
    static StemSeparationState begin(TrackID track, Clip original);

    bool isChoosing() const { return choosing_.has_value(); }
    const std::optional<Choosing>& choosingState() const { return choosing_; }
    std::optional<Choosing>& choosingState() { return choosing_; }

    friend bool operator==(const StemSeparationState&, const StemSeparationState&) = default;

private:
    explicit StemSeparationState(Choosing state) : choosing_(std::move(state)) {}

    std::optional<Choosing> choosing_;
};

}  // namespace velmo::model
