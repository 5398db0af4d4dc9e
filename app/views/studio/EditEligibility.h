#pragma once

// Whether the clip's loop allows each of the card's edit actions, and the sentence that says why not. The
// rules read the clip's own loop (its context and trim), never the session's tempo or the card's trim being
// dragged: an edit works on what the clip holds. Pure functions: no text means eligible, and a track without
// a clip gives no text (its buttons are disabled instead).

#include "model/TrackState.h"

#include <QString>

#include <optional>

namespace velmo::views::studio {

// Variants regenerate the whole loop: a whole number of bars lasting 10–30 s.
std::optional<QString> variantsEligibilityMessage(const model::TrackState& track);
// A transform needs a loop that some model can edit: whole bars, 3–30 s.
std::optional<QString> transformEligibilityMessage(const model::TrackState& track);
// A section edit needs a valid section marked inside the loop.
std::optional<QString> sectionEligibilityMessage(const model::TrackState& track);

}  // namespace velmo::views::studio
