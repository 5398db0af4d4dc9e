// The render screen's change key.

#include "views/render/RenderChangeKey.h"

#include <QStringList>

namespace velmo::views::render {

// Copies each track's clip, gain and effects, with the session's music settings, into a snapshot
// and lets the render store fingerprint it, so the key follows the store's own idea of a stem.
QString renderChangeKey(const model::MixerSession& session, const model::TrackEffectTable& effects) {
    QStringList parts;
    for (const model::TrackID track : model::allCases<model::TrackID>()) {
        const auto state = session.tracks.constFind(track);
        // A track missing from the session counts as one without a clip; the lookup is tested
        // first because the iterator may not be dereferenced at the end.
        if (state == session.tracks.cend() || !state->clip) {
            parts.append(model::rawValue(track) + QStringLiteral(":empty"));
            continue;
        }
        velmo::render::TrackRenderSnapshot snapshot;
        snapshot.track = track;
        snapshot.clip = *state->clip;
        snapshot.gain = state->gain;
        snapshot.effects = effects.value(track);
        snapshot.music = session.music;
        parts.append(velmo::render::RenderStore::renderFingerprint(snapshot));
    }
    return parts.join(u'#');
}

}  // namespace velmo::views::render
