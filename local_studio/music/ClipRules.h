#pragma once

// Which music contexts a clip can be made for, and the first problem of one that cannot.

#include <optional>
#include <string>

#include "ClipMaking.h"

namespace velmo::local_studio::music {

// None when the request can be played; otherwise the sentence the caller shows.
std::optional<std::string> requestProblem(const ClipRequest& request);
// The same for an edit of `source` (see sourceProblem) at `strength`, which must be a number.
std::optional<std::string> editProblem(const SourceAudio& source, const ClipRequest& request,
                                       double strength);

}  // namespace velmo::local_studio::music
