#pragma once

// The gateway's base URL as the signed-in studio and the account bar's settings read it: the bundle setting
// "GenerationAPIBaseURL", which must be an https URL naming a host, without a user name or password. Anything
// else is a fatal configuration stop like the start-up's own settings: one line on standard error naming the
// setting and what is wrong with it, then the process ends.

#include <QUrl>

namespace velmo::entry {

// Thread: the GUI thread. Reads the settings the application loaded at its start.
QUrl resolveGenerationBaseURL();

}  // namespace velmo::entry
