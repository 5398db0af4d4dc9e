#pragma once

// The one string the render screen watches to keep the render store in step with the session: per track, in
// track order, the render fingerprint of what its stem would be made from, or "<track>:empty" for a track
// without a clip, joined by "#". It changes exactly when a track gains or loses its clip or something its
// stem depends on changes; a prompt, mute or solo change leaves it as it was.
//
// Thread: any (a pure function of its arguments).

#include "model/MixerSession.h"
#include "render/RenderStore.h"

#include <QString>

namespace velmo::views::render {

// `effects`: the controller's effect lists by track, a bypassed track's effects reported disabled.
QString renderChangeKey(const model::MixerSession& session, const model::TrackEffectTable& effects);

}  // namespace velmo::views::render
