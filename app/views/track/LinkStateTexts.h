#pragma once

// What the Link controls say and show for each connection state: the menu's label, the status line, the
// colour of the dot and the status, and the phase bar's spoken label.
//
// | state         | menu label        | status line                        | colour    |
// | connected(n)  | "Link n"          | "Link synchronized · n peer(s)"    | green     |
// | failed(r)     | "Link unavailable"| r                                  | red       |
// | connecting    | "Link…"           | "Connecting to Link…"              | orange    |
// | disabled      | "Link"            | "Link disconnected"                | secondary |
//
// Thread: any (pure functions).

#include "playback/TransportSync.h"
#include "views/kit/StudioPalette.h"

#include <QColor>
#include <QString>

namespace velmo::views::track {

QString linkMenuTitle(const playback::TransportSyncConnectionState& state);
QString connectionStatusText(const playback::TransportSyncConnectionState& state);
QColor connectionStateColor(const playback::TransportSyncConnectionState& state, kit::ColorScheme scheme);
// "Ableton Link phase: beat 2.5 of 4" for a phase of 1.5 (beats count from 1).
QString linkPhaseAccessibilityLabel(double phase);

}  // namespace velmo::views::track
