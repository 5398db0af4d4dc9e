// Outline, shadow and opacity of a channel card.

#include "views/studio/ChannelCardLook.h"

#include "model/RawValueEnum.h"
#include "views/kit/StudioPalette.h"

#include <QEasingCurve>
#include <QPointF>

namespace velmo::views::studio {

using kit::StudioPalette;

bool anyTrackSoloed(const model::MixerSession& session) {
    for (const auto track : model::allCases<model::TrackID>()) {
        if (session.trackState(track).soloed)
            return true;
    }
    return false;
}

// Solo is tested before mute throughout. A track both muted and soloed gets the accent outline and
// full opacity; a muted one beside another's solo keeps the full border but drops to 0.48. An
// outline width not set here stays at the struct's default of 1.
ChannelCardLook channelCardLook(const model::MixerSession& session, model::TrackID track,
                                platform::ColorScheme scheme) {
    const auto state = session.trackState(track);
    const bool someSolo = anyTrackSoloed(session);
    const bool dark = scheme == platform::ColorScheme::dark;

    ChannelCardLook look;
    if (state.soloed) {
        look.outline = StudioPalette::accent.resolve(scheme, 0.85);
        look.outlineWidth = 2;
        look.shadow = StudioPalette::accent.resolve(scheme, dark ? 0.35 : 0.22);
        look.shadowRadius = 12;
    } else {
        look.outline = state.muted && !someSolo ? StudioPalette::border.resolve(scheme, 0.5)
                                                : StudioPalette::border.resolve(scheme);
        // QColor takes alpha as 0…255: 0.18 becomes 46 in the dark scheme and 0.08 becomes 20 in
        // the light one.
        look.shadow = QColor(0, 0, 0, qRound((dark ? 0.18 : 0.08) * 255));
        look.shadowRadius = 8;
    }
    if (someSolo)
        look.opacity = state.soloed ? 1.0 : 0.48;
    else
        look.opacity = state.muted ? 0.48 : 1.0;
    return look;
}

namespace {

// Progress 0 gives exactly `from`; halfway from 1.0 to 0.48 gives 0.74.
qreal between(qreal from, qreal to, qreal progress) {
    return from + (to - from) * progress;
}

QColor between(const QColor& from, const QColor& to, qreal progress) {
    return QColor::fromRgbF(
        between(from.redF(), to.redF(), progress), between(from.greenF(), to.greenF(), progress),
        between(from.blueF(), to.blueF(), progress), between(from.alphaF(), to.alphaF(), progress));
}

// The standard ease-in-out: slow out of the old look, slow into the new one.
const QEasingCurve& easeInOut() {
    // The curve is built on first use and then shared by all cards. The segment starts at (0, 0),
    // and its last point must be (1, 1) for the easing to end on the full value.
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

}  // namespace

ChannelCardLook blendLooks(const ChannelCardLook& from, const ChannelCardLook& to, qreal progress) {
    ChannelCardLook look;
    look.outline = between(from.outline, to.outline, progress);
    look.outlineWidth = between(from.outlineWidth, to.outlineWidth, progress);
    look.shadow = between(from.shadow, to.shadow, progress);
    look.shadowRadius = between(from.shadowRadius, to.shadowRadius, progress);
    look.opacity = between(from.opacity, to.opacity, progress);
    return look;
}

// start_ can keep its old value, since it is read only while moving_ is true.
void ChannelCardLookTransition::jumpTo(const ChannelCardLook& look) {
    from_ = look;
    to_ = look;
    moving_ = false;
}

void ChannelCardLookTransition::moveTo(const ChannelCardLook& look, std::chrono::milliseconds now) {
    // This must come first: shownAt reads the old from_, to_ and start_, which the next lines
    // overwrite. Redirected after 75 ms of a fade from 1.0 to 0.48, the card starts again from
    // 0.74.
    from_ = shownAt(now);
    to_ = look;
    start_ = now;
    // Equal looks count as no movement, so a repeated target does not start an empty transition.
    moving_ = !(from_ == to_);
}

ChannelCardLook ChannelCardLookTransition::shownAt(std::chrono::milliseconds now) const {
    // A finished transition returns the target itself, free of any rounding from the blend.
    if (!isMovingAt(now))
        return to_;
    const qreal elapsed = static_cast<qreal>((now - start_).count()) / static_cast<qreal>(kDuration.count());
    // A `now` before start_ gives a negative elapsed value, which is held at 0 and so shows the
    // starting look.
    return blendLooks(from_, to_, easeInOut().valueForProgress(std::max<qreal>(0, elapsed)));
}

// Nothing resets moving_ when the time runs out; the comparison ends the movement instead. At
// exactly 150 ms the card already counts as still.
bool ChannelCardLookTransition::isMovingAt(std::chrono::milliseconds now) const {
    return moving_ && now - start_ < kDuration;
}

}  // namespace velmo::views::studio
