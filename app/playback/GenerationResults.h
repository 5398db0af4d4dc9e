#pragma once

// What every single-result request of the controller (generate, transform, section edit) does with its
// answer, and the tempo range in which any of them may start.

#include <QPointer>

#include "gateway/GenerationClient.h"
#include "playback/MixerController.h"

namespace velmo::playback {

// The session tempos the steppers offer and at which generating, varying, transforming and editing may start,
// both ends included.
constexpr double kMinimumSessionBPM = 40.0;
constexpr double kMaximumSessionBPM = 240.0;
inline bool tempoAllowsGeneration(double bpm) {
    return bpm >= kMinimumSessionBPM && bpm <= kMaximumSessionBPM;
}

// Progress of a track's request, applied on the main thread while the controller exists.
gateway::ProgressCallback progressForTrack(QPointer<MixerController> controller, model::TrackID track);

// Installs a finished request's clip on the track like any new clip and announces it; a failure shows on the
// track. A result that arrives after the controller is gone has no owner any more and is deleted.
void finishGeneration(QPointer<MixerController> controller, model::TrackID track,
                      const platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>& result,
                      double sourceBPM, const model::MusicContext& music);

}  // namespace velmo::playback
