#pragma once

// A clip the local music made, as the file the library stores (Wav), with its length in seconds; or the
// sentence that says why it could not be made.
//
// Thread: any.

#include "local_studio/gateway/MusicRequests.h"
#include "local_studio/gateway/Wav.h"

namespace velmo::local_studio {

struct MadeAudio {
    QByteArray file;
    double durationSeconds = 0;
};

Read<MadeAudio> madeFrom(const music::RenderOutcome& outcome);

}  // namespace velmo::local_studio
