/*
 * Builds the starting session with an entry for each TrackID case, and hands out track states as
 * copies, so changing a returned one leaves the session as it was.
 */
#include "model/MixerSession.h"

namespace velmo::model {

MixerSession MixerSession::defaultSession() {
    MixerSession session;
    session.music = MusicContext{120.0, MusicalKey::c, MusicalScale::minor, 4, 4};
    session.genre = rawValue(CommonGenre::edm);
    for (const TrackID track : allCases<TrackID>()) {
        session.tracks.insert(track, TrackState{});
    }
    session.audition = AuditionState::inactive();
    return session;
}

TrackState MixerSession::trackState(TrackID track) const {
    return tracks.value(track, TrackState{});
}

}  // namespace velmo::model
