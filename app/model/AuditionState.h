#pragma once

// The audition of variations of one track, and its candidates.

#include "model/Clip.h"
#include "model/SessionEnums.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace velmo::model {

// One finished variation.
struct Candidate {
    QUuid id;
    Clip clip;

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

class VariationPhase {
public:
    enum class Case { queued, ready, failed, loading };

    VariationPhase() = default;  // loading
    static VariationPhase queued(qint64 position) { return {Case::queued, position, {}, {}}; }
    static VariationPhase ready(Candidate candidate) { return {Case::ready, 0, std::move(candidate), {}}; }
    static VariationPhase failed(QString message) { return {Case::failed, 0, {}, std::move(message)}; }
    static VariationPhase loading() { return VariationPhase(); }

    Case kind() const { return kind_; }
    qint64 position() const { return position_; }
    // Present exactly for ready.
    const std::optional<Candidate>& candidate() const { return candidate_; }
    const QString& message() const { return message_; }

    friend bool operator==(const VariationPhase&, const VariationPhase&) = default;

private:
    VariationPhase(Case kind, qint64 position, std::optional<Candidate> candidate, QString message)
        : kind_(kind), position_(position), candidate_(std::move(candidate)), message_(std::move(message)) {}

    Case kind_ = Case::loading;
    qint64 position_ = 0;
    std::optional<Candidate> candidate_;
    QString message_;
};

struct VariationSlot {
    // 0-based position of the variation; fixed.
    qint64 index = 0;
    VariationPhase phase;

    friend bool operator==(const VariationSlot&, const VariationSlot&) = default;
};

class AuditionState {
public:
    struct Choosing {
        TrackID track = TrackID::drums;
        // The clip the track had when the audition began.
        Clip original;
        // One per requested variation. (Named so because `slots` is a Qt keyword.)
        QList<VariationSlot> variationSlots;
        // The candidate the user last picked.
        std::optional<QUuid> selected;
        // The candidate waiting for its swap point.
        std::optional<QUuid> queued;
        // The candidate now playing in the loop; none while the original plays.
        std::optional<QUuid> active;

        friend bool operator==(const Choosing&, const Choosing&) = default;
    };

    AuditionState() = default;  // inactive
    static AuditionState inactive() { return AuditionState(); }
    static AuditionState choosing(Choosing state) { return AuditionState(std::move(state)); }
    // A new audition of `track`: four slots, indices 0 to 3, each loading.
    static AuditionState begin(TrackID track, Clip original);

    bool isChoosing() const { return choosing_.has_value(); }
    const std::optional<Choosing>& choosingState() const { return choosing_; }
    std::optional<Choosing>& choosingState() { return choosing_; }

    friend bool operator==(const AuditionState&, const AuditionState&) = default;

private:
    explicit AuditionState(Choosing state) : choosing_(std::move(state)) {}

    std::optional<Choosing> choosing_;
};

}  // namespace velmo::model
