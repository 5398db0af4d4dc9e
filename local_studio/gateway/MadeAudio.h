#pragma once

// A clip the local music made, as the file the library stores (Wav), with its length in seconds; or the
// sentence that says why it could not be made.
//
// Thread: any.

#include "local_studio/gateway/MusicRequests.h"
#include "local_studio/gateway/Wav.h"

#include <QJsonObject>

namespace velmo::local_studio {

struct MadeAudio {
    QByteArray file;
    double durationSeconds = 0;
    // How to make the clip again when that was only known once it was made (a variation that had to
    // depart further from its reference); empty to keep the recipe the request gave.
    QJsonObject recipe;
};

Read<MadeAudio> madeFrom(const music::RenderOutcome& outcome);

}  // namespace velmo::local_studio
