#include "library/AudioPreviewPlayer.h"

#include "platform/NullAudioOutput.h"
#include "platform/PlaybackFade.h"
#include "support/gateway/GatewayTestSupport.h"
#include "support/platform/AudioFixtures.h"
#include "support/platform/ManualAudioOutput.h"
#include "support/platform/RecordedTake.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace velmo::library {

using platform::AudioOutput;
using platform::AudioRenderRequest;
using test::ManualAudioOutput;

namespace {

constexpr double kRate = 44100.0;

// Hands the player an output that the test keeps: the player owns this forwarder, the test drives the manual
// output behind it and can still look at it once the player is gone.
class ForwardingOutput final : public platform::AudioOutput {
public:
    explicit ForwardingOutput(platform::AudioOutput& target) : target_(target) {}
    bool start(RenderCallback render) override { return target_.start(std::move(render)); }
    void stop() override { target_.stop(); }
    bool isRunning() const override { return target_.isRunning(); }
    double sampleRate() const override { return target_.sampleRate(); }
    double outputLatency() const override { return target_.outputLatency(); }
    const char* name() const override { return "forwarding"; }

private:
    platform::AudioOutput& target_;
};

class PreviewTest : public ::testing::Test {
protected:
    // A mono or stereo 16-bit WAV whose every sample tells its frame (see fixtures::ramp).
    QUrl writeRamp(const QString& name, qint64 frames, int channels = 1, int sampleRate = 44100) {
        platform::fixtures::Channels samples;
        for (int channel = 0; channel < channels; ++channel) {
            samples.push_back(platform::fixtures::ramp(frames, channel * 1000));
        }
        const QString path = directory.filePath(name);
        EXPECT_TRUE(
            platform::fixtures::writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sampleRate, samples));
        return QUrl::fromLocalFile(path);
    }

    std::unique_ptr<AudioPreviewPlayer> makePlayer() {
        return std::make_unique<AudioPreviewPlayer>(0.05, std::make_unique<ForwardingOutput>(output));
    }

    static bool toggle(AudioPreviewPlayer& player, const QString& asset, const QUrl& file) {
        auto task = player.togglePreview(asset, file);
        return gateway::fake::finish(task);
    }

    // Renders the rest of the preview in blocks of `block` frames, ticking after each, and returns every
    // fraction the progress object published meanwhile.
    std::vector<double> playToEnd(AudioPreviewPlayer& player, std::uint32_t block) {
        std::vector<double> published;
        auto connection = QObject::connect(player.progress(), &AudioPreviewProgress::fractionChanged,
                                           [&published](double fraction) { published.push_back(fraction); });
        for (int guard = 0; guard < 100'000 && player.playingAssetID(); ++guard) {
            output.render(block, 0);
            player.tick();
        }
        QObject::disconnect(connection);
        return published;
    }

    QTemporaryDir directory;
    ManualAudioOutput output{kRate};
};

TEST(AudioPreviewProgress, UpdatesClampAndPublishOnlyVisibleSteps) {
    struct Case {
        double from;
        double value;
        double stored;
        bool published;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.5, -0.2, 0.0, true},      {0.5, 1.7, 1.0, true},
        {0.5, nan, 0.0, true},       {0.5, 0.5009, 0.5, false},
        {0.5, 0.5011, 0.5011, true}, {0.5, 0.4989, 0.4989, true},
        {0.0, -0.2, 0.0, false},     {0.0, 0.001, 0.0, false},
        {1.0, 1e9, 1.0, false},      {0.5, std::numeric_limits<double>::infinity(), 1.0, true},
    };
    for (const Case& c : cases) {
        AudioPreviewProgress progress;
        progress.update(c.from);
        QSignalSpy spy(&progress, &AudioPreviewProgress::fractionChanged);
        progress.update(c.value);
        EXPECT_DOUBLE_EQ(progress.fraction(), c.stored) << "from " << c.from << " with " << c.value;
        EXPECT_EQ(spy.count(), c.published ? 1 : 0) << "from " << c.from << " with " << c.value;
    }
}

