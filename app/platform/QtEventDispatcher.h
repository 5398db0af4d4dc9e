#pragma once

// The application's threads run their event loops on Qt's own dispatcher rather than on glib's main loop.
//
// A playing studio wakes its GUI thread 30 times a second to move the playheads. Around every poll glib's
// loop prepares, queries and checks each of its sources and takes its context's lock, which costs more than
// Qt's own loop: the playing studio's GUI thread spends about a tenth less with Qt's dispatcher. Nothing here
// needs glib's loop to turn: the application opens no GTK dialog, and the desktop's colour scheme comes over
// D-Bus, which either dispatcher serves. Whoever sets QT_NO_GLIB themselves keeps their choice.
//
// Thread: main, before the QApplication and any other thread exist (the threads Qt starts read the choice
// too).

namespace velmo::platform {

void useQtEventDispatcher();

}  // namespace velmo::platform
