#pragma once

// The account bar's settings as the application read them at its start: the publishable key, the
// authentication options built from the bundle identifier, and the gateway's base URL. Each is read through
// its start-up rule, so a setting that breaks one is the same fatal stop as at start-up.
//
// Thread: the GUI thread. Reads the settings the application loaded at its start.

#include "views/account/AccountSettings.h"

namespace velmo::entry {

views::account::AccountSettings readAccountSettings();

}  // namespace velmo::entry
