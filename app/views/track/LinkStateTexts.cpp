// Texts and colours of the Link connection states.

#include "views/track/LinkStateTexts.h"

#include "views/track/PlatformColors.h"

namespace velmo::views::track {

using Kind = playback::TransportSyncConnectionState::Kind;

// The switch has no default label, so a compiler can warn when a kind is added without a text.
// Disabled breaks out to the last return, which also covers a value outside the enumeration.
QString linkMenuTitle(const playback::TransportSyncConnectionState& state) {
    switch (state.kind()) {
        case Kind::connected:
            return QStringLiteral("Link %1").arg(state.peerCount());
        case Kind::failed:
            return QStringLiteral("Link unavailable");
        case Kind::connecting:
            return QStringLiteral("Link…");
        case Kind::disabled:
            break;
    }
    return QStringLiteral("Link");
}

QString connectionStatusText(const playback::TransportSyncConnectionState& state) {
    switch (state.kind()) {
        case Kind::connected:
            // The first arg() fills %1 with the count and the second fills %2 with the noun. One
            // peer gives "1 peer"; zero and two give "0 peers" and "2 peers".
            return QStringLiteral("Link synchronized · %1 %2")
                .arg(state.peerCount())
                .arg(state.peerCount() == 1 ? QStringLiteral("peer") : QStringLiteral("peers"));
        case Kind::failed:
            // The reason is passed on unchanged, so an empty one gives an empty status line.
            return state.reason();
        case Kind::connecting:
            return QStringLiteral("Connecting to Link…");
        case Kind::disabled:
            break;
    }
    return QStringLiteral("Link disconnected");
}

QColor connectionStateColor(const playback::TransportSyncConnectionState& state, kit::ColorScheme scheme) {
    switch (state.kind()) {
        case Kind::connected:
            return PlatformColors::green.resolve(scheme);
        case Kind::failed:
            return PlatformColors::red.resolve(scheme);
        case Kind::connecting:
            return PlatformColors::orange.resolve(scheme);
        case Kind::disabled:
            break;
    }
    return PlatformColors::secondaryLabel.resolve(scheme);
}

// The phase counts from 0 and the spoken beat from 1. Rounding to one decimal lets close phases
// share a text: 1.52 and 1.54 both read as beat 2.5.
QString linkPhaseAccessibilityLabel(double phase) {
    return QString::asprintf("Ableton Link phase: beat %.1f of 4", phase + 1);
}

}  // namespace velmo::views::track
