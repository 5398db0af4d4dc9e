// One window per user: a later launch hands its URLs to the first process of the same user, whose window
// comes forward; whatever keeps the socket from being set up is left alone and named; the window's quit
// shortcut and its close end the application.

#include "entry/SingleInstance.h"
#include "entry/MainWindow.h"
#include "platform/PrivateTemporaryFolder.h"

#include "platform/ScopedEnvironmentVariable.h"
#include "support/PathOccupants.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace velmo::entry;

namespace {

// Each test's own private runtime folder, so the sockets of tests running side by side never meet.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        runtimeVariable_.set(QFile::encodeName(runtime_.path()));
    }
    QString socketPath() const {
        return runtime_.path() + QLatin1Char('/') + SingleInstance::socketName(identifier);
    }

    const QString identifier =
        QStringLiteral("com.korvandel.single-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTemporaryDir runtime_;
    velmo::platform::ScopedEnvironmentVariable runtimeVariable_{"XDG_RUNTIME_DIR"};
};

// Stands in for the kernel's answer when the process at the other end belongs to another user.
std::optional<uid_t> anotherUser(qintptr) {
    return ::getuid() + 1;
}

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsURLsToTheFirstAndDoesNotStart) {
    SingleInstance first(identifier);
    ASSERT_TRUE(first.claim({}));
    EXPECT_EQ(first.unreachableReason(), "");
    EXPECT_TRUE(QFileInfo(socketPath()).exists()) << "the socket lies in the private runtime folder";
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    SingleInstance later(identifier);
    const QStringList urls{QStringLiteral("com.korvandel.studio://callback?state=1"),
                           QStringLiteral("second")};
    EXPECT_FALSE(later.claim(urls));
    ASSERT_TRUE(activations.wait(5'000));
    EXPECT_EQ(activations.takeFirst().at(0).toStringList(), urls);

    // Another application identifier is another application.
    SingleInstance other(identifier + QStringLiteral(".other"));
    EXPECT_TRUE(other.claim({}));
}

TEST_F(SingleInstanceTest, TheNameOfAFirstProcessThatEndedIsTakenOver) {
    {
        SingleInstance ended(identifier);
        ASSERT_TRUE(ended.claim({}));
    }
    SingleInstance next(identifier);
    EXPECT_TRUE(next.claim({}));
    EXPECT_EQ(next.unreachableReason(), "");
}

TEST_F(SingleInstanceTest, ALaunchURLNeverGoesToAnotherUsersProcessAndNoneIsTakenFromOne) {
    // The socket's owner turns out to be another user: the later launch keeps its URL and starts itself.
    {
        SingleInstance first(identifier);
        ASSERT_TRUE(first.claim({}));
        QSignalSpy activations(&first, &SingleInstance::activationRequested);
        SingleInstance later(identifier, nullptr, &anotherUser);
        EXPECT_TRUE(later.claim({QStringLiteral("com.korvandel.studio://callback?state=secret")}));
        EXPECT_EQ(later.unreachableReason(), socketPath() + " is answered by another user's process");
        EXPECT_FALSE(activations.wait(300));
    }
    // A connection from another user is dropped before anything it sends is read.
    SingleInstance first(identifier, nullptr, &anotherUser);
    ASSERT_TRUE(first.claim({}));
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    SingleInstance stranger(identifier);
    stranger.claim({QStringLiteral("bring it forward")});
    EXPECT_FALSE(activations.wait(300));
}

TEST_F(SingleInstanceTest, WhatTakesTheSocketsNameIsLeftAloneAndTheApplicationStartsSayingWhy) {
    for (const auto& c : velmo::test::pathOccupants()) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(c.make(socketPath()));
        SingleInstance instance(identifier);
        EXPECT_TRUE(instance.claim({}));
        EXPECT_EQ(instance.unreachableReason(), socketPath() + " is " + c.kind + ", not a socket");
        EXPECT_TRUE(QFileInfo::exists(socketPath()));
        QFile::remove(socketPath());
        QDir().rmdir(socketPath());
    }
}

TEST_F(SingleInstanceTest, ARuntimeFolderOthersMayEnterIsPassedOverForThePrivateTemporaryFolder) {
    ASSERT_TRUE(QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                           QFileDevice::ExeOther));
    EXPECT_EQ(SingleInstance::socketFolder().value(), velmo::platform::privateTemporaryFolder().value());
    ASSERT_TRUE(QFile::setPermissions(
        runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(SingleInstance::socketFolder().value(), runtime_.path());
}

TEST(SingleInstancePeers, TheKernelNamesThisUserAtTheOtherEndOfALocalSocket) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    EXPECT_EQ(SingleInstance::peerUserOf(ends[0]), ::getuid());
    ::close(ends[0]);
    ::close(ends[1]);
    QTemporaryFile notASocket;
    ASSERT_TRUE(notASocket.open());
    EXPECT_EQ(SingleInstance::peerUserOf(notASocket.handle()), std::nullopt);
}

TEST(MainWindow, OpensAtTheDefaultSizeAndComesForwardWhenAsked) {
    MainWindow window;
    EXPECT_EQ(window.size(), QSize(1100, 760));
    EXPECT_TRUE(window.windowTitle().isEmpty());
    window.showMinimized();
    window.bringForward();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    auto* content = new QWidget;
    window.setContent(content);
    EXPECT_EQ(window.centralWidget(), content);
}

TEST(MainWindow, TheQuitShortcutAndTheWindowsCloseBothEndTheApplicationsEventLoop) {
    for (const bool byShortcut : {true, false}) {
        SCOPED_TRACE(byShortcut ? "the quit shortcut" : "closing the window");
        QApplication::setQuitOnLastWindowClosed(true);
        MainWindow window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTimer::singleShot(0, &window, [&window, byShortcut] {
            if (byShortcut) {
                QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_Q));
            } else {
                window.close();
            }
        });
        // Ends the loop with another status if the window stays.
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [] { QApplication::exit(1); });
        stuck.start(10'000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(window.isVisible());
    }
}

}  // namespace
