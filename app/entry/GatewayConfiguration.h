#pragma once

// The gateway's base URL as the signed-in studio and the account menu read it: the bundle setting
// "GenerationAPIBaseURL", which must be an https URL naming a host. Anything else is a fatal configuration
// stop like the start-up's own settings: one line on standard error naming the setting, then the process
// ends.

#include <QUrl>

namespace velmo::entry {

// Thread: the GUI thread. Reads the setting anew on every call.
QUrl resolveGenerationBaseURL();

}  // namespace velmo::entry