TEST_F(PreviewTest, PlaysTheFileOnceSampleForSampleInUnevenBlocksOnEveryOutput) {
    const qint64 frames = 5000;
    const QUrl file = writeRamp(QStringLiteral("mono.wav"), frames);
    const std::vector<float> expected = platform::fixtures::ramp(frames, 0);
    for (const std::vector<std::uint32_t>& blocks :
         {std::vector<std::uint32_t>{6000}, std::vector<std::uint32_t>{1},
          std::vector<std::uint32_t>{1667, 1, 511, 3000}}) {
        auto player = makePlayer();
        ASSERT_TRUE(toggle(*player, QStringLiteral("a"), file));
        std::vector<float> left;
        std::vector<float> right;
        std::size_t next = 0;
        while (left.size() < static_cast<std::size_t>(frames) + 100) {
            const std::uint32_t block = blocks[next++ % blocks.size()];
            ASSERT_TRUE(output.render(block, 0));
            left.insert(left.end(), output.output(0).begin(), output.output(0).end());
            right.insert(right.end(), output.output(1).begin(), output.output(1).end());
        }
        for (qint64 frame = 0; frame < frames; ++frame) {
            ASSERT_NEAR(left[static_cast<std::size_t>(frame)], expected[static_cast<std::size_t>(frame)],
                        1e-6)
                << "frame " << frame << ", first block " << blocks.front();
        }
        // A mono file plays on both sides; after its end only silence follows.
        EXPECT_EQ(left, right);
        for (std::size_t frame = static_cast<std::size_t>(frames); frame < left.size(); ++frame) {
            ASSERT_EQ(left[frame], 0.0f) << "frame " << frame;
        }
    }
}

TEST_F(PreviewTest, AFileAtAnotherRateIsResampledToTheOutputKeepingItsPitchAndLength) {
    const int fileRate = 22050;
    const qint64 frames = fileRate / 2;
    const QString path = directory.filePath(QStringLiteral("low.wav"));
    ASSERT_TRUE(platform::fixtures::writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, fileRate,
                                                 {platform::fixtures::sine(frames, 441.0, fileRate),
                                                  platform::fixtures::sine(frames, 882.0, fileRate)}));
    auto player = makePlayer();
    ASSERT_TRUE(toggle(*player, QStringLiteral("a"), QUrl::fromLocalFile(path)));
    std::vector<float> left;
    std::vector<float> right;
    while (player->playingAssetID()) {
        output.render(1024, 0);
        left.insert(left.end(), output.output(0).begin(), output.output(0).end());
        right.insert(right.end(), output.output(1).begin(), output.output(1).end());
        player->tick();
    }
    EXPECT_NEAR(platform::fixtures::zeroCrossingFrequency(left, kRate, 200), 441.0, 0.5);
    EXPECT_NEAR(platform::fixtures::zeroCrossingFrequency(right, kRate, 200), 882.0, 0.5);
    // Half a second of sound at the output's rate, then silence.
    std::size_t lastSound = 0;
    for (std::size_t frame = 0; frame < left.size(); ++frame) {
        if (std::abs(left[frame]) > 1e-3f) {
            lastSound = frame;
        }
    }
    EXPECT_NEAR(static_cast<double>(lastSound), kRate / 2, 64.0);
}

TEST_F(PreviewTest, TheFractionRisesToTheEndThenThePreviewStopsAndResets) {
    const qint64 frames = 22050;
    const QUrl file = writeRamp(QStringLiteral("half-second.wav"), frames);
    auto player = makePlayer();
    QSignalSpy playing(player.get(), &AudioPreviewPlayer::playingAssetIDChanged);
    ASSERT_TRUE(toggle(*player, QStringLiteral("asset-1"), file));
    EXPECT_EQ(player->playingAssetID(), QStringLiteral("asset-1"));
    EXPECT_DOUBLE_EQ(player->progress()->fraction(), 0.0);

    const std::vector<double> published = playToEnd(*player, 512);
    // Each block moves the position by 512 / 22050 ≈ 0.023, so every tick publishes until the end.
    ASSERT_GE(published.size(), 40u);
    for (std::size_t index = 1; index + 1 < published.size(); ++index) {
        EXPECT_NEAR(published[index] - published[index - 1], 512.0 / frames, 1e-9) << "step " << index;
    }
    // The last tick before the end saw the whole file played, the stop then reset the fraction.
    EXPECT_NEAR(published[published.size() - 2], 1.0, 512.0 / frames);
    EXPECT_EQ(published.back(), 0.0);
    EXPECT_FALSE(player->playingAssetID());
    EXPECT_EQ(player->progress()->fraction(), 0.0);
    EXPECT_FALSE(output.isRunning());
    // Started, then stopped: one publication each (plus the stop before the start).
    ASSERT_EQ(playing.count(), 3);
    EXPECT_FALSE(playing.at(2).at(0).value<std::optional<QString>>());
}

