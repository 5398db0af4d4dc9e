#include "platform/CancelToken.h"
#include "platform/PrivateTemporaryFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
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

TEST_F(PrivateFolder, LeftoversOfEndedRunsGoAtStartButNothingWhileAnotherProcessUsesTheFolder) {
    const auto folder = privateTemporaryFolder();
    ASSERT_TRUE(folder.hasValue());
    const QString clip = folder.value() + "/korvandel-3F2504E0.wav";
    const QString stem = folder.value() + "/korvandel-stem-9b2c.wav";
    const QString cache = folder.value() + "/korvandel-library/6A1F/asset/loop.m4a";
    const QString foreign = folder.value() + "/notes.txt";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
    for (const QString& path : {clip, stem, cache, foreign}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Another running process holds the folder as this one does: its files are left alone.
    const int other =
        ::open(QFile::encodeName(folder.value()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    EXPECT_EQ(removeLeftoverTemporaryFiles().value(), 0);
    for (const QString& path : {clip, stem, cache, foreign}) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }

    // Once it ended, the next start removes what it left, and only what is ours.
    ::close(other);
    EXPECT_EQ(removeLeftoverTemporaryFiles().value(), 3);
    EXPECT_EQ(QDir(folder.value()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"notes.txt"});

    // This process goes on holding the folder, so a later start leaves its files alone in turn.
    const int later =
        ::open(QFile::encodeName(folder.value()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(later, 0);
    EXPECT_NE(::flock(later, LOCK_EX | LOCK_NB), 0);
    ::close(later);
}

TEST_F(PrivateFolder, AtTheEndItsEmptyFoldersAndThenItselfGoUnlessAFileOrAnotherProcessStays) {
    const auto folder = privateTemporaryFolder();
    ASSERT_TRUE(folder.hasValue());
    const QString emptyCache = folder.value() + "/korvandel-library/6A1F";
    const QString stems = folder.value() + "/korvandel-stems";
    ASSERT_TRUE(QDir().mkpath(emptyCache));
    ASSERT_TRUE(QDir().mkpath(stems + "/render-1"));

    // Another process uses the folder: nothing goes.
    const int other =
        ::open(QFile::encodeName(folder.value()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    EXPECT_FALSE(removeEmptyTemporaryFolders());
    EXPECT_TRUE(QFileInfo::exists(emptyCache));
    ::close(other);

    // A rendered stem the user may still drag out keeps its folder, and the private folder with it.
    QFile kept(stems + "/render-1/drums.wav");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    EXPECT_FALSE(removeEmptyTemporaryFolders());
    EXPECT_FALSE(QFileInfo::exists(folder.value() + "/korvandel-library"));
    EXPECT_TRUE(QFileInfo::exists(kept.fileName()));

    // Once nothing is left in them, all of it goes; a later use makes the folder afresh.
    ASSERT_TRUE(QFile::remove(kept.fileName()));
    EXPECT_TRUE(removeEmptyTemporaryFolders());
    EXPECT_FALSE(QFileInfo::exists(folder.value()));
    EXPECT_EQ(privateTemporaryFolder().value(), expectedPath_);
    EXPECT_TRUE(QFileInfo(expectedPath_).isDir());
}

}  // namespace

}  // namespace velmo::platform
