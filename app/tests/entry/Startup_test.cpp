// The application executable started as a child process with its bundle settings from a test file: every
// fatal configuration, and a settings file that cannot be read, stops it with the configuration status and
// one line on standard error naming the setting or the file and the cause, never a setting's value, with
// telemetry started only when the stop comes after it; a socket name taken by something else is named in one
// line and the application starts anyway; an accepted configuration reaches the main window, whose gate turns
// to the service the key names (telemetry on exactly when a usable token is set), and a second launch hands
// over to the first and ends.

#include "entry/FatalStop.h"
#include "entry/SingleInstance.h"

#include "fakes/auth/FakeAuthService.h"
#include "support/PathOccupants.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

#include <functional>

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
        launch(process, path, run);
    }
    // Starts the executable with its bundle settings read from `infoPath`, whatever that is.
    void launch(QProcess& process, const QString& infoPath, const QString& run) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELMO_INFO_JSON"), infoPath);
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
    QString socketPath(const QString& identifier) const {
        return directory.path() + QLatin1Char('/') + velmo::entry::SingleInstance::socketName(identifier);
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
                probe.connectToServer(socketPath(identifier));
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

TEST_F(StartupTest, EveryFatalConfigurationStopsWithOneLineNamingTheSettingAndTheCauseButNotTheValue) {
    struct Case {
        const char* name;
        QString key;
        QJsonValue value;  // undefined: the setting is removed
        QString cause;
        // The mode is checked before telemetry starts; every later stop comes with telemetry started.
        bool telemetryStarted;
    };
    const QString mode = QStringLiteral("NativeAuthMode");
    const QString key = QStringLiteral("ClerkPublishableKey");
    const QString identifier = QStringLiteral("CFBundleIdentifier");
    const QString notRequired = QStringLiteral("the setting NativeAuthMode must be \"required\"");
    const QString notIdentifier =
        QStringLiteral("the setting CFBundleIdentifier must be letters, digits and hyphens between dots");
    const Case cases[] = {
        {"capitalised mode", mode, QStringLiteral("Required"), notRequired, false},
        {"mode in capitals", mode, QStringLiteral("REQUIRED"), notRequired, false},
        {"bypass", mode, QStringLiteral("bypass"), notRequired, false},
        {"bypass between blanks", mode, QStringLiteral("  bypass\n"), notRequired, false},
        {"empty mode", mode, QString(), notRequired, false},
        {"no key", key, QJsonValue::Undefined, "the setting ClerkPublishableKey is missing", true},
        {"a number for the key", key, 42, "the setting ClerkPublishableKey must be text", true},
        {"blank key", key, QStringLiteral(" \n"), "the setting ClerkPublishableKey is blank", true},
        {"secret key", key, QStringLiteral("sk_live_SECRETVALUE0123"),
         "the setting ClerkPublishableKey must be a publishable key (pk_test_ or pk_live_)", true},
        {"no bundle identifier", identifier, QJsonValue::Undefined,
         "the setting CFBundleIdentifier is missing", true},
        {"a list for the bundle identifier", identifier, QJsonArray{QStringLiteral("com.korvandel")},
         "the setting CFBundleIdentifier must be text", true},
        {"empty bundle identifier", identifier, QString(), "the setting CFBundleIdentifier is blank", true},
        {"bundle identifier with a slash", identifier, QStringLiteral("com.korvandel/../studio"),
         notIdentifier, true},
        // Too long to name the folder of the stored sign-in: the sign-in could never be kept.
        {"a 5,000-character bundle identifier", identifier,
         QStringLiteral("com.") + QString(4996, QLatin1Char('k')),
         "the setting CFBundleIdentifier must be at most 200 characters long", true},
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
        EXPECT_EQ(errors, QStringLiteral("Korvandel cannot start: ") + c.cause + QStringLiteral(".\n"));
        if (c.value.isString() && !c.value.toString().trimmed().isEmpty()) {
            EXPECT_FALSE(errors.contains(c.value.toString().trimmed()));
        }
        EXPECT_FALSE(errors.contains(telemetryToken));
        EXPECT_EQ(telemetryStarted(name), c.telemetryStarted);
    }
}

TEST_F(StartupTest, ASettingsFileThatCannotBeReadStopsAtOnceNamingTheCause) {
    const QString folder = directory.path() + QStringLiteral("/unreadable");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    const QString pipe = folder + QStringLiteral("/pipe.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        const char* name;
        QString path;
        QString cause;
    } cases[] = {
        {"no file", folder + QStringLiteral("/missing.json"), "is missing"},
        {"a folder", folder, "is not a regular file"},
        // Opening a pipe with no writer must not wait for one.
        {"a pipe", pipe, "is not a regular file"},
        // Reading an endless device must not run out of memory.
        {"an endless device", QStringLiteral("/dev/zero"), "is not a regular file"},
        {"not JSON", write("text.json", "CFBundleIdentifier=com.korvandel"), "is not JSON"},
        {"a list", write("list.json", "[1, 2]"), "must hold a JSON object"},
        {"more than 64 KB", write("large.json", "{\"padding\":\"" + QByteArray(70'000, 'x') + "\"}"),
         "is larger than 64 KB"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        launch(process, c.path, QStringLiteral("unreadable-%1").arg(++run));
        ASSERT_TRUE(process.waitForFinished(20'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), velmo::entry::configurationErrorStatus);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(errors.startsWith(QStringLiteral("Korvandel cannot start: the bundle settings file ") +
                                      c.path + QLatin1Char(' ') + c.cause))
            << errors.toStdString();
        EXPECT_EQ(errors.count(QLatin1Char('\n')), 1) << errors.toStdString();
    }
}

TEST_F(StartupTest, WhatTakesTheInstanceSocketsNameIsNamedInOneLineAndTheApplicationStartsAnyway) {
    int run = 0;
    for (const auto& c : velmo::test::pathOccupants()) {
        SCOPED_TRACE(c.kind);
        QJsonObject settings = acceptedSettings();
        const QString identifier = bundleIdentifier + QStringLiteral(".taken-%1").arg(++run);
        settings.insert(QStringLiteral("CFBundleIdentifier"), identifier);
        ASSERT_TRUE(c.make(socketPath(identifier)));
        const int handshakesBefore = service.handshakes();
        QProcess process;
        start(process, settings, QStringLiteral("taken-%1").arg(run));
        // A normal start: the window's gate turns to the authentication service.
        EXPECT_TRUE(QTest::qWaitFor([&] { return service.handshakes() > handshakesBefore; }, 20'000));
        EXPECT_EQ(process.state(), QProcess::Running);
        EXPECT_EQ(messagesOf(process),
                  QStringLiteral("Korvandel: a later launch cannot hand over to this one: %1 "
                                 "is %2, not a socket.")
                      .arg(socketPath(identifier), QString::fromLatin1(c.kind))
                      .toStdString());
        EXPECT_TRUE(QFileInfo::exists(socketPath(identifier)));
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(10'000));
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
