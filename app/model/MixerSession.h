#pragma once

// The whole session: four looping tracks sharing a tempo, key, scale, genre, beats per bar and session bar
// count. It lives in memory only and is never written to disk.

#include "model/AuditionState.h"
#include "model/MusicContext.h"
#include "model/SessionEnums.h"
#include "model/TrackState.h"

#include <QMap>
#include <QString>

namespace velmo::model {

struct MixerSession {
    MusicContext music;
    // Sent with generation requests; free text, normally a common genre's text.
    QString genre;
    // Ordered by track, so iteration follows the tracks' order.
    QMap<TrackID, TrackState> tracks;
    AuditionState audition;

    // 120 BPM, C minor, 4 bars of 4 beats, "EDM", the four tracks in their default state, no audition.
    static MixerSession defaultSession();

    // The track's state, or the default track state when the session holds no entry for it.
    TrackState trackState(TrackID track) const;

    friend bool operator==(const MixerSession&, const MixerSession&) = default;
};

}  // namespace velmo::model
