#pragma once

// Whether a track's clip allows the card's edit actions, and the sentence that says why not. The rules read
// the clip's own loop (its music context and committed trim), never the session's tempo or a trim being
// dragged: an edit works on what the clip holds. No text means the action is allowed; a track without a clip
// gives no text either (its buttons are disabled instead).
//
// Thread: any (pure functions).

#include "model/TrackState.h"
#include "views/track/MusicEditCardPopover.h"

#include <QString>

#include <optional>

namespace velmo::views::track {

// Variants regenerate the whole loop: a whole number of bars lasting 10–30 s.
std::optional<QString> variantsEligibilityMessage(const model::TrackState& track);
// A transform needs a loop that some model can edit: whole bars, 3–30 s.
std::optional<QString> transformEligibilityMessage(const model::TrackState& track);
// A section edit needs a valid section marked inside the loop.
std::optional<QString> sectionEligibilityMessage(const model::TrackState& track);
// The message that one of a card's eligibility popovers shows for the track; none for the transform and
// section popovers, which are not messages.
std::optional<QString> eligibilityMessage(MusicEditCardPopover popover, const model::TrackState& track);

}  // namespace velmo::views::track
