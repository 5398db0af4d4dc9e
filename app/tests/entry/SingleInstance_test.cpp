// One window per user: a later launch hands its URLs to the first process, whose window comes forward.

#include "entry/SingleInstance.h"
#include "entry/MainWindow.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace velmo::entry;

namespace {

TEST(SingleInstance, ALaterLaunchHandsItsURLsToTheFirstAndDoesNotStart) {
    const QString identifier =
        QStringLiteral("com.korvandel.single-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SingleInstance first(identifier);
    ASSERT_TRUE(first.claim({}));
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

TEST(SingleInstance, TheNameOfAFirstProcessThatEndedIsTakenOver) {
    const QString identifier =
        QStringLiteral("com.korvandel.stale-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        SingleInstance ended(identifier);
        ASSERT_TRUE(ended.claim({}));
    }
    SingleInstance next(identifier);
    EXPECT_TRUE(next.claim({}));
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

}  // namespace
