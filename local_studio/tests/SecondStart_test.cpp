// korvandel-local started again while its studio runs: as the desktop starts it for a callback URL, the
// second start hands the URL to the running studio and ends; asked for the stand-ins alone (even with a
// reset), it refuses. Neither starts stand-ins of its own, which would sign the local user in anew and
// replace the stored sign-in the running studio keeps, or empty the library under it.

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

#include <optional>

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

// A studio running in a desktop session of its own, its stored sign-in settled.
class RunningStudio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        const QString runtime = home_.path() + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString socket = runtime + QLatin1Char('/') +
                               entry::SingleInstance::socketName(QString::fromLatin1(kBundleIdentifier));
        first_.emplace(QStringLiteral(KORVANDEL_LOCAL_PATH), QStringList{}, desktopIn(home_.path()));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QFileInfo::exists(socket) || !first_->isRunning(); }, 60'000));
        ASSERT_TRUE(first_->isRunning());
        // The running studio restores the stored sign-in and asks for its first token, which rotates it;
        // then it rests (its token lasts all day).
        QElapsedTimer unchanged;
        unchanged.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QByteArray now = contentsOf(credentialFile());
                if (now != stored_) {
                    stored_ = now;
                    unchanged.restart();
                }
                return !stored_.isEmpty() && unchanged.elapsed() > 3'000;
            },
            60'000));
    }

    void TearDown() override {
        if (!first_) {
            return;
        }
        first_->terminate();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !first_->isRunning(); }, 20'000));
        EXPECT_EQ(first_->exitCode(), 0);
    }

    QString dataFolder() const {
        return home_.path() + QStringLiteral("/data/") + QString::fromLatin1(kBundleIdentifier);
    }
    QString credentialFile() const { return dataFolder() + QStringLiteral("/credentials/client-credential"); }

    // Another start with `arguments` in the same session, once it has ended.
    std::optional<int> runAgain(const QStringList& arguments, QStringList* printed = nullptr) {
        test::SpawnedProcess second(QStringLiteral(KORVANDEL_LOCAL_PATH), arguments, desktopIn(home_.path()));
        if (!QTest::qWaitFor([&] { return !second.isRunning(); }, 30'000)) {
            return std::nullopt;
        }
        if (printed != nullptr) {
            *printed = second.readLines();
        }
        return second.exitCode();
    }

    // Nothing of a later start asked anything of the stand-ins or wrote the stored sign-in.
    void expectTheRunningStudioUntouched() {
        QTest::qWait(500);
        EXPECT_EQ(contentsOf(credentialFile()), stored_);
        EXPECT_TRUE(first_->isRunning());
    }

    QTemporaryDir home_;
    std::optional<test::SpawnedProcess> first_;
    QByteArray stored_;
};

TEST_F(RunningStudio, ASecondStartWithACallbackURLHandsItOverAndLeavesTheStoredSignInUnchanged) {
    EXPECT_EQ(runAgain({QStringLiteral("com.korvandel.studio.local://callback?rotating_token_nonce=n1")}), 0);
    expectTheRunningStudioUntouched();
}

TEST_F(RunningStudio, StandInsAloneAreRefusedAndNeitherSignInNorLibraryIsTouched) {
    const QStringList libraryBefore = QDir(dataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_FALSE(libraryBefore.isEmpty());
    QStringList printed;
    EXPECT_EQ(runAgain({QStringLiteral("--reset"), QStringLiteral("--services-only")}, &printed), 1);
    // No stand-in started, so no gateway or token was printed for a script to use.
    EXPECT_TRUE(printed.isEmpty()) << printed.join(QLatin1Char('\n')).toStdString();
    expectTheRunningStudioUntouched();
    EXPECT_EQ(QDir(dataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), libraryBefore);
}

}  // namespace
}  // namespace velmo::local_studio
