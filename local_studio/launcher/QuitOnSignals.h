#pragma once

// Ends the application's event loop when the process gets SIGINT or SIGTERM, so whatever it serves shuts
// down in order. The signal handler only writes a byte into a pipe (all it may safely do); the event loop
// reads it and quits.
//
// Thread: the GUI thread, after the QCoreApplication exists.

namespace velmo::local_studio {

// False when the pipe or the handlers could not be set up.
bool quitOnTerminationSignals();

}  // namespace velmo::local_studio
