/*
 * Reads the gateway's base URL in two checks, first that the setting holds text, then that it
 * parses, so each fault stops the start with its own wording.
 */
#include "entry/GatewayConfiguration.h"

#include "entry/FatalStop.h"
#include "gateway/GatewayBaseURL.h"
#include "platform/BundleSettings.h"

namespace velmo::entry {

QUrl resolveGenerationBaseURL() {
    const QString key = QStringLiteral("GenerationAPIBaseURL");
    const auto setting = platform::bundleSetting(key);
    if (auto refusal = requireText(key, setting)) {
        fatalStop(*refusal);
    }
    const auto url = gateway::parseGenerationBaseURL(setting);
    if (!url) {
        fatalStop(
            {key, QStringLiteral("must be an https URL naming a host, without a user name or password")});
    }
    // fatalStop() does not return, so url holds a value here.
    return *url;
}

}  // namespace velmo::entry
