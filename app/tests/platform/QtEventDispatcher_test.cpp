// The event loop the application's threads run on: Qt's own unless the user chose otherwise.

#include "platform/QtEventDispatcher.h"
#include "platform/ScopedEnvironmentVariable.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmo::platform::test {
namespace {

// Whether a thread started now turns its events on glib's main loop.
bool newThreadRunsOnGlib() {
    bool glib = false;
    std::unique_ptr<QThread> thread(QThread::create(
        [&glib] { glib = QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"); }));
    thread->start();
    thread->wait();
    return glib;
}

struct DispatcherCase {
    const char* name;
    std::optional<QByteArray> userChoice;  // QT_NO_GLIB as the user left it; none for unset
    bool glib;
};

class QtEventDispatcherTest : public ::testing::TestWithParam<DispatcherCase> {};

TEST_P(QtEventDispatcherTest, ThreadsStartedAfterTheChoiceRunOnTheDispatcherItNames) {
    ScopedEnvironmentVariable variable("QT_NO_GLIB");
    if (GetParam().userChoice)
        variable.set(*GetParam().userChoice);
    else
        variable.unset();

    useQtEventDispatcher();

    EXPECT_EQ(newThreadRunsOnGlib(), GetParam().glib);
}

INSTANTIATE_TEST_SUITE_P(
    UserChoices, QtEventDispatcherTest,
    ::testing::Values(DispatcherCase{"unsetGivesQtsOwn", std::nullopt, false},
                      DispatcherCase{"anEmptyValueKeepsGlib", QByteArray(""), true},
                      DispatcherCase{"aValueOfTheUsersIsKept", QByteArray("yes"), false}),
    [](const ::testing::TestParamInfo<DispatcherCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmo::platform::test
