// The stem chooser's rules: an epoch per opened chooser, slot phases written into a copy that is then
// published whole, and at most one stem waiting in the engine, withdrawn before another takes its place.

#include "playback/StemChooser.h"

namespace velmo::playback {

namespace {

// Gives a clip only while the stem's slot is in the ready case; a slot in another phase and a stem
// without a slot both come back as nullopt, so callers need one test.
std::optional<model::Clip> readyStem(const model::StemSeparationState::Choosing& state,
                                     model::StemPart stem) {
    for (const model::StemSlot& slot : state.stemSlots) {
        if (slot.stem == stem) {
            return slot.phase.kind() == model::StemSlotPhase::Case::ready ? slot.phase.clip() : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

bool StemChooser::isOpenOn(model::TrackID track) const {
    const auto& current = state_.choosingState();
    return current && current->track == track;
}

// Goes by whether a slot holds a clip, not by its phase; the set is empty while no chooser is
// open.
QSet<QUrl> StemChooser::stemFiles() const {
    QSet<QUrl> files;
    if (const auto& current = state_.choosingState()) {
        for (const model::StemSlot& slot : current->stemSlots) {
            if (slot.phase.clip()) {
                files.insert(slot.phase.clip()->fileURL);
            }
        }
    }
    return files;
}

void StemChooser::publish(model::StemSeparationState state) {
    // The new state is stored before the handler runs, so a handler that reads state() sees it.
    // What was read through choosingState() before this call must not be relied on afterwards.
    state_ = std::move(state);
    changed_(state_);
}

void StemChooser::open(model::TrackID track, const model::Clip& clip) {
    close();
    // Closing leaves the epoch alone and accepts() also asks for an open chooser: an answer
    // carrying epoch 1 is refused once closed, and still refused when the next chooser opens as
    // epoch 2.
    ++epoch_;
    swap_.forget();
    publish(model::StemSeparationState::begin(track, clip));
}

void StemChooser::setSlotPhase(model::StemPart stem, model::StemSlotPhase phase) {
    const auto& current = state_.choosingState();
    if (!current) {
        return;
    }
    model::StemSeparationState::Choosing next = *current;
    for (model::StemSlot& slot : next.stemSlots) {
        if (slot.stem == stem) {
            slot.phase = std::move(phase);
            publish(model::StemSeparationState::choosing(std::move(next)));
            // The copy has been moved away, so the loop must end here; a stem without a slot
            // publishes nothing.
            return;
        }
    }
}

void StemChooser::arrive(model::StemPart stem, const model::Clip& clip) {
    const auto& before = state_.choosingState();
    if (!before) {
        return;
    }
    // Settled before setSlotPhase publishes a new state. audition() would not do for the stem that
    // plays: it returns early for the active one, and the newer take would never reach the engine.
    const bool replacesHeardStem = before->active == stem || before->queued == stem;
    setSlotPhase(stem, model::StemSlotPhase::ready(clip));
    if (replacesHeardStem) {
        // A newer take of the stem that plays (or waits): it goes into the engine as well.
        queue(stem, clip);
    } else {
        audition(stem);
    }
}

void StemChooser::audition(model::StemPart stem) {
    // A swap that has landed must count first: with A active and B waiting but already landed,
    // choosing B would otherwise queue it a second time.
    poll();
    const auto& current = state_.choosingState();
    if (!current) {
        return;
    }
    const std::optional<model::Clip> clip = readyStem(*current, stem);
    if (!clip) {
        return;
    }
    if (current->active == stem) {
        if (current->queued) {
            // Another stem waiting would replace the one chosen again.
            model::StemSeparationState::Choosing next = *current;
            swap_.withdrawQueued(next);
            publish(model::StemSeparationState::choosing(std::move(next)));
        }
        return;
    }
    queue(stem, *clip);
}

void StemChooser::queue(model::StemPart stem, const model::Clip& clip) {
    const auto& current = state_.choosingState();
    if (!current) {
        return;
    }
    model::StemSeparationState::Choosing next = *current;
    swap_.queueChoice(next, clip, stem);
    publish(model::StemSeparationState::choosing(std::move(next)));
}

void StemChooser::poll() {
    const auto& current = state_.choosingState();
    if (!current) {
        return;
    }
    if (auto next = swap_.afterLanding(*current)) {
        publish(model::StemSeparationState::choosing(std::move(*next)));
    }
}

void StemChooser::keep(const Install& install) {
    poll();
    const auto& current = state_.choosingState();
    if (!current) {
        return;
    }
    // With A playing and B waiting, A is kept and B withdrawn below; with only B waiting, B is
    // kept and its swap stays queued.
    const std::optional<model::StemPart> stem = current->active ? current->active : current->queued;
    const std::optional<model::Clip> clip = stem ? readyStem(*current, *stem) : std::nullopt;
    if (!clip) {
        close();
        return;
    }
    const model::TrackID track = current->track;
    if (current->queued && current->queued != stem) {
        // The kept stem plays; another one waiting would take its place after the choice.
        swap_.withdraw(track);
    }
    // Installing skips swap_.close(), which is the path that puts the original back.
    install(*clip, track);
    swap_.forget();
    publish(model::StemSeparationState::inactive());
}

void StemChooser::close() {
    if (!state_.isChoosing()) {
        return;
    }
    // Polling publishes only choosing states, so the dereference below still holds.
    poll();
    swap_.close(*state_.choosingState());
    publish(model::StemSeparationState::inactive());
}

}  // namespace velmo::playback
