// The application executable started as a child process with its bundle settings from a test file: every
// fatal configuration stops it with the configuration status and one line on standard error naming the
// setting, never its value; an accepted configuration reaches the main window, and a second launch hands over
// to the first and ends.

#include "entry/FatalStop.h"
#include "entry/SingleInstance.h"

#include "support/FakeAuthService.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace fake = velmo::auth::fake;

namespace {

class StartupTest : public ::testing::Test {
protected:
    QJsonObject acceptedSettings() const {
        return QJsonObject{{QStringLiteral("CFBundleIdentifier"), bundleIdentifier},
                           {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
                           {QStringLiteral("CFBundleVersion"), QStringLiteral("7")},
                           {QStringLiteral("NativeAuthMode"), QStringLiteral("required")},
                           {QStringLiteral("ClerkPublishableKey"), service.publishableKey()},
                           {QStringLiteral("DatadogClientToken"), QStringLiteral("$(DATADOG_CLIENT_TOKEN)")}};
    }

    void start(QProcess& process, const QJsonObject& settings) {
        const QString path = directory.path() + QStringLiteral("/Info.json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMO_INFO_JSON"), path);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), directory.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory.path());
        // The instance's local socket and any temporary file land in the test's folder: a process ended by a
        // signal cleans up nothing, and the folder goes with the test.
        environment.insert(QStringLiteral("TMPDIR"), directory.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VELMO_KORVANDEL_EXECUTABLE), QStringList());
        ASSERT_TRUE(process.waitForStarted(10'000));
    }

    QTemporaryDir directory;
    fake::AuthService service;
    // Its own per test: a running instance with the same identifier would take over any later launch.
    const QString bundleIdentifier =
        QStringLiteral("com.korvandel.startup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_F(StartupTest, EveryFatalConfigurationStopsWithOneLineNamingTheSettingButNotItsValue) {
    struct Case {
        const char* name;
        QString key;
        QJsonValue value;  // undefined: the setting is removed
        QString setting;
    };
    const Case cases[] = {
        {"capitalised mode", QStringLiteral("NativeAuthMode"), QStringLiteral("Required"),
         QStringLiteral("NativeAuthMode")},
        {"bypass", QStringLiteral("NativeAuthMode"), QStringLiteral("bypass"),
         QStringLiteral("NativeAuthMode")},
        {"empty mode", QStringLiteral("NativeAuthMode"), QString(), QStringLiteral("NativeAuthMode")},
        {"no key", QStringLiteral("ClerkPublishableKey"), QJsonValue::Undefined,
         QStringLiteral("ClerkPublishableKey")},
        {"blank key", QStringLiteral("ClerkPublishableKey"), QStringLiteral(" \n"),
         QStringLiteral("ClerkPublishableKey")},
        {"secret key", QStringLiteral("ClerkPublishableKey"), QStringLiteral("sk_live_SECRETVALUE0123"),
         QStringLiteral("ClerkPublishableKey")},
        {"no bundle identifier", QStringLiteral("CFBundleIdentifier"), QJsonValue::Undefined,
         QStringLiteral("CFBundleIdentifier")},
        {"empty bundle identifier", QStringLiteral("CFBundleIdentifier"), QString(),
         QStringLiteral("CFBundleIdentifier")},
    };
    for (const Case& c : cases) {
        QJsonObject settings = acceptedSettings();
        if (c.value.isUndefined()) {
            settings.remove(c.key);
        } else {
            settings.insert(c.key, c.value);
        }
        QProcess process;
        start(process, settings);
        ASSERT_TRUE(process.waitForFinished(20'000)) << c.name;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(process.exitCode(), velmo::entry::configurationErrorStatus) << c.name;
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(errors.count(QLatin1Char('\n')), 1) << c.name << ": " << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.setting)) << c.name << ": " << errors.toStdString();
        if (c.value.isString() && !c.value.toString().trimmed().isEmpty()) {
            EXPECT_FALSE(errors.contains(c.value.toString().trimmed())) << c.name;
        }
    }
}

TEST_F(StartupTest, AnAcceptedConfigurationOpensOneWindowAndASecondLaunchHandsOverToIt) {
    QJsonObject settings = acceptedSettings();
    // Blanks around the mode and a line break after the key are not part of them.
    settings.insert(QStringLiteral("NativeAuthMode"), QStringLiteral("  required\n"));
    settings.insert(QStringLiteral("ClerkPublishableKey"), service.publishableKey() + QStringLiteral("\n"));
    QProcess first;
    start(first, settings);
    // Once the window is up the first process answers on its local socket.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            QLocalSocket probe;
            probe.connectToServer(directory.path() + QLatin1Char('/') +
                                  velmo::entry::SingleInstance::socketName(bundleIdentifier));
            return probe.waitForConnected(100);
        },
        20'000));

    QProcess second;
    start(second, settings);
    ASSERT_TRUE(second.waitForFinished(20'000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(first.readAllStandardError().isEmpty());

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10'000));
}

}  // namespace
