/*
 * Checks the error texts, the stem length arithmetic and the creation and removal of stem folders,
 * without rendering any audio. The length test is a table of tempo, bars and beats per bar, where
 * an empty result marks a session that has no usable length. The folder tests work on the real
 * file system below a temporary root, which is set up before a stem URL is requested because the
 * stems folder lies under it.
 */
#include "render/StemFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

#include "render/TrackRenderError.h"
#include "render/TrackRenderSnapshot.h"
#include "support/render/RenderTestSupport.h"

namespace velmo::render {

namespace {

TEST(TrackRenderError, EveryCaseHasItsOwnDescription) {
    EXPECT_EQ(errorDescription(TrackRenderError::unreadableSource), "Couldn't read the source audio.");
    EXPECT_EQ(errorDescription(TrackRenderError::engineUnavailable), "Couldn't create the render engine.");
    EXPECT_EQ(errorDescription(TrackRenderError::renderFailed), "The render engine reported a failure.");
    EXPECT_EQ(TrackRenderFailure(TrackRenderError::renderFailed).description(),
              "The render engine reported a failure.");
    EXPECT_EQ(TrackRenderFailure(TrackRenderError::renderFailed).error(), TrackRenderError::renderFailed);
    const auto fileSystem = TrackRenderFailure::fileSystem(QStringLiteral("Permission denied"));
    EXPECT_EQ(fileSystem.description(), "Permission denied");
    // A file system failure carries only its text. The empty optional is what tells it apart from
    // the enumerated cases.
    EXPECT_FALSE(fileSystem.error().has_value());
    EXPECT_NE(qHash(TrackRenderError::unreadableSource), qHash(TrackRenderError::renderFailed));
}

TEST(StemLength, IsTheSessionsBarsAtItsTempoRoundedToWholeFrames) {
    struct Case {
        double bpm;
        qint64 bars;
        qint64 beatsPerBar;
        // Empty when the session gives no length that fits. Otherwise it is beats × 60 / bpm ×
        // 44,100, so 4 bars of 4 at 120 BPM are 16 beats, 8 seconds and 352,800 frames.
        std::optional<std::uint32_t> frames;
    };
    const Case cases[] = {
        {120.0, 4, 4, 352'800},
        {120.0, 1, 4, 88'200},
        {90.0, 3, 4, 352'800},
        // The unrounded tempo counts: 16 beats at 119.5 BPM are 354,276.15… frames.
        {119.5, 4, 4, 354'276},
        {100.0, 8, 3, 635'040},
        {120.0, 0, 4, std::nullopt},
        {120.0, -4, 4, std::nullopt},
        {0.0, 4, 4, std::nullopt},
        {-120.0, 4, 4, std::nullopt},
        {std::nan(""), 4, 4, std::nullopt},
        {std::numeric_limits<double>::infinity(), 4, 4, std::nullopt},
        // Shorter than one frame.
        {1e9, 1, 1, std::nullopt},
        // Beyond what one file can hold, and a product of bars and beats that overflows.
        {40.0, 1'000'000, 4, std::nullopt},
        {120.0, std::numeric_limits<qint64>::max(), 4, std::nullopt},
    };
    for (const Case& c : cases) {
        const model::MusicContext music{c.bpm, model::MusicalKey::c, model::MusicalScale::minor, c.bars,
                                        c.beatsPerBar};
        // Comparing the optionals covers both outcomes, since two empty ones are equal.
        EXPECT_EQ(stemFrameCount(music), c.frames) << c.bpm << " " << c.bars;
        if (c.frames) {
            // The duration comes from the rounded frame count, not straight from the tempo: 119.5
            // BPM has to give 354,276 / 44,100 without the dropped 0.15 of a frame.
            EXPECT_DOUBLE_EQ(stemDurationSeconds(music), *c.frames / 44'100.0) << c.bpm << " " << c.bars;
        }
    }
    EXPECT_DOUBLE_EQ(stemDurationSeconds(model::MusicContext{}), 8.0);
    // Without a tempo or without bars the duration is a plain zero, so the division by the tempo
    // must not leak an infinity or a NaN.
    EXPECT_EQ(
        stemDurationSeconds(model::MusicContext{0.0, model::MusicalKey::c, model::MusicalScale::minor, 4, 4}),
        0.0);
    EXPECT_EQ(stemDurationSeconds(
                  model::MusicContext{120.0, model::MusicalKey::c, model::MusicalScale::minor, 0, 4}),
              0.0);
    // Positions count from 1, as the track numbers in stem file names do.
    EXPECT_EQ(trackPosition(model::TrackID::drums), 1);
    EXPECT_EQ(trackPosition(model::TrackID::texture), 4);
}

TEST(StemFiles, EachStemGetsAFreshPrivateFolderOfItsOwn) {
    rendertest::TemporaryRoot root;
    const auto first = makeStemOutputURL(QStringLiteral("Korvandel-Track1-120bpm-4bars.wav"));
    // The same name is asked for twice on purpose, so that only the folder can keep the two stems
    // apart.
    const auto second = makeStemOutputURL(QStringLiteral("Korvandel-Track1-120bpm-4bars.wav"));
    ASSERT_TRUE(first && second);
    const QFileInfo file(first->toLocalFile());
    EXPECT_EQ(file.fileName(), "Korvandel-Track1-120bpm-4bars.wav");
    EXPECT_FALSE(file.exists()) << "the folder is made, the file is the renderer's";
    const QFileInfo folder(file.path());
    EXPECT_TRUE(folder.isDir());
    // The folder name has the form of an upper-case UUID without braces: 8, 4, 4, 4 and 12 hex
    // digits.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(folder.fileName())
                    .hasMatch())
        << folder.fileName().toStdString();
    EXPECT_EQ(QFileInfo(folder.path()).absoluteFilePath(), QFileInfo(root.stemsFolder()).absoluteFilePath());
    EXPECT_TRUE(root.stemsFolder().startsWith(root.path())) << "under the private temporary folder";
    EXPECT_NE(QFileInfo(second->toLocalFile()).path(), file.path());

    // Only the first stem gets a file, so the removals below cover both a folder with its file and
    // one that is still empty.
    QFile written(file.filePath());
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    // Closed before the removal, because some platforms refuse to delete an open file.
    written.close();
    removeStem(*first);
    removeStem(*second);
    EXPECT_TRUE(root.stemEntries().isEmpty());
}

TEST(StemFiles, AFolderThatCannotBeMadeGivesTheFileSystemsReason) {
    rendertest::TemporaryRoot root;
    // A plain file where the stems folder belongs.
    QDir().mkpath(QFileInfo(root.stemsFolder()).path());
    // No folder can be created at or below a path that a plain file occupies, so this makes the
    // call fail without relying on permissions.
    QFile blocker(root.stemsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto url = makeStemOutputURL(QStringLiteral("x.wav"));
    ASSERT_FALSE(url);
    // The outer error() belongs to the result, the inner one to the failure it holds, which has no
    // enumerated case here.
    EXPECT_FALSE(url.error().error().has_value());
    EXPECT_TRUE(url.error().description().contains(root.stemsFolder()))
        << url.error().description().toStdString();
}

TEST(StemFiles, RemovingAFileOutsideAStemFolderNeverTakesItsFolderAlong) {
    rendertest::TemporaryRoot root;
    const QString path = root.path() + QStringLiteral("/keep/loose.wav");
    QDir().mkpath(root.path() + QStringLiteral("/keep"));
    // The temporary QFile closes at the end of the statement and leaves an empty file. This
    // neighbour would vanish too if the removal took the whole folder.
    QFile(root.path() + QStringLiteral("/keep/other.wav")).open(QIODevice::WriteOnly);
    QFile(path).open(QIODevice::WriteOnly);
    removeStem(QUrl::fromLocalFile(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/keep/other.wav")));
    // A URL that is not a local file has no path to delete. Nothing is asserted afterwards; the
    // call only has to return.
    removeStem(QUrl(QStringLiteral("https://example.com/a.wav")));
}

}  // namespace

}  // namespace velmo::render
