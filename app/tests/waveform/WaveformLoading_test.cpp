// The envelope loader on real audio files (normalised bins, the edge cases that give an empty envelope) and
// the asynchronous loader dropping a load whose file was replaced, however the loads finish.

#include "support/platform/AudioFixtures.h"
#include "waveform/WaveformEnvelope.h"
#include "waveform/WaveformLoader.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <functional>

namespace velmo::waveform::test {
namespace {

using platform::fixtures::Channels;

// Writes small audio files with known samples into a temporary folder and checks what the envelope
// code makes of them. One test calls the synchronous loader on a table of files and checks the bin
// count, the range of each bin and selected values. The other starts overlapping loads on a
// WaveformLoader, lets the worker threads and the event loop run dry, and checks that just the
// latest file's result is kept. The folder belongs to the fixture and is deleted with it, so the
// files last for one test.
class WaveformLoading : public ::testing::Test {
protected:
    QUrl writeWav(const QString& name, const Channels& channels) {
        return platform::fixtures::writeFloatWav(folder.path(), name, channels);
    }

    QTemporaryDir folder;
};

std::vector<float> silence(size_t frames) {
    return std::vector<float>(frames, 0.0f);
}

TEST_F(WaveformLoading, TheLoaderReducesFilesToNormalisedBinsAndFailsToAnEmptyEnvelope) {
    // 4,096 frames in 1,024 bins make four frames per bin, so frame 3,000 falls in bin 750. The
    // peak of 0.5 is the divisor for the whole file: -0.5 becomes -1 and the 0.01 background
    // becomes 0.02.
    auto oneLoudSample = std::vector<float>(4'096, 0.01f);
    oneLoudSample[3'000] = -0.5f;
    auto positiveOnly = platform::fixtures::sine(4'096, 441, 44'100, 0.4);
    for (auto& sample : positiveOnly)
        sample = std::abs(sample);
    // 2,048 frames make two per bin, so the right channel's frame 100 falls in bin 50. Its 0.8 is
    // the peak for both channels, which brings the left channel's 0.1 down to 0.125.
    auto leftQuiet = platform::fixtures::sine(2'048, 441, 44'100, 0.1);
    auto rightLoud = silence(2'048);
    rightLoud[100] = 0.8f;
    QFile notAudio(folder.filePath(QStringLiteral("notes.wav")));
    ASSERT_TRUE(notAudio.open(QIODevice::WriteOnly));
    notAudio.write("this is not a RIFF file at all");
    // Closing writes out the buffered bytes, so the loader meets the actual text and not an empty
    // file.
    notAudio.close();

    struct Case {
        const char* what;
        QUrl url;
        int bins;
        qsizetype count;
        std::function<void(const Envelope&)> check;
    };
    // The files are all written while this table is built, before the first load, so each needs
    // its own name.
    const Case cases[] = {
        {"a silent file keeps its bins, all zero", writeWav("silent.wav", {silence(8'192)}), 1024, 1024,
         [](const Envelope& envelope) {
             // With a peak of zero there is nothing to scale by, and the bins must stay at zero.
             for (const auto& bin : envelope)
                 EXPECT_EQ(bin, (WaveformEnvelope{0, 0}));
         }},
        {"the loudest sample reaches exactly -1 in its bin", writeWav("loud.wav", {oneLoudSample}), 1024,
         1024,
         [](const Envelope& envelope) {
             EXPECT_EQ(envelope[3'000 / 4].min, -1.0f);
             EXPECT_FLOAT_EQ(envelope[0].max, 0.02f);
         }},
        {"a signal that never goes below zero has min 0 everywhere", writeWav("positive.wav", {positiveOnly}),
         1024, 1024,
         [](const Envelope& envelope) {
             float highest = 0;
             for (const auto& bin : envelope) {
                 EXPECT_EQ(bin.min, 0.0f);
                 highest = std::max(highest, bin.max);
             }
             EXPECT_EQ(highest, 1.0f);
         }},
        {"a file shorter than the bin count gives one bin per frame",
         writeWav("short.wav", {{0.5f, -0.25f, 0.0f}}), 1024, 3,
         [](const Envelope& envelope) {
             // A bin's range includes zero, so a single positive frame has min 0 and a single
             // negative one has max 0. The peak is 0.5, so -0.25 becomes -0.5.
             EXPECT_EQ(envelope[0], (WaveformEnvelope{0, 1}));
             EXPECT_EQ(envelope[1], (WaveformEnvelope{-0.5f, 0}));
             EXPECT_EQ(envelope[2], (WaveformEnvelope{0, 0}));
         }},
        {"exactly 1,024 frames give 1,024 bins of one frame",
         writeWav("exact.wav", {platform::fixtures::ramp(1024, 0)}), 1024, 1024, [](const Envelope&) {}},
        {"a stereo file takes both channels into every bin", writeWav("stereo.wav", {leftQuiet, rightLoud}),
         1024, 1024,
         [](const Envelope& envelope) {
             EXPECT_EQ(envelope[50].max, 1.0f);
             // The left channel's 441 Hz crest (frames 24–25) and trough (74–75) against the right's 0.8.
             EXPECT_NEAR(envelope[12].max, 0.1f / 0.8f, 0.005f);
             EXPECT_NEAR(envelope[37].min, -0.1f / 0.8f, 0.005f);
         }},
        {"a missing file", QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.wav"))), 1024, 0, {}},
        {"a file that is not audio", QUrl::fromLocalFile(notAudio.fileName()), 1024, 0, {}},
        {"a bin count of 0", writeWav("zero-bins.wav", {oneLoudSample}), 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto envelope = loadWaveformEnvelope(c.url, c.bins);
        // Must stop the test on a mismatch, because the checks below index into the envelope.
        ASSERT_EQ(envelope.size(), c.count);
        for (const auto& bin : envelope) {
            EXPECT_GE(bin.min, -1.0f);
            EXPECT_LE(bin.min, 0.0f);
            EXPECT_GE(bin.max, 0.0f);
            EXPECT_LE(bin.max, 1.0f);
        }
        // The cases that expect an empty envelope have no check, and calling an empty
        // std::function throws.
        if (c.check)
            c.check(envelope);
    }
}

TEST_F(WaveformLoading, ALoadForAReplacedFileIsDroppedHoweverTheLoadsFinish) {
    // Twenty seconds of stereo against two frames, so the replaced load is likely to finish last,
    // when a late result could overwrite the newer picture.
    const auto slow =
        writeWav("long.wav", {platform::fixtures::sine(44'100 * 20, 220, 44'100), silence(44'100 * 20)});
    const auto quick = writeWav("quick.wav", {{0.25f, -1.0f}});
    WaveformLoader loader;
    QSignalSpy changed(&loader, &WaveformLoader::envelopeChanged);

    loader.load(slow);
    loader.load(quick);
    ASSERT_TRUE(changed.wait(5'000));
    // Waits for the pool's workers, then the short wait below runs the event loop so that any
    // result they queued is delivered before the checks.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    EXPECT_EQ(loader.envelope().size(), 2);
    EXPECT_FALSE(loader.isLoading());
    // Looks at every signal and not just the final state: an empty envelope or the quick file's
    // two bins may be sent, but the long file's picture may not appear even briefly.
    for (const auto& arguments : changed)
        EXPECT_LE(arguments.at(0).value<Envelope>().size(), 2);

    // A new file empties the picture at once.
    loader.load(slow);
    EXPECT_TRUE(loader.envelope().isEmpty());
    // After cancelling, the workers are again given time to finish, and the envelope has to stay
    // empty with no newer load to replace it.
    loader.cancel();
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    EXPECT_TRUE(loader.envelope().isEmpty());
}

}  // namespace
}  // namespace velmo::waveform::test
