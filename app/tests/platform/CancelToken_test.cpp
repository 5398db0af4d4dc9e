#include "platform/CancelToken.h"
#include "platform/PrivateTemporaryFolder.h"

#include "platform/ScopedEnvironmentVariable.h"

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
        temporary_.set(QFile::encodeName(root_.path()));
        runtime_.unset();
        prefix_ = root_.path() + "/korvandel-" + QString::number(::getuid()) + "-";
    }

    static unsigned modeOf(const QString& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode & 0777;
    }
    // "korvandel-<uid>-" and six characters in the test's temporary folder.
    bool isRandomFolder(const QString& path) const {
        return path.startsWith(prefix_) && path.size() == prefix_.size() + 6;
    }

    QTemporaryDir root_;
    platform::ScopedEnvironmentVariable temporary_{"TMPDIR"};
    platform::ScopedEnvironmentVariable runtime_{"XDG_RUNTIME_DIR"};
    QString prefix_;
};

TEST_F(PrivateFolder, IsCreatedForThisUserOnlyUnderARandomNameAndFoundAgain) {
    const auto folder = privateTemporaryFolder();
    ASSERT_TRUE(folder.hasValue()) << folder.error().toStdString();
    EXPECT_TRUE(isRandomFolder(folder.value())) << folder.value().toStdString();
    EXPECT_EQ(modeOf(folder.value()), 0700u);
    EXPECT_EQ(privateTemporaryFolder().value(), folder.value()) << "a second call reuses it";
}

TEST_F(PrivateFolder, AFolderOfOursOfThatNameIsUsedWithWiderPermissionsNarrowed) {
    const QString earlier = prefix_ + "Ab3xYz";
    ASSERT_TRUE(QDir().mkpath(earlier));
    ASSERT_EQ(::chmod(QFile::encodeName(earlier).constData(), 0777), 0);
    EXPECT_EQ(privateTemporaryFolder().value(), earlier);
    EXPECT_EQ(modeOf(earlier), 0700u);
}

TEST_F(PrivateFolder, TheSessionsRuntimeFolderIsPreferredWhenOnlyThisUserCanEnterIt) {
    QTemporaryDir runtime;
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    runtime_.set(QFile::encodeName(runtime.path()));
    EXPECT_EQ(privateTemporaryFolder().value(), runtime.path() + "/korvandel");
    EXPECT_EQ(modeOf(runtime.path() + "/korvandel"), 0700u);
    // A runtime folder others may enter is no private place: the shared temporary folder is used instead.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    EXPECT_TRUE(isRandomFolder(privateTemporaryFolder().value()));
}

TEST_F(PrivateFolder, ALinkAFileOrAnotherUsersFolderOfItsNameIsPassedOverAndStopsNothing) {
    // A shared temporary folder as /tmp is: anyone may make a name there, nobody may take another's away.
    ASSERT_EQ(::chmod(QFile::encodeName(root_.path()).constData(), 01777), 0);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), prefix_ + "AAAAAA"));
    QFile file(prefix_ + "BBBBBB");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // As another user would, when the test may make one: the old fixed name and one of the random ones.
    const bool asOther = ::geteuid() == 0;
    const QString squatted = prefix_ + "CCCCCC";
    const QString fixedName = prefix_.chopped(1);
    if (asOther) {
        for (const QString& path : {squatted, fixedName}) {
            ASSERT_TRUE(QDir().mkpath(path));
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
        }
    }
    const auto folder = privateTemporaryFolder();
    ASSERT_TRUE(folder.hasValue()) << folder.error().toStdString();
    EXPECT_TRUE(isRandomFolder(folder.value()));
    for (const QString& other : {prefix_ + "AAAAAA", prefix_ + "BBBBBB", squatted}) {
        EXPECT_NE(folder.value(), other);
    }
    EXPECT_EQ(modeOf(folder.value()), 0700u);
    EXPECT_TRUE(QFileInfo(elsewhere.path()).isDir());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    if (!asOther) {
        GTEST_SKIP() << "another user's folder needs root to make";
    }
    EXPECT_EQ(modeOf(squatted), 0777u) << "another user's folder is left as it was";
    // The folder in use goes and another user makes one of its name: the next call makes a new one.
    const QString used = folder.value();
    ASSERT_TRUE(removeEmptyTemporaryFolders());
    ASSERT_TRUE(QDir().mkpath(used));
    ASSERT_EQ(::chown(QFile::encodeName(used).constData(), 65534, 65534), 0);
    const auto next = privateTemporaryFolder();
    ASSERT_TRUE(next.hasValue()) << next.error().toStdString();
    EXPECT_NE(next.value(), used);
    EXPECT_TRUE(isRandomFolder(next.value()));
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
    EXPECT_EQ(privateTemporaryFolder().value(), folder.value());
    EXPECT_TRUE(QFileInfo(folder.value()).isDir());
}

}  // namespace

}  // namespace velmo::platform
