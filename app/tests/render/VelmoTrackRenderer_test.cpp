#include "render/VelmoTrackRenderer.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>

#include "StemSignals.h"
#include "binding/EngineEffectSlots.h"
#include "support/platform/AudioFixtures.h"
#include "support/render/RenderTestSupport.h"

namespace velmo::render {

namespace {

using platform::fixtures::Channels;
using rendertest::readStem;
using rendertest::StemFile;

constexpr double kRate = 44'100.0;
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

std::vector<float> tone(std::int64_t frames, double frequency, double amplitude, double phase = 0.0,
                        double rate = kRate) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        samples[static_cast<std::size_t>(frame)] = static_cast<float>(
            amplitude *
            std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(frame) / rate + phase));
    }
    return samples;
}

// Frames of `bars` bars of 4/4 at `bpm`.
std::int64_t barFrames(double bpm, qint64 bars, double rate = kRate) {
    return std::llround(static_cast<double>(bars * 4) * 60.0 / bpm * rate);
}

model::MusicContext context(double bpm, qint64 bars) {
    return model::MusicContext{bpm, model::MusicalKey::c, model::MusicalScale::minor, bars, 4};
}

class VelmoTrackRendererTest : public ::testing::Test {
protected:
    // A clip file of the given channels, made for `bars` bars at `bpm`.
    model::Clip writeClip(const QString& name, const Channels& channels, double bpm, qint64 bars,
                          int rate = 44'100, int format = kFloatWav) {
        const QString path = root.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(platform::fixtures::writeSndfile(path, format, rate, channels));
        return model::Clip::make(QUrl::fromLocalFile(path), bpm, context(bpm, bars));
    }

    TrackRenderSnapshot snapshotOf(const model::Clip& clip, model::MusicContext music = context(120.0, 4),
                                   double gain = 1.0,
                                   QVector<model::ChannelEffect> effects = model::defaultEffectChain(),
                                   model::TrackID track = model::TrackID::drums) {
        return TrackRenderSnapshot{track, clip, gain, std::move(effects), music};
    }

    // Renders and reads the stem back; fails the test when either does not work.
    StemFile renderStem(const TrackRenderSnapshot& snapshot) {
        const auto url = renderer.render(snapshot);
        if (!url) {
            ADD_FAILURE() << "render failed: " << url.error().description().toStdString();
            return {};
        }
        auto stem = readStem(url->toLocalFile());
        if (!stem) {
            ADD_FAILURE() << "stem unreadable";
            return {};
        }
        return *stem;
    }

    rendertest::TemporaryRoot root;
    VelmoTrackRenderer renderer;
};

