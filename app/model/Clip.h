#pragma once

// One piece of audio held in a local file, as a track or a candidate plays it. Only `trim` and `starred`
// change after a clip is made.

#include "model/MusicContext.h"
#include "model/SessionEnums.h"
#include "model/Trim.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace velmo::model {

struct Clip {
    // Fresh for every clip made: two clips of the same file made at different times differ.
    QUuid id;
    // The local audio file, a temporary file the application owns.
    QUrl fileURL;
    // The tempo the audio was made at.
    double sourceBPM = 120.0;
    // The context the audio was made for; its bars are the clip's length.
    MusicContext context;
    // The loop region; a new clip plays all of itself.
    Trim trim;
    // The gateway's asset id, when known (stem separation and stars need it).
    std::optional<QString> serverAssetID;
    bool starred = false;
    // The prompt the gateway finally used, after any rewrite.
    std::optional<QString> finalPrompt;
    // Whether the gateway rewrote the prompt; none when unknown.
    std::optional<bool> promptRewritten;
    // The part this clip was separated out as, when it is a stem of another clip: such a clip has no asset
    // of its own on the gateway, so it cannot be separated again.
    std::optional<StemPart> separatedStem;

    // A new clip with a fresh id and the whole file as its loop region.
    static Clip make(QUrl fileURL, double sourceBPM, MusicContext context,
                     std::optional<QString> serverAssetID = std::nullopt,
                     std::optional<QString> finalPrompt = std::nullopt,
                     std::optional<bool> promptRewritten = std::nullopt);

    friend bool operator==(const Clip&, const Clip&) = default;
};

}  // namespace velmo::model
