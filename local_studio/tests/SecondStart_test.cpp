// korvandel-local started again while its studio runs, as the desktop starts it for a callback URL: the
// second start hands the URL to the running studio and ends, and starts no stand-ins of its own, which would
// sign the local user in anew and replace the stored sign-in the running studio keeps.

#include "local_studio/tests/PrivateFiles.h"
#include "local_studio/tests/SpawnedProcess.h"

#include "entry/SingleInstance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace velmo::local_studio {
namespace {

constexpr auto kBundleIdentifier = "com.korvandel.studio.local";

// The environment of a desktop session of its own inside `home`, drawn offscreen, without a sound card.
QStringList desktopIn(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELMO_AUDIO_OUTPUT"),
                       QStringLiteral("null:") + home + QStringLiteral("/played.wav"));
    return environment.toStringList();
}

TEST(LocalLauncher, ASecondStartWithACallbackURLHandsItOverAndLeavesTheStoredSignInUnchanged) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString runtime = home.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = runtime + QLatin1Char('/') +
                           entry::SingleInstance::socketName(QString::fromLatin1(kBundleIdentifier));
    const QString credential = home.path() + QStringLiteral("/data/") +
                               QString::fromLatin1(kBundleIdentifier) +
                               QStringLiteral("/credentials/client-credential");

    test::SpawnedProcess first(QStringLiteral(KORVANDEL_LOCAL_PATH), {}, desktopIn(home.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket) || !first.isRunning(); }, 60'000));
    ASSERT_TRUE(first.isRunning());
    // The running studio restores the stored sign-in and asks for its first token, which rotate it; then
    // it rests (its token lasts all day).
    QByteArray stored;
    QElapsedTimer unchanged;
    unchanged.start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray now = contentsOf(credential);
            if (now != stored) {
                stored = now;
                unchanged.restart();
            }
            return !stored.isEmpty() && unchanged.elapsed() > 3'000;
        },
        60'000));

    test::SpawnedProcess second(
        QStringLiteral(KORVANDEL_LOCAL_PATH),
        {QStringLiteral("com.korvandel.studio.local://callback?rotating_token_nonce=n1")},
        desktopIn(home.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.isRunning(); }, 30'000));
    EXPECT_EQ(second.exitCode(), 0);
    // Nothing of the second start asked anything of the stand-ins or wrote the stored sign-in.
    QTest::qWait(500);
    EXPECT_EQ(contentsOf(credential), stored);
    EXPECT_TRUE(first.isRunning());

    first.terminate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first.isRunning(); }, 20'000));
    EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
}  // namespace velmo::local_studio