TEST_F(VelmoTrackRendererTest, AStemIsTheClipLoopedOverItsTrimWindowWithItsGainToTheSample) {
    // One bar at 120 BPM: 88,200 frames. Left and right differ, and the left swells, so any offset, channel
    // swap or wrong window shows.
    const std::int64_t frames = barFrames(120.0, 1);
    std::vector<float> left = tone(frames, 97.0, 0.05);
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        left[static_cast<std::size_t>(frame)] *= static_cast<float>(0.5 + 0.5 * frame / double(frames));
    }
    const std::vector<float> right = tone(frames, 233.0, 0.04, 1.0);
    const model::Clip clip = writeClip("loop.wav", {left, right}, 120.0, 1);

    struct Case {
        model::Trim trim;
        double gain;
    };
    // The first window divides the stem evenly; the second does not (352,800 = 5⅓ × 66,150).
    for (const Case& c : {Case{model::Trim{0.25, 0.75}, 1.0}, Case{model::Trim{0.125, 0.875}, 0.5},
                          Case{model::Trim{0.0, 1.0}, 1.7}}) {
        model::Clip trimmed = clip;
        trimmed.trim = c.trim;
        const StemFile stem = renderStem(snapshotOf(trimmed, context(120.0, 4), c.gain));
        ASSERT_EQ(stem.format, kFloatWav);
        ASSERT_EQ(stem.channels, 2);
        ASSERT_EQ(stem.sampleRate, 44'100);
        ASSERT_EQ(stem.frames, 352'800);

        const auto start = static_cast<std::size_t>(c.trim.start * frames);
        const auto length = static_cast<std::size_t>((c.trim.end - c.trim.start) * frames);
        const float gain = static_cast<float>(c.gain);
        for (const auto& [source, rendered, name] :
             {std::tuple{static_cast<const std::vector<float>*>(&left), &stem.left, "left"},
              std::tuple{&right, &stem.right, "right"}}) {
            // Every effect is switched off, so the chain passes the clip on untouched: each sample is the
            // window's sample times the gain, exactly.
            std::size_t differing = 0;
            std::size_t firstAt = 0;
            for (std::size_t index = 0; index < 352'800; ++index) {
                if ((*rendered)[index] != gain * (*source)[start + index % length] && differing++ == 0) {
                    firstAt = index;
                }
            }
            EXPECT_EQ(differing, 0u) << name << " trim " << c.trim.start << " first at frame " << firstAt;
        }
    }
}

TEST_F(VelmoTrackRendererTest, TheGainScalesTheLevel) {
    const model::Clip clip = writeClip("sine.wav", {tone(barFrames(120.0, 1), 441.0, 0.05)}, 120.0, 1);
    const StemFile unity = renderStem(snapshotOf(clip));
    for (const double gain : {0.0, 0.25, 0.5, 2.0}) {
        const StemFile scaled = renderStem(snapshotOf(clip, context(120.0, 4), gain));
        // The switched-off chain passes the clip on untouched, so only rounding is left.
        EXPECT_NEAR(rendertest::rms(scaled.left) / rendertest::rms(unity.left), gain, 1e-6 * gain + 1e-9)
            << gain;
    }
}

TEST_F(VelmoTrackRendererTest, AMonoClipSoundsOnBothSides) {
    const model::Clip clip = writeClip("mono.wav", {tone(barFrames(120.0, 1), 441.0, 0.1)}, 120.0, 1);
    const StemFile stem = renderStem(snapshotOf(clip));
    ASSERT_EQ(stem.channels, 2);
    EXPECT_EQ(stem.left, stem.right);
    EXPECT_NEAR(rendertest::toneAmplitude(stem.left, 441.0, kRate), 0.1, 0.002);
}

TEST_F(VelmoTrackRendererTest, TheSourceIsFittedToTheClipsOwnLengthAndTheStemToTheSessions) {
    // Generated at 100 BPM over 8 bars (19.2 s); the session runs at 120 BPM over 4 bars (8 s).
    const std::int64_t sourceFrames = barFrames(100.0, 8);
    ASSERT_EQ(sourceFrames, 846'720);
    const model::Clip clip = writeClip("long.wav", {tone(sourceFrames, 300.0, 0.05)}, 100.0, 8);
    const auto source = VelmoTrackRenderer::readSourceAudio(clip);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->frameCount, 846'720u);
    EXPECT_EQ(source->channelCount, 1u);
    EXPECT_EQ(source->sampleRate, 44'100.0f);

    const auto url = renderer.render(snapshotOf(clip));
    ASSERT_TRUE(url);
    EXPECT_EQ(QFileInfo(url->toLocalFile()).fileName(), "Korvandel-Track1-120bpm-4bars.wav");
    const auto stem = readStem(url->toLocalFile());
    ASSERT_TRUE(stem);
    EXPECT_EQ(stem->frames, 352'800);
    // The stem is shorter than the loop: it holds the loop's first 8 seconds, never a wrap.
    EXPECT_NEAR(rendertest::toneAmplitude(stem->left, 300.0, kRate, 1000), 0.05, 0.001);
}

TEST_F(VelmoTrackRendererTest, AShortFileIsPaddedWithSilenceAndALongOneIsCut) {
    const std::int64_t bar = barFrames(120.0, 1);
    // Half a bar of sound for a one-bar clip: the second half of every pass is silent.
    const model::Clip shortClip = writeClip("short.wav", {tone(bar / 2, 441.0, 0.1)}, 120.0, 1);
    const auto shortSource = VelmoTrackRenderer::readSourceAudio(shortClip);
    ASSERT_TRUE(shortSource);
    EXPECT_EQ(shortSource->frameCount, static_cast<std::uint32_t>(bar));
    const StemFile padded = renderStem(snapshotOf(shortClip, context(120.0, 2)));
    for (int pass = 0; pass < 2; ++pass) {
        const auto begin = static_cast<std::size_t>(pass * bar);
        EXPECT_GT(rendertest::rms(padded.left, begin + 100, begin + bar / 2 - 100), 0.05);
        EXPECT_LT(rendertest::rms(padded.left, begin + bar / 2 + 100, begin + bar), 1e-6);
    }

    // Two bars of sound, the second at another pitch, for a one-bar clip: only the first bar is heard.
    std::vector<float> both = tone(bar, 441.0, 0.1);
    const std::vector<float> second = tone(bar, 1500.0, 0.1);
    both.insert(both.end(), second.begin(), second.end());
    const model::Clip longClip = writeClip("cut.wav", {both}, 120.0, 1);
    const StemFile cut = renderStem(snapshotOf(longClip, context(120.0, 2)));
    EXPECT_LT(rendertest::toneAmplitude(cut.left, 1500.0, kRate), 1e-3);
    EXPECT_NEAR(rendertest::toneAmplitude(cut.left, 441.0, kRate), 0.1, 0.003);
}

TEST_F(VelmoTrackRendererTest, AClipAtAnotherSampleRateKeepsItsPitchAndTheStemItsLength) {
    const model::Clip clip = writeClip(
        "hd.wav", {tone(barFrames(120.0, 1, 48'000.0), 500.0, 0.1, 0.0, 48'000.0)}, 120.0, 1, 48'000);
    const auto source = VelmoTrackRenderer::readSourceAudio(clip);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->frameCount, 96'000u);
    EXPECT_EQ(source->sampleRate, 48'000.0f);
    const StemFile stem = renderStem(snapshotOf(clip, context(120.0, 1)));
    EXPECT_EQ(stem.frames, 88'200);
    EXPECT_NEAR(platform::fixtures::zeroCrossingFrequency(stem.left, kRate, 100), 500.0, 0.5);
}

TEST_F(VelmoTrackRendererTest, FileNamesCarryTheTrackTheRoundedTempoAndTheSessionBars) {
    const model::Clip clip = writeClip("n.wav", {tone(barFrames(120.0, 1), 441.0, 0.1)}, 120.0, 1);
    struct Case {
        model::TrackID track;
        double bpm;
        qint64 bars;
        const char* name;
    };
    const Case cases[] = {
        {model::TrackID::drums, 120.0, 4, "Korvandel-Track1-120bpm-4bars.wav"},
        {model::TrackID::bass, 119.5, 4, "Korvandel-Track2-120bpm-4bars.wav"},
        {model::TrackID::melody, 90.4, 8, "Korvandel-Track3-90bpm-8bars.wav"},
        {model::TrackID::texture, 240.0, 2, "Korvandel-Track4-240bpm-2bars.wav"},
    };
    for (const Case& c : cases) {
        const TrackRenderSnapshot snapshot =
            snapshotOf(clip, context(c.bpm, c.bars), 1.0, model::defaultEffectChain(), c.track);
        EXPECT_EQ(VelmoTrackRenderer::stemFileName(snapshot), c.name);
    }
    // The unrounded tempo sets the length: 16 beats at 119.5 BPM.
    const auto url = renderer.render(snapshotOf(clip, context(119.5, 4)));
    ASSERT_TRUE(url);
    EXPECT_EQ(QFileInfo(url->toLocalFile()).fileName(), "Korvandel-Track1-120bpm-4bars.wav");
    EXPECT_EQ(readStem(url->toLocalFile())->frames, 354'276);
}

TEST_F(VelmoTrackRendererTest, TwoRendersOfOneSnapshotWriteTwoFolders) {
    const model::Clip clip = writeClip("twice.wav", {tone(barFrames(120.0, 1), 441.0, 0.1)}, 120.0, 1);
    const auto first = renderer.render(snapshotOf(clip));
    const auto second = renderer.render(snapshotOf(clip));
    ASSERT_TRUE(first && second);
    const QFileInfo a(first->toLocalFile());
    const QFileInfo b(second->toLocalFile());
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.fileName(), b.fileName());
    EXPECT_EQ(QFileInfo(a.path()).path(), root.stemsFolder());
    EXPECT_EQ(QDir(a.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{a.fileName()});
    EXPECT_EQ(platform::fixtures::readAll(a.filePath()), platform::fixtures::readAll(b.filePath()))
        << "a render is deterministic";
}

// A short burst at the start of a one-bar loop; the rest of the bar is silent, so echoes and tails stand out.
std::vector<float> burst(std::int64_t frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    const std::vector<float> head = tone(200, 1000.0, 0.5);
    std::copy(head.begin(), head.end(), samples.begin());
    return samples;
}

QVector<model::ChannelEffect> withEffect(model::ChannelEffect effect) {
    QVector<model::ChannelEffect> effects = model::defaultEffectChain();
    effects[binding::effectSlot(effect.kind)] = effect;
    return effects;
}

// The first frame after `from` whose magnitude passes the threshold; -1 when none does.
std::int64_t onsetAfter(const std::vector<float>& samples, std::size_t from, float threshold) {
    for (std::size_t index = from; index < samples.size(); ++index) {
        if (std::fabs(samples[index]) > threshold) {
            return static_cast<std::int64_t>(index);
        }
    }
    return -1;
}

TEST_F(VelmoTrackRendererTest, TheDelayEchoesAtItsTempoSyncedTime) {
    struct Case {
        double bpm;
        double first;  // timing index first × 8
        std::int64_t echoAt;
    };
    const Case cases[] = {
        {120.0, 0.25, 22'050},   // a quarter note at 120 BPM
        {100.0, 0.25, 26'460},   // a quarter note at 100 BPM
        {120.0, 0.375, 11'025},  // an eighth note at 120 BPM
    };
    for (const Case& c : cases) {
        const std::int64_t bar = barFrames(c.bpm, 1);
        const model::Clip clip = writeClip(QStringLiteral("burst-%1.wav").arg(c.bpm), {burst(bar)}, c.bpm, 1);
        const StemFile dry = renderStem(snapshotOf(clip, context(c.bpm, 1)));
        EXPECT_EQ(onsetAfter(dry.left, 400, 1e-4f), -1) << "nothing after the burst without the delay";

        const StemFile echoed = renderStem(snapshotOf(
            clip, context(c.bpm, 1), 1.0, withEffect({model::EffectKind::delay, true, c.first, 0.0, 0.5})));
        const std::int64_t onset = onsetAfter(echoed.left, 400, 0.01f);
        EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(c.echoAt), 8.0)
            << c.bpm << " " << c.first;
        EXPECT_GT(rendertest::rms(echoed.left, c.echoAt, c.echoAt + 200), 0.05);
        // A disabled delay with the same settings changes nothing at all.
        const StemFile disabled = renderStem(snapshotOf(
            clip, context(c.bpm, 1), 1.0, withEffect({model::EffectKind::delay, false, c.first, 0.9, 1.0})));
        EXPECT_EQ(disabled.left, dry.left);
    }
}

TEST_F(VelmoTrackRendererTest, TheLowPassAtALowCutoffRemovesAHighTone) {
    const model::Clip clip = writeClip("high.wav", {tone(barFrames(120.0, 1), 5'000.0, 0.25)}, 120.0, 1);
    const StemFile open = renderStem(snapshotOf(clip, context(120.0, 1)));
    const StemFile closed = renderStem(snapshotOf(
        clip, context(120.0, 1), 1.0, withEffect({model::EffectKind::lowPass, true, 0.0, 0.0, 0.25})));
    const double before = rendertest::toneAmplitude(open.left, 5'000.0, kRate);
    const double after = rendertest::toneAmplitude(closed.left, 5'000.0, kRate);
    EXPECT_GT(before, 0.2);
    EXPECT_LT(rendertest::decibels(after / before), -40.0);
}

// Whole-hertz tones a sixteenth of an octave apart from 40 Hz to 12 kHz, each a whole number of periods in a
// second, with phases from a fixed seed so that their sum stays small enough for the filter to act linearly.
std::vector<double> sweepTones() {
    std::vector<double> tones;
    for (double frequency = 40.0; frequency < 12'000.0; frequency *= std::exp2(1.0 / 16.0)) {
        const double whole = std::round(frequency);
        if (tones.empty() || whole > tones.back())
            tones.push_back(whole);
    }
    return tones;
}

std::vector<float> toneComb(std::int64_t frames, const std::vector<double>& tones, double amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(frames), 0.0f);
    std::uint32_t seed = 12345;
    for (const double frequency : tones) {
        seed = seed * 1'664'525u + 1'013'904'223u;
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(seed >> 8) / double(1u << 24);
        const std::vector<float> one = tone(frames, frequency, amplitude, phase);
        for (std::size_t index = 0; index < samples.size(); ++index)
            samples[index] += one[index];
    }
    return samples;
}

TEST_F(VelmoTrackRendererTest, TheLowPassTravelPutsTheCutoffOnAPerceptualScale) {
    // The filter is two one-pole stages, each 3 dB down at the cutoff, so the stem is 6 dB down there. The
    // cutoff is read as the frequency where the filtered stem's level, against the open filter's, crosses
    // -6 dB, interpolated on a logarithmic axis between the sixteenth-octave tones around it.
    const std::vector<double> tones = sweepTones();
    const model::Clip clip = writeClip("comb.wav", {toneComb(barFrames(120.0, 1), tones, 0.003)}, 120.0, 1);
    const auto second = static_cast<std::size_t>(kRate);  // the loop's second second, whole periods of each
    const StemFile open = renderStem(snapshotOf(clip, context(120.0, 1)));
    struct Case {
        double travel;
        double cutoff;  // 20 Hz × 1000^travel
    };
    for (const Case c : {Case{0.25, 112.5}, Case{0.5, 632.5}, Case{0.75, 3'557.0}}) {
        SCOPED_TRACE(c.travel);
        const StemFile filtered =
            renderStem(snapshotOf(clip, context(120.0, 1), 1.0,
                                  withEffect({model::EffectKind::lowPass, true,
                                              model::lowPassFirstForTravel(c.travel), 0.0, 0.25})));
        std::optional<double> crossing;
        double previousFrequency = 0.0;
        double previousLevel = 0.0;
        for (const double frequency : tones) {
            const double level = rendertest::decibels(
                rendertest::toneAmplitude(filtered.left, frequency, kRate, second, 2 * second) /
                rendertest::toneAmplitude(open.left, frequency, kRate, second, 2 * second));
            if (!crossing && previousFrequency > 0.0 && previousLevel > -6.0 && level <= -6.0) {
                const double share = (previousLevel + 6.0) / (previousLevel - level);
                crossing = previousFrequency * std::pow(frequency / previousFrequency, share);
            }
            previousFrequency = frequency;
            previousLevel = level;
        }
        ASSERT_TRUE(crossing.has_value());
        // Near the top of the travel the sampled one-pole stages let a little more through than the analogue
        // ones they follow: the -6 dB point there sits some 6 % above the nominal cutoff.
        EXPECT_NEAR(std::log2(*crossing / c.cutoff), 0.0, std::log2(1.1)) << *crossing << " Hz";
    }
    // The ends of the travel are the ends of the cutoff's range.
    EXPECT_EQ(model::lowPassFirstForTravel(0.0), 0.0);
    EXPECT_DOUBLE_EQ(model::lowPassFirstForTravel(1.0), 1.0);
    EXPECT_NEAR(model::lowPassTravelForFirst(model::lowPassFirstForTravel(0.37)), 0.37, 1e-12);
}

TEST_F(VelmoTrackRendererTest, SaturationAddsHarmonics) {
    const model::Clip clip = writeClip("pure.wav", {tone(barFrames(120.0, 1), 441.0, 0.2)}, 120.0, 1);
    auto harmonics = [](const StemFile& stem) {
        return std::hypot(rendertest::toneAmplitude(stem.left, 882.0, kRate),
                          rendertest::toneAmplitude(stem.left, 1323.0, kRate)) /
               rendertest::toneAmplitude(stem.left, 441.0, kRate);
    };
    const double clean = harmonics(renderStem(snapshotOf(clip, context(120.0, 1))));
    const double driven = harmonics(renderStem(snapshotOf(
        clip, context(120.0, 1), 1.0, withEffect({model::EffectKind::saturation, true, 1.0, 0.5, 1.0}))));
    EXPECT_GT(rendertest::decibels(driven / clean), 20.0) << clean << " " << driven;
}

TEST_F(VelmoTrackRendererTest, TheReverbLeavesATailAfterTheBurst) {
    const std::int64_t bar = barFrames(120.0, 1);
    const model::Clip clip = writeClip("hit.wav", {burst(bar)}, 120.0, 1);
    const StemFile dry = renderStem(snapshotOf(clip, context(120.0, 1)));
    const StemFile wet = renderStem(snapshotOf(clip, context(120.0, 1), 1.0,
                                               withEffect({model::EffectKind::reverb, true, 0.8, 0.3, 0.5})));
    const std::size_t tailBegin = 2'000;
    const std::size_t tailEnd = 20'000;
    EXPECT_LT(rendertest::rms(dry.left, tailBegin, tailEnd), 1e-6);
    EXPECT_GT(rendertest::decibels(rendertest::rms(wet.left, tailBegin, tailEnd) /
                                   rendertest::rms(dry.left, 0, 200)),
              -50.0);
    // The tail is stereo: the two sides' stage lengths differ.
    EXPECT_NE(wet.left, wet.right);
}

TEST_F(VelmoTrackRendererTest, AnEffectListWithoutAKindTreatsItAsDisabled) {
    const model::Clip clip = writeClip("hit2.wav", {burst(barFrames(120.0, 1))}, 120.0, 1);
    const StemFile all = renderStem(snapshotOf(clip, context(120.0, 1)));
    // Effects in another order, the reverb missing: the same neutral stem.
    const QVector<model::ChannelEffect> shuffled{
        model::defaultEffectChain()[2], model::defaultEffectChain()[0], model::defaultEffectChain()[1]};
    EXPECT_EQ(renderStem(snapshotOf(clip, context(120.0, 1), 1.0, shuffled)).left, all.left);
    EXPECT_EQ(renderStem(snapshotOf(clip, context(120.0, 1), 1.0, {})).left, all.left);
    // And a delay listed out of order still lands on the delay slot.
    const QVector<model::ChannelEffect> delayFirst{
        model::ChannelEffect{model::EffectKind::delay, true, 0.25, 0.0, 0.5}};
    const StemFile echoed = renderStem(snapshotOf(clip, context(120.0, 1), 1.0, delayFirst));
    EXPECT_NEAR(static_cast<double>(onsetAfter(echoed.left, 400, 0.01f)), 22'050.0, 8.0);
}

TEST_F(VelmoTrackRendererTest, SourcesThatCannotBeReadFailAndLeaveNothingBehind) {
    const std::int64_t bar = barFrames(120.0, 1);
    const model::Clip good = writeClip("good.wav", {tone(bar, 441.0, 0.1)}, 120.0, 1);
    const QByteArray wav = platform::fixtures::readAll(good.fileURL.toLocalFile());

    auto clipWithBytes = [&](const QString& name, const QByteArray& bytes) {
        const QString path = root.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(platform::fixtures::writeAll(path, bytes));
        return model::Clip::make(QUrl::fromLocalFile(path), 120.0, context(120.0, 1));
    };
    struct Case {
        const char* name;
        model::Clip clip;
    };
    model::Clip zeroBars = good;
    zeroBars.context.bars = 0;
    model::Clip noTempo = good;
    noTempo.context.bpm = std::nan("");
    model::Clip absurdLength = good;
    absurdLength.context.bars = std::numeric_limits<qint64>::max() / 2;
    const Case cases[] = {
        {"missing file",
         model::Clip::make(QUrl::fromLocalFile(root.path() + "/nothing.wav"), 120.0, context(120.0, 1))},
        {"not a local file", model::Clip::make(QUrl("https://example.com/a.wav"), 120.0, context(120.0, 1))},
        {"text", clipWithBytes("text.wav", "this is not audio at all, only words")},
        {"header cut short", clipWithBytes("cut-header.wav", wav.left(30))},
        {"clip of zero bars", zeroBars},
        {"clip without a tempo", noTempo},
        {"clip longer than memory should hold", absurdLength},
    };
    for (const Case& c : cases) {
        const auto result = renderer.render(snapshotOf(c.clip));
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().error(), TrackRenderError::unreadableSource) << c.name;
        EXPECT_EQ(result.error().description(), "Couldn't read the source audio.") << c.name;
        EXPECT_TRUE(root.stemEntries().isEmpty()) << c.name;
    }
}

TEST_F(VelmoTrackRendererTest, ASampleThatIsNotANumberRendersAsSilenceAndTheRestPlays) {
    std::vector<float> withNaN = tone(barFrames(120.0, 1), 441.0, 0.1);
    withNaN[1234] = std::numeric_limits<float>::quiet_NaN();
    const StemFile stem = renderStem(snapshotOf(writeClip("nan.wav", {withNaN}, 120.0, 1)));
    ASSERT_GT(stem.frames, 0);
    for (const std::vector<float>* channel : {&stem.left, &stem.right}) {
        EXPECT_TRUE(std::all_of(channel->begin(), channel->end(), [](float s) { return std::isfinite(s); }));
    }
    // The damaged sample does not silence the loop: the tone is still there at its level.
    EXPECT_GT(rendertest::rms(stem.left), 0.05);
}

TEST_F(VelmoTrackRendererTest, AFileCutShortInItsDataRendersWithSilenceWhereDataIsMissing) {
    const std::int64_t bar = barFrames(120.0, 1);
    const model::Clip whole = writeClip("whole.wav", {tone(bar, 441.0, 0.1)}, 120.0, 1);
    const QByteArray wav = platform::fixtures::readAll(whole.fileURL.toLocalFile());
    // Keep the header and a quarter of the samples; the header still claims them all.
    const QString path = root.path() + "/truncated.wav";
    ASSERT_TRUE(platform::fixtures::writeAll(path, wav.left(wav.size() - 3 * bar)));
    const model::Clip truncated = model::Clip::make(QUrl::fromLocalFile(path), 120.0, context(120.0, 1));
    const StemFile stem = renderStem(snapshotOf(truncated, context(120.0, 1)));
    ASSERT_EQ(stem.frames, bar);
    EXPECT_GT(rendertest::rms(stem.left, 100, bar / 4 - 100), 0.05);
    EXPECT_LT(rendertest::rms(stem.left, bar / 4 + 100, bar), 1e-6);
}

TEST_F(VelmoTrackRendererTest, ASessionWithoutALengthFailsAsARenderFailureAndLeavesNothing) {
    const model::Clip clip = writeClip("ok.wav", {tone(barFrames(120.0, 1), 441.0, 0.1)}, 120.0, 1);
    const model::MusicContext sessions[] = {
        context(120.0, 0),
        context(0.0, 4),
        context(-120.0, 4),
        context(std::nan(""), 4),
        context(std::numeric_limits<double>::infinity(), 4),
        // Shorter than one frame, and longer than one file may be.
        context(1e12, 1),
        context(0.001, 4),
    };
    for (const model::MusicContext& music : sessions) {
        const auto result = renderer.render(snapshotOf(clip, music));
        ASSERT_FALSE(result) << music.bpm << " " << music.bars;
        EXPECT_EQ(result.error().description(), "The render engine reported a failure.");
        EXPECT_TRUE(root.stemEntries().isEmpty()) << music.bpm << " " << music.bars;
    }
}

TEST_F(VelmoTrackRendererTest, AFolderThatCannotBeMadeFailsWithTheFileSystemsReason) {
    const model::Clip clip = writeClip("ok.wav", {tone(barFrames(120.0, 1), 441.0, 0.1)}, 120.0, 1);
    QFile blocker(root.stemsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto result = renderer.render(snapshotOf(clip));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().error().has_value());
    EXPECT_TRUE(result.error().description().contains(root.stemsFolder()))
        << result.error().description().toStdString();
}
}  // namespace

}  // namespace velmo::render