TEST_F(PreviewTest, PositionsFinerThanTheThresholdAreNotPublished) {
    const QUrl file = writeRamp(QStringLiteral("long.wav"), 441000);
    auto player = makePlayer();
    ASSERT_TRUE(toggle(*player, QStringLiteral("a"), file));
    QSignalSpy spy(player->progress(), &AudioPreviewProgress::fractionChanged);
    // 32 frames of 441,000 are 0.00007 a tick: only every 14th or 15th tick moves the playhead visibly.
    for (int tick = 0; tick < 300; ++tick) {
        output.render(32, 0);
        player->tick();
    }
    EXPECT_GE(spy.count(), 19);
    EXPECT_LE(spy.count(), 21);
    EXPECT_NEAR(player->progress()->fraction(), 300.0 * 32 / 441000, 0.0011);
}

TEST_F(PreviewTest, TogglingTheSameAssetAgainStopsIt) {
    const QUrl file = writeRamp(QStringLiteral("a.wav"), 44100);
    auto player = makePlayer();
    ASSERT_TRUE(toggle(*player, QStringLiteral("a"), file));
    output.render(11025, 0);
    player->tick();
    EXPECT_NEAR(player->progress()->fraction(), 0.25, 1e-9);

    QSignalSpy playing(player.get(), &AudioPreviewPlayer::playingAssetIDChanged);
    // Any file: the asset id alone decides.
    EXPECT_TRUE(
        toggle(*player, QStringLiteral("a"), QUrl::fromLocalFile(QStringLiteral("/nonexistent.wav"))));
    EXPECT_FALSE(player->playingAssetID());
    EXPECT_EQ(player->progress()->fraction(), 0.0);
    EXPECT_FALSE(output.isRunning());
    EXPECT_EQ(playing.count(), 1);
    // Nothing ticks any more, and a stray tick changes nothing.
    player->tick();
    EXPECT_FALSE(player->playingAssetID());
}

TEST_F(PreviewTest, StartingAnotherAssetEndsTheFirstBeforeOpeningTheSecond) {
    const QUrl first = writeRamp(QStringLiteral("a.wav"), 44100);
    const QUrl second = writeRamp(QStringLiteral("b.wav"), 44100, 2);
    auto player = makePlayer();
    ASSERT_TRUE(toggle(*player, QStringLiteral("a"), first));
    output.render(22050, 0);
    player->tick();
    ASSERT_NEAR(player->progress()->fraction(), 0.5, 1e-9);

    std::vector<std::optional<QString>> sequence;
    std::vector<bool> outputRunning;
    QObject::connect(player.get(), &AudioPreviewPlayer::playingAssetIDChanged,
                     [&](const std::optional<QString>& asset) {
                         sequence.push_back(asset);
                         outputRunning.push_back(output.isRunning());
                     });
    ASSERT_TRUE(toggle(*player, QStringLiteral("b"), second));
    ASSERT_EQ(sequence.size(), 2u);
    EXPECT_FALSE(sequence[0]);
    EXPECT_FALSE(outputRunning[0]) << "the first preview still played when the second was announced";
    EXPECT_EQ(sequence[1], QStringLiteral("b"));
    EXPECT_EQ(player->progress()->fraction(), 0.0);

    // The second file plays from its own start.
    output.render(4, 0);
    EXPECT_NEAR(output.output(1)[0], platform::fixtures::ramp(4, 1000)[0], 1e-6);
    player->tick();
    EXPECT_LT(player->progress()->fraction(), 0.001);
}

