#include "entry/GatewayConfiguration.h"

#include "entry/FatalStop.h"
#include "gateway/GatewayBaseURL.h"
#include "platform/BundleSettings.h"

namespace velmo::entry {

QUrl resolveGenerationBaseURL() {
    const auto url =
        gateway::parseGenerationBaseURL(platform::bundleSetting(QStringLiteral("GenerationAPIBaseURL")));
    if (!url) {
        fatalStop(
            {QStringLiteral("GenerationAPIBaseURL"), QStringLiteral("must be an https URL naming a host")});
    }
    return *url;
}

}  // namespace velmo::entry
