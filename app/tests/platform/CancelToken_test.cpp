#include "platform/CancelToken.h"
#include "platform/PrivateTemporaryFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace velmo::platform {

namespace {

TEST(CancelToken, RunsEachActionOnceAndCopiesShareTheState) {
    CancelToken token;
    const CancelToken copy = token;
    int first = 0;
    int removed = 0;
    token.onCancel([&first] { ++first; });
    const auto registration = token.onCancel([&removed] { ++removed; });
    token.remove(registration);
    EXPECT_FALSE(copy.isCancelled());

    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(removed, 0);

    int late = 0;
    EXPECT_EQ(token.onCancel([&late] { ++late; }), 0u);
    EXPECT_EQ(late, 1) << "an action registered after cancelling runs at once";
}

TEST(CancelToken, ARegistrationEndsWithItsScope) {
    CancelToken token;
    int calls = 0;
    {
        CancelRegistration scoped(token, [&calls] { ++calls; });
    }
    token.cancel();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(CancelToken().isCancelled()) << "tokens are independent";
}

class PrivateFolder : public testing::Test {
protected:
    void SetUp() override {
        hadPrevious_ = qEnvironmentVariableIsSet("TMPDIR");
        previous_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", root_.path().toLocal8Bit());
        expectedPath_ = root_.path() + "/korvandel-" + QString::number(::getuid());
    }
    void TearDown() override {
        if (hadPrevious_) {
            qputenv("TMPDIR", previous_);
        } else {
            qunsetenv("TMPDIR");
        }
    }

    static unsigned modeOf(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode & 0777;
    }

    QTemporaryDir root_;
    QByteArray previous_;
    bool hadPrevious_ = false;
    QString expectedPath_;
};

TEST_F(PrivateFolder, IsCreatedForThisUserOnly) {
    const auto folder = privateTemporaryFolder();
    ASSERT_TRUE(folder.hasValue()) << folder.error().toStdString();
    EXPECT_EQ(folder.value(), expectedPath_);
    EXPECT_EQ(modeOf(expectedPath_), 0700u);
    EXPECT_EQ(privateTemporaryFolder().value(), expectedPath_) << "a second call reuses it";
}

TEST_F(PrivateFolder, NarrowsWiderPermissions) {
    ASSERT_TRUE(QDir().mkpath(expectedPath_));
    ASSERT_EQ(::chmod(QFile::encodeName(expectedPath_).constData(), 0777), 0);
    ASSERT_TRUE(privateTemporaryFolder().hasValue());
    EXPECT_EQ(modeOf(expectedPath_), 0700u);
}

TEST_F(PrivateFolder, RefusesALinkOrAFileInItsPlace) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), expectedPath_));
    const auto linked = privateTemporaryFolder();
    ASSERT_FALSE(linked.hasValue());
    EXPECT_TRUE(linked.error().contains(expectedPath_));

    ASSERT_TRUE(QFile::remove(expectedPath_));
    QFile file(expectedPath_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(privateTemporaryFolder().hasValue());
}

}  // namespace

}  // namespace velmo::platform
