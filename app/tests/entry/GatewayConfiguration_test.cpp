// The gateway's base URL as the studio reads it: an https URL is used as written; anything else ends the
// process with the configuration status and one line naming the setting, never its value.

#include "entry/GatewayConfiguration.h"
#include "entry/FatalStop.h"
#include "platform/InMemoryBundleSettings.h"

#include <gtest/gtest.h>

namespace velmo::entry::test {
namespace {

// The settings live in memory: the death test's children run the fixture too, and die before any cleanup.
class GatewayConfigurationTest : public ::testing::Test {
protected:
    void useSettings(const QByteArray& json) { ASSERT_TRUE(settings_.use(json)); }

    velmo::platform::InMemoryBundleSettings settings_;
};

TEST_F(GatewayConfigurationTest, AnHttpsURLIsUsedAsWritten) {
    useSettings(R"({"GenerationAPIBaseURL":"https://gateway.example/v1"})");
    EXPECT_EQ(resolveGenerationBaseURL(), QUrl("https://gateway.example/v1"));
}

TEST_F(GatewayConfigurationTest, AnythingElseIsAFatalStopNamingTheSettingAndTheCauseButNotItsValue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray unusable =
        "the setting GenerationAPIBaseURL must be an https URL naming a host, without a "
        "user name or password\\.";
    const struct {
        QByteArray json;
        QByteArray message;
    } cases[] = {
        {R"({})", "the setting GenerationAPIBaseURL is missing\\."},
        {R"({"GenerationAPIBaseURL":7})", "the setting GenerationAPIBaseURL must be text\\."},
        {R"({"GenerationAPIBaseURL":"http://secret-host/v1"})", unusable},
        {R"({"GenerationAPIBaseURL":"https:no-host"})", unusable},
        {R"({"GenerationAPIBaseURL":"https://ada:hunter2@gateway.example/v1"})", unusable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        useSettings(c.json);
        EXPECT_EXIT(resolveGenerationBaseURL(), ::testing::ExitedWithCode(configurationErrorStatus),
                    "Korvandel cannot start: " + c.message.toStdString());
    }
}

}  // namespace
}  // namespace velmo::entry::test