TEST_F(PreviewTest, AFileThatDoesNotPlayStopsThePreviousPreviewAndLeavesThePlayerIdle) {
    const QUrl good = writeRamp(QStringLiteral("a.wav"), 44100);
    const QString textPath = directory.filePath(QStringLiteral("not-audio.mp3"));
    QFile text(textPath);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not audio at all, only words");
    text.close();

    for (const QUrl& bad :
         {QUrl::fromLocalFile(directory.filePath(QStringLiteral("missing.wav"))),
          QUrl::fromLocalFile(textPath), QUrl(QStringLiteral("https://example.com/a.wav"))}) {
        auto player = makePlayer();
        ASSERT_TRUE(toggle(*player, QStringLiteral("a"), good));
        output.render(1000, 0);
        player->tick();
        QSignalSpy playing(player.get(), &AudioPreviewPlayer::playingAssetIDChanged);
        EXPECT_FALSE(toggle(*player, QStringLiteral("b"), bad)) << bad.toString().toStdString();
        EXPECT_FALSE(player->playingAssetID());
        EXPECT_FALSE(player->isOpening());
        EXPECT_EQ(player->progress()->fraction(), 0.0);
        EXPECT_FALSE(output.isRunning());
        EXPECT_EQ(playing.count(), 1);
    }
}

TEST_F(PreviewTest, AnOutputThatDoesNotStartGivesFalseAndNothingPlays) {
    const QUrl file = writeRamp(QStringLiteral("a.wav"), 4410);
    auto player = makePlayer();
    output.failNextStart();
    EXPECT_FALSE(toggle(*player, QStringLiteral("a"), file));
    EXPECT_FALSE(player->playingAssetID());
    player->tick();
    // The next attempt plays.
    EXPECT_TRUE(toggle(*player, QStringLiteral("a"), file));
    EXPECT_EQ(player->playingAssetID(), QStringLiteral("a"));
}

// Occupies every thread of the global pool until released, so work queued meanwhile (a preview's decode)
// waits and the test sees the player while it is opening, however fast the machine decodes. It outlives its
// tasks: a semaphore destroyed while a woken task is still inside acquire() can leave that thread asleep on
// memory the next blocker reuses, and the pool then never finishes.
class PoolBlocker {
public:
    PoolBlocker() : threads_(QThreadPool::globalInstance()->maxThreadCount()), blocked_(threads_) {
        for (int thread = 0; thread < threads_; ++thread) {
            QThreadPool::globalInstance()->start([this] {
                started_.release();
                gate_.acquire();
                left_.release();
            });
        }
        started_.acquire(threads_);
    }
    ~PoolBlocker() {
        release();
        left_.acquire(blocked_);
    }
    void release() {
        gate_.release(threads_);
        threads_ = 0;
    }

private:
    int threads_;
    const int blocked_;
    QSemaphore started_;
    QSemaphore gate_;
    QSemaphore left_;
};

TEST_F(PreviewTest, AStopOrToggleWhileTheFileIsDecodedDropsThatPreview) {
    const QUrl file = writeRamp(QStringLiteral("a.wav"), 44100);
    auto player = makePlayer();
    PoolBlocker blocker;

    // The same asset again while it is being opened ends it, as a second press on a playing row would.
    auto opening = player->togglePreview(QStringLiteral("a"), file);
    EXPECT_TRUE(player->isOpening());
    auto again = player->togglePreview(QStringLiteral("a"), file);
    blocker.release();
    EXPECT_TRUE(gateway::fake::finish(again));
    EXPECT_FALSE(gateway::fake::finish(opening));
    EXPECT_FALSE(player->playingAssetID());
    EXPECT_FALSE(output.isRunning());

    // A stop while opening.
    PoolBlocker stopBlocker;
    auto stopped = player->togglePreview(QStringLiteral("b"), file);
    player->stop();
    stopBlocker.release();
    EXPECT_FALSE(gateway::fake::finish(stopped));
    EXPECT_FALSE(player->playingAssetID());
    EXPECT_FALSE(output.isRunning());

    // Another asset while opening: only the later one plays.
    PoolBlocker supersedeBlocker;
    auto superseded = player->togglePreview(QStringLiteral("c"), file);
    auto later = player->togglePreview(QStringLiteral("d"), file);
    supersedeBlocker.release();
    EXPECT_FALSE(gateway::fake::finish(superseded));
    EXPECT_TRUE(gateway::fake::finish(later));
    EXPECT_EQ(player->playingAssetID(), QStringLiteral("d"));
}

TEST_F(PreviewTest, StopWhileIdlePublishesTheAbsentAssetButNotTheUnchangedFraction) {
    auto player = makePlayer();
    QSignalSpy playing(player.get(), &AudioPreviewPlayer::playingAssetIDChanged);
    QSignalSpy fraction(player->progress(), &AudioPreviewProgress::fractionChanged);
    player->stop();
    EXPECT_EQ(playing.count(), 1);
    EXPECT_EQ(fraction.count(), 0);
}

