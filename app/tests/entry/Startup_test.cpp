// The application executable started as a child process with its bundle settings from a test file: every
// fatal configuration stops it with the configuration status and one line on standard error naming the
// setting, never its value, with telemetry started only when the stop comes after it; an accepted
// configuration reaches the main window, whose gate turns to the service the key names (telemetry on exactly
// when a usable token is set), and a second launch hands over to the first and ends.

#include "entry/FatalStop.h"
#include "entry/SingleInstance.h"

#include "support/FakeAuthService.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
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

    // Starts the executable with these settings; `run` names the run's own data folder (and, with it, its
    // crash spool), so what one run started never shows in another.
    void start(QProcess& process, const QJsonObject& settings, const QString& run) {
        const QString path = directory.path() + QStringLiteral("/Info-") + run + QStringLiteral(".json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(settings).toJson());
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMO_INFO_JSON"), path);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder(run));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory.path());
        // The instance's local socket and any temporary file land in the test's folder: a process ended by a
        // signal cleans up nothing, and the folder goes with the test.
        environment.insert(QStringLiteral("TMPDIR"), directory.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VELMO_KORVANDEL_EXECUTABLE), QStringList());
        ASSERT_TRUE(process.waitForStarted(10'000));
    }

    QString dataFolder(const QString& run) const { return directory.path() + QStringLiteral("/data-") + run; }
    // Telemetry's start is seen by the crash handler's spool, which it makes private before anything else.
    bool telemetryStarted(const QString& run) const {
        return QFileInfo(dataFolder(run) + QStringLiteral("/korvandel/crash-spool")).isDir();
    }

    // True once a process with this identifier answers on its local socket.
    bool answersLaterLaunches(const QString& identifier) const {
        return QTest::qWaitFor(
            [&] {
                QLocalSocket probe;
                probe.connectToServer(directory.path() + QLatin1Char('/') +
                                      velmo::entry::SingleInstance::socketName(identifier));
                return probe.waitForConnected(100);
            },
            20'000);
    }

    // What a running process wrote to standard error, leaving out the offscreen platform's own notices of
    // window calls it does not support (raising, size hints): none of them is a message of the application's.
    static std::string messagesOf(QProcess& process) {
        QByteArrayList messages;
        for (const QByteArray& line : process.readAllStandardError().split('\n')) {
            if (!line.isEmpty() && !line.startsWith("This plugin does not support ")) {
                messages.append(line);
            }
        }
        return messages.join('\n').toStdString();
    }

    // A token that looks real, so telemetry starts with it.
    const QString telemetryToken = QStringLiteral("pub0123456789telemetrytoken");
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
        // The mode is checked before telemetry starts; every later stop comes with telemetry started.
        bool telemetryStarted;
    };
    const QString mode = QStringLiteral("NativeAuthMode");
    const QString key = QStringLiteral("ClerkPublishableKey");
    const QString identifier = QStringLiteral("CFBundleIdentifier");
    const Case cases[] = {
        {"capitalised mode", mode, QStringLiteral("Required"), mode, false},
        {"mode in capitals", mode, QStringLiteral("REQUIRED"), mode, false},
        {"bypass", mode, QStringLiteral("bypass"), mode, false},
        {"bypass between blanks", mode, QStringLiteral("  bypass\n"), mode, false},
        {"empty mode", mode, QString(), mode, false},
        {"no key", key, QJsonValue::Undefined, key, true},
        {"blank key", key, QStringLiteral(" \n"), key, true},
        {"secret key", key, QStringLiteral("sk_live_SECRETVALUE0123"), key, true},
        {"no bundle identifier", identifier, QJsonValue::Undefined, identifier, true},
        {"empty bundle identifier", identifier, QString(), identifier, true},
        {"bundle identifier with a slash", identifier, QStringLiteral("com.korvandel/../studio"), identifier,
         true},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject settings = acceptedSettings();
        settings.insert(QStringLiteral("DatadogClientToken"), telemetryToken);
        if (c.value.isUndefined()) {
            settings.remove(c.key);
        } else {
            settings.insert(c.key, c.value);
        }
        const QString name = QStringLiteral("fatal-%1").arg(++run);
        QProcess process;
        start(process, settings, name);
        ASSERT_TRUE(process.waitForFinished(20'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), velmo::entry::configurationErrorStatus);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(errors.count(QLatin1Char('\n')), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.setting)) << errors.toStdString();
        if (c.value.isString() && !c.value.toString().trimmed().isEmpty()) {
            EXPECT_FALSE(errors.contains(c.value.toString().trimmed()));
        }
        EXPECT_FALSE(errors.contains(telemetryToken));
        EXPECT_EQ(telemetryStarted(name), c.telemetryStarted);
    }
}

TEST_F(StartupTest, AcceptedConfigurationsOpenOneWindowAndASecondLaunchHandsOverToIt) {
    struct Case {
        const char* name;
        // Settings changed from the accepted ones; an undefined value removes the setting.
        QList<QPair<QString, QJsonValue>> changes;
        bool telemetryStarted;
    };
    const QString mode = QStringLiteral("NativeAuthMode");
    const QString token = QStringLiteral("DatadogClientToken");
    const Case cases[] = {
        // Blanks around the mode and a line break after the key are not part of them.
        {"blanks around the mode, a line break after the key",
         {{mode, QStringLiteral("  required\n")},
          {QStringLiteral("ClerkPublishableKey"), service.publishableKey() + QStringLiteral("\n")}},
         false},
        {"no mode and no telemetry token",
         {{mode, QJsonValue::Undefined}, {token, QJsonValue::Undefined}},
         false},
        {"a number for the mode and an empty token", {{mode, 3}, {token, QString()}}, false},
        // The token is used as stored: a single blank starts telemetry.
        {"a blank token", {{token, QStringLiteral(" ")}}, true},
        {"a real token", {{token, telemetryToken}}, true},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject settings = acceptedSettings();
        // Each run is its own application, so no earlier run's window takes this one's launches over.
        const QString identifier = bundleIdentifier + QStringLiteral(".%1").arg(++run);
        settings.insert(QStringLiteral("CFBundleIdentifier"), identifier);
        for (const auto& [name, value] : c.changes) {
            if (value.isUndefined()) {
                settings.remove(name);
            } else {
                settings.insert(name, value);
            }
        }
        const QString name = QStringLiteral("accepted-%1").arg(run);
        const int handshakesBefore = service.handshakes();
        QProcess first;
        start(first, settings, name);
        ASSERT_TRUE(answersLaterLaunches(identifier));
        // The window's gate restores the sign-in from the service the key names (a child process does not
        // trust the test authority, so its handshake is all that arrives).
        EXPECT_TRUE(QTest::qWaitFor([&] { return service.handshakes() > handshakesBefore; }, 20'000));

        QProcess second;
        start(second, settings, name);
        ASSERT_TRUE(second.waitForFinished(20'000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);
        EXPECT_EQ(messagesOf(first), "");
        EXPECT_EQ(telemetryStarted(name), c.telemetryStarted);

        first.terminate();
        ASSERT_TRUE(first.waitForFinished(10'000));
    }
}

}  // namespace
