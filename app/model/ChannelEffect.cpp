#include "model/ChannelEffect.h"

namespace velmo::model {

QVector<ChannelEffect> defaultEffectChain() {
    QVector<ChannelEffect> chain;
    for (const EffectKind kind : allCases<EffectKind>()) {
        chain.append(ChannelEffect{kind, false, 0.5, 0.5, 0.25});
    }
    return chain;
}

TrackEffectTable defaultEffects() {
    TrackEffectTable effects;
    for (const TrackID track : allCases<TrackID>()) {
        effects.insert(track, defaultEffectChain());
    }
    return effects;
}

}  // namespace velmo::model