TEST_F(PreviewTest, DestroyingThePlayerEndsPlaybackWithoutPublishing) {
    const QUrl file = writeRamp(QStringLiteral("a.wav"), 44100);
    auto player = makePlayer();
    ASSERT_TRUE(toggle(*player, QStringLiteral("a"), file));
    output.render(512, 0);
    int publications = 0;
    QObject::connect(player.get(), &AudioPreviewPlayer::playingAssetIDChanged, [&] { ++publications; });
    QObject::connect(player->progress(), &AudioPreviewProgress::fractionChanged, [&] { ++publications; });
    player.reset();
    EXPECT_FALSE(output.isRunning());
    EXPECT_FALSE(output.render(512, 0));
    EXPECT_EQ(publications, 0);
}

TEST_F(PreviewTest, APreviewOnTheNullOutputPlaysInRealTimeAndEndsOnItsOwnTimer) {
    const QUrl file = writeRamp(QStringLiteral("short.wav"), 6615);  // 0.15 s
    AudioPreviewPlayer player(0.05, std::make_unique<platform::NullAudioOutput>(kRate));
    double highest = 0.0;
    QObject::connect(player.progress(), &AudioPreviewProgress::fractionChanged,
                     [&](double fraction) { highest = std::max(highest, fraction); });
    QSignalSpy playing(&player, &AudioPreviewPlayer::playingAssetIDChanged);
    ASSERT_TRUE(toggle(player, QStringLiteral("a"), file));
    ASSERT_EQ(playing.count(), 2);
    // The timer ends the preview once the file has played; generous bound for a loaded machine.
    ASSERT_TRUE(playing.wait(10'000));
    EXPECT_FALSE(player.playingAssetID());
    EXPECT_EQ(player.progress()->fraction(), 0.0);
    EXPECT_GT(highest, 0.0);
}

// Pausing a preview, replacing it by another and stopping it each end the output's take with the 5 ms fade to
// silence rather than mid-wave, as the null output's recording shows.
TEST_F(PreviewTest, EveryWayAPreviewEndsFadesItsTakeToSilence) {
    QUrl files[2];
    for (int k = 0; k < 2; ++k) {
        const QString path = directory.filePath(QStringLiteral("tone-%1.wav").arg(k));
        ASSERT_TRUE(platform::fixtures::writeSndfile(
            path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100,
            {platform::fixtures::sine(88'200, 440.0 + 220.0 * k, kRate, 0.5)}));
        files[k] = QUrl::fromLocalFile(path);
    }
    const QString recording = directory.filePath(QStringLiteral("played.wav"));
    AudioPreviewPlayer player(
        0.01, std::make_unique<platform::NullAudioOutput>(kRate, QFile::encodeName(recording).toStdString()));
    // Plays until the preview has come a tenth of the way, however slowly the machine renders.
    const auto playAWhile = [&player] {
        QSignalSpy moved(player.progress(), &AudioPreviewProgress::fractionChanged);
        for (int guard = 0; guard < 400 && player.progress()->fraction() < 0.1; ++guard) {
            moved.wait(50);
        }
        EXPECT_GE(player.progress()->fraction(), 0.1);
    };
    ASSERT_TRUE(toggle(player, QStringLiteral("a"), files[0]));
    playAWhile();
    ASSERT_TRUE(toggle(player, QStringLiteral("a"), files[0]));  // the row's pause
    ASSERT_TRUE(toggle(player, QStringLiteral("a"), files[0]));
    playAWhile();
    ASSERT_TRUE(toggle(player, QStringLiteral("b"), files[1]));  // another row's play
    playAWhile();
    player.stop();  // the screen disappearing

    const std::size_t fade = platform::PlaybackFade(platform::PlaybackFade::Direction::out, kRate).frames();
    for (const QString& name :
         {QStringLiteral("played.wav"), QStringLiteral("played-2.wav"), QStringLiteral("played-3.wav")}) {
        const auto take = platform::fixtures::RecordedTake::read(directory.filePath(name));
        ASSERT_TRUE(take) << name.toStdString();
        EXPECT_TRUE(platform::fixtures::endsWithFade(*take, fade)) << name.toStdString();
    }
}

}  // namespace

}  // namespace velmo::library
