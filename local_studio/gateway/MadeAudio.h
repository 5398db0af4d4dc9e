#pragma once

// A clip the local music made, as the files the library stores: the clip and its stems (Wav), with its
// length in seconds; or the sentence that says why it could not be made.
//
// Thread: any.

#include "local_studio/gateway/MusicRequests.h"
#include "local_studio/gateway/Wav.h"

namespace velmo::local_studio {

struct MadeAudio {
    ClipFiles files;
    double durationSeconds = 0;
};

Read<MadeAudio> madeFrom(const music::RenderOutcome& outcome);

}  // namespace velmo::local_studio
