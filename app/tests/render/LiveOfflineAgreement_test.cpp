// The stem renderer and the live audio host configure a channel through two separate call paths; both must
// sound the same. The live host plays a track alone for two stem lengths; its second pass, after the master
// gain is taken out, must match the stem, whose warm-up pass stands for the first.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "StemSignals.h"
#include "model/ChannelEffect.h"
#include "playback/TransportSync.h"
#include "playback/VelmoMixerEngine.h"
#include "render/VelmoTrackRenderer.h"
#include "support/platform/AudioFixtures.h"
#include "support/platform/ManualAudioOutput.h"
#include "support/render/RenderTestSupport.h"
#include "velmo_engine.h"

namespace velmo::render {

namespace {

using playback::NoTransportSync;
using playback::VelmoMixerEngine;
using test::ManualAudioOutput;

struct Played {
    std::vector<float> left;
    std::vector<float> right;
};

// What the live host plays for `frames` frames with only this track sounding.
Played playLive(const TrackRenderSnapshot& snapshot, std::uint32_t frames) {
    playback::NoTransportSync sync;
    auto output = std::make_unique<ManualAudioOutput>(44'100.0);
    ManualAudioOutput& manual = *output;
    playback::VelmoMixerEngine host(sync, 44'100.0, std::move(output));
    EngineHandle* engine = host.engine();
    const auto channel = static_cast<std::uint32_t>(playback::VelmoMixerEngine::channelOf(snapshot.track));

    // As the controller does it: tempo, the clip, its trim, its gain and every effect; then restart and play.
    velmo_engine_set_bpm(engine, static_cast<float>(snapshot.music.bpm));
    EXPECT_TRUE(host.loadClip(snapshot.clip, snapshot.track, false, 1));
    host.applyTrim(snapshot.track, snapshot.clip.trim.start, snapshot.clip.trim.end);
    velmo_engine_loop_set_gain(engine, channel, static_cast<float>(snapshot.gain));
    for (const model::ChannelEffect& effect : snapshot.effects) {
        host.applyEffect(effect, snapshot.track);
    }
    host.restartLoops();
    host.startPlayback();

    Played played;
    constexpr std::uint32_t kBlock = 512;
    std::uint64_t hostTime = 1'000'000;
    for (std::uint32_t done = 0; done < frames; done += kBlock) {
        const std::uint32_t block = std::min(kBlock, frames - done);
        EXPECT_TRUE(manual.render(block, hostTime));
        hostTime += static_cast<std::uint64_t>(block) * 1'000'000'000ull / 44'100ull;
        played.left.insert(played.left.end(), manual.output(0).begin(), manual.output(0).begin() + block);
        played.right.insert(played.right.end(), manual.output(1).begin(), manual.output(1).begin() + block);
    }
    host.stopPlayback();
    return played;
}

TEST(LiveOfflineAgreement, AStemIsWhatTheLiveEngineHearsForThatTrackAloneAfterOnePass) {
    rendertest::TemporaryRoot root;
    // Two bars at 120 BPM, a mix of tones and a burst, on the bass track's loop channel; the window is the
    // second bar, so the two-bar stem holds two whole cycles and the live loop is back at its start after
    // one stem length.
    const std::int64_t frames = 176'400;
    constexpr std::uint32_t kStem = 176'400;
    std::vector<float> left = platform::fixtures::sine(frames, 110.0, 44'100.0, 0.2);
    std::vector<float> right = platform::fixtures::sine(frames, 165.0, 44'100.0, 0.15);
    for (std::int64_t frame = 88'200; frame < 88'200 + 300; ++frame) {
        left[static_cast<std::size_t>(frame)] += 0.4f * std::sin(0.3f * static_cast<float>(frame));
    }
    const QString path = root.path() + "/bass.wav";
    ASSERT_TRUE(
        platform::fixtures::writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44'100, {left, right}));
    model::Clip clip =
        model::Clip::make(QUrl::fromLocalFile(path), 120.0,
                          model::MusicContext{120.0, model::MusicalKey::c, model::MusicalScale::minor, 2, 4});
    clip.trim = model::Trim{0.5, 1.0};

    struct Case {
        const char* name;
        double gain;
        QVector<model::ChannelEffect> effects;
    };
    const Case cases[] = {
        {"no effects", 1.0, model::defaultEffectChain()},
        {"all four effects",
         1.0,
         {model::ChannelEffect{model::EffectKind::lowPass, true, 0.3, 0.4, 0.25},
          model::ChannelEffect{model::EffectKind::saturation, true, 0.6, 0.5, 0.5},
          model::ChannelEffect{model::EffectKind::delay, true, 0.25, 0.5, 0.35},
          model::ChannelEffect{model::EffectKind::reverb, true, 0.5, 0.5, 0.3}}},
        {"gain and a delay",
         0.6,
         {model::ChannelEffect{model::EffectKind::lowPass, false, 0.5, 0.5, 0.25},
          model::ChannelEffect{model::EffectKind::saturation, false, 0.5, 0.5, 0.25},
          model::ChannelEffect{model::EffectKind::delay, true, 0.375, 0.3, 0.5},
          model::ChannelEffect{model::EffectKind::reverb, false, 0.5, 0.5, 0.25}}},
    };
    for (const Case& c : cases) {
        const TrackRenderSnapshot snapshot{
            model::TrackID::bass, clip, c.gain, c.effects,
            model::MusicContext{120.0, model::MusicalKey::c, model::MusicalScale::minor, 2, 4}};
        const auto url = VelmoTrackRenderer().render(snapshot);
        ASSERT_TRUE(url) << c.name;
        const auto stem = rendertest::readStem(url->toLocalFile());
        ASSERT_TRUE(stem) << c.name;
        ASSERT_EQ(stem->frames, kStem);

        const Played live = playLive(snapshot, 2 * kStem);
        // The live path adds only the master gain (0.25 on a new engine); the stem has none.
        constexpr double masterGain = 0.25;
        double residual = 0.0;
        double signal = 0.0;
        for (const auto& [rendered, played] :
             {std::pair{&stem->left, &live.left}, std::pair{&stem->right, &live.right}}) {
            for (std::size_t index = 0; index < kStem; ++index) {
                const double heard = (*played)[kStem + index] / masterGain;
                residual += std::pow(heard - (*rendered)[index], 2.0);
                signal += std::pow(double((*rendered)[index]), 2.0);
            }
        }
        ASSERT_GT(signal, 0.0) << c.name;
        EXPECT_LT(rendertest::decibels(std::sqrt(residual / signal)), -60.0) << c.name;
    }
}

}  // namespace

}  // namespace velmo::render
