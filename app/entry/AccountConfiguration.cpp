/*
 * Builds the account settings afresh on each call from the start-up readers, keeping no copy
 * between calls.
 */
#include "entry/AccountConfiguration.h"

#include "entry/GatewayConfiguration.h"
#include "entry/StartupConfiguration.h"

namespace velmo::entry {

views::account::AccountSettings readAccountSettings() {
    return {readPublishableKey(), authenticationOptions(readBundleIdentifier()), resolveGenerationBaseURL()};
}

}  // namespace velmo::entry
