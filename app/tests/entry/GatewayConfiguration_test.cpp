// The gateway's base URL as the studio reads it: an https URL is used as written; anything else ends the
// process with the configuration status and one line naming the setting, never its value.

#include "entry/GatewayConfiguration.h"
#include "entry/FatalStop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace velmo::entry::test {
namespace {

class GatewayConfigurationTest : public ::testing::Test {
protected:
    void useSettings(const QByteArray& json) {
        ASSERT_TRUE(directory_.isValid());
        QFile file(directory_.filePath("Info.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();
        qputenv("VELMO_INFO_JSON", file.fileName().toUtf8());
    }
    void TearDown() override { qunsetenv("VELMO_INFO_JSON"); }

    QTemporaryDir directory_;
};

TEST_F(GatewayConfigurationTest, AnHttpsURLIsUsedAsWritten) {
    useSettings(R"({"GenerationAPIBaseURL":"https://gateway.example/v1"})");
    EXPECT_EQ(resolveGenerationBaseURL(), QUrl("https://gateway.example/v1"));
}

TEST_F(GatewayConfigurationTest, AnythingElseIsAFatalStopNamingTheSettingButNotItsValue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const QByteArray& json :
         {QByteArray(R"({})"), QByteArray(R"({"GenerationAPIBaseURL":"http://secret-host/v1"})"),
          QByteArray(R"({"GenerationAPIBaseURL":"https:no-host"})")}) {
        SCOPED_TRACE(json.toStdString());
        useSettings(json);
        EXPECT_EXIT(
            resolveGenerationBaseURL(), ::testing::ExitedWithCode(configurationErrorStatus),
            "Korvandel cannot start: the setting GenerationAPIBaseURL must be an https URL naming a host\\.");
    }
}

}  // namespace
}  // namespace velmo::entry::test
