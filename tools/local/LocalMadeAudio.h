#pragma once

// A clip the local music made, as the files the library stores: the clip and its stems (LocalWav), with its
// length in seconds; or the sentence that says why it could not be made.
//
// Thread: any.

#include "LocalMusicRequests.h"
#include "LocalWav.h"

namespace velmo::tools::local {

struct MadeAudio {
    ClipFiles files;
    double durationSeconds = 0;
};

Read<MadeAudio> madeFrom(const music::RenderOutcome& outcome);

}  // namespace velmo::tools::local
