/*
 * Runs the two operations that rework existing audio, editSection() on a span of seconds and
 * transform() on a whole clip, and compares the results with their input. Sources are either
 * composed here or synthesised as plain tones and blips, whose timing and pitch are known in
 * advance. Section edits are judged mainly by exact sample equality outside the span; transforms
 * are judged by onsets, correlation and spectral content, since their samples are meant to change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioMeasures.h"
#include "ClipMaking.h"
#include "support/signals.h"

namespace velmo::local_studio::music {
namespace {

// The bar count stays at ClipRequest's default. The first section test indexes to the end of a
// fourth 2 s bar, so changing that default or the tempo here means changing its offsets as well.
ClipRequest fourBars(const std::string& prompt) {
    ClipRequest request;
    request.prompt = prompt;
    request.genre = "Rock";
    request.bpm = 120.0;  // a bar lasts 2 s
    request.seed = 3;
    return request;
}

SourceAudio sourceOf(const StereoAudio& audio) {
    return {audio.interleaved, 2, audio.sampleRate};
}

// `from` and `to` index interleaved samples, not frames, so a stereo position must be doubled.
// `to` must be greater than `from`, because the sum is divided by their difference, and both
// vectors must reach `to`.
double differenceRms(const std::vector<float>& a, const std::vector<float>& b, std::size_t from,
                     std::size_t to) {
    double sum = 0.0;
    for (std::size_t index = from; index < to; ++index) {
        sum += (a[index] - b[index]) * (a[index] - b[index]);
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(LocalMusicEdits, ASectionEditOfBarsTwoAndThreeLeavesBarsOneAndFourUntouched) {
    const StereoAudio source = compose(fourBars("Drums and bass")).clip->mix;
    // The section is given in seconds: at 2 s a bar, 2.0 to 6.0 covers bars two and three.
    const RenderOutcome edited = editSection(sourceOf(source), 2.0, 6.0, fourBars("Piano chords"), 0.6);
    ASSERT_TRUE(edited.ok()) << edited.error;
    const std::vector<float>& result = edited.clip->mix.interleaved;
    ASSERT_EQ(result.size(), source.interleaved.size());
    // Two channels of 88200 frames, which is 2 s at 44100 Hz.
    const std::size_t barSamples = 2 * 88200;
    for (std::size_t index = 0; index < barSamples; ++index) {
        // Equality is exact, so any fade at the seams has to lie inside the edited section. ASSERT
        // stops at the first differing sample instead of reporting thousands.
        ASSERT_EQ(result[index], source.interleaved[index]) << "bar 1, sample " << index;
        ASSERT_EQ(result[3 * barSamples + index], source.interleaved[3 * barSamples + index])
            << "bar 4, sample " << index;
    }
    // Guards against an edit that simply returns its source: the middle bars must differ by more
    // than a fifth of the source's own RMS.
    EXPECT_GT(differenceRms(result, source.interleaved, barSamples, 3 * barSamples),
              0.2 * test::rms(source.interleaved));
}

TEST(LocalMusicEdits, ASectionEditKeepsTheSourcesRateAndRefusesASectionOutsideIt) {
    const std::vector<float> tone = test::sine(220.0, 48000.0, 96000, 0.3);
    const RenderOutcome edited = editSection({tone, 1, 48000.0}, 0.5, 1.0, fourBars("Bass"), 1.0);
    ASSERT_TRUE(edited.ok()) << edited.error;
    EXPECT_EQ(edited.clip->mix.sampleRate, 48000.0);
    // Two seconds at 48 kHz; a result resampled to 44100 Hz would hold 88200 frames.
    EXPECT_EQ(edited.clip->mix.frames(), 96000u);
    // The mono source comes back as interleaved stereo, so frame 100 has its left sample at index
    // 200. It lies about 2 ms in, well before the edit at 0.5 s, and must therefore be the
    // source's sample unscaled.
    EXPECT_EQ(edited.clip->mix.interleaved[2 * 100], tone[100]);
    // These three are refused for a start past the 2 s source, an end before the start, and a
    // channel count of 3. Read as three channels the tone still lasts 0.67 s, so the last section
    // would fit and only the channel count is at issue.
    EXPECT_FALSE(editSection({tone, 1, 48000.0}, 3.0, 4.0, fourBars("Bass"), 1.0).ok());
    EXPECT_FALSE(editSection({tone, 1, 48000.0}, 1.0, 0.5, fourBars("Bass"), 1.0).ok());
    EXPECT_FALSE(editSection({tone, 3, 48000.0}, 0.0, 0.5, fourBars("Bass"), 1.0).ok());
}

TEST(LocalMusicEdits, ATransformKeepsTheReferencesRhythmAndPlaysItWithTheAskedInstrument) {
    // A reference of short 800 Hz blips at uneven times, off the sixteenth grid: whatever lines up with them
    // in the result came from the reference.
    const std::vector<double> blipSeconds{0.1, 0.75, 1.3, 2.2, 3.05, 4.4, 5.0, 6.3, 7.45};
    std::vector<float> reference(2 * 352800, 0.0f);
    for (const double at : blipSeconds) {
        const auto start = static_cast<std::size_t>(at * kSampleRate);
        for (std::size_t i = 0; i < 4410; ++i) {
            // The decay constant of 800 frames is about 18 ms, so after the blip's 4410 frames
            // (100 ms) it has fallen to about 0.4 % of its start and its cut-off adds no audible
            // second attack.
            const auto sample =
                static_cast<float>(0.5 * std::exp(-static_cast<double>(i) / 800.0) *
                                   std::sin(2.0 * test::kPi * 800.0 * static_cast<double>(i) / kSampleRate));
            reference[2 * (start + i)] = reference[2 * (start + i) + 1] = sample;
        }
    }
    const RenderOutcome bass = transform({reference, 2, kSampleRate}, fourBars("Bass: deep"), 1.0);
    ASSERT_TRUE(bass.ok()) << bass.error;
    EXPECT_EQ(bass.clip->mix.frames(), 352800u);
    // A note starts within 10 ms of every blip, and nowhere else.
    const std::vector<std::size_t> notes = measure::onsetsOf(measure::monoOf(bass.clip->mix), kSampleRate);
    // The 10 ms tolerance is tight enough to expose notes snapped to a grid: a sixteenth at 120
    // BPM lasts 125 ms, so the blip at 0.1 s would move by 25 ms.
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 0.01; };
    for (const double at : blipSeconds) {
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                                [&](std::size_t note) { return near(note / kSampleRate, at); }))
            << "no note at " << at << " s";
    }
    // The converse of the loop above, which alone would also pass if the bass played extra notes
    // between the blips.
    for (const std::size_t note : notes) {
        EXPECT_TRUE(std::any_of(blipSeconds.begin(), blipSeconds.end(),
                                [&](double at) { return near(note / kSampleRate, at); }))
            << "a note at " << note / kSampleRate << " s";
    }
    // It is a bass now: most of its energy lies below 250 Hz, where none of the blips' did.
    const std::vector<float> mono = measure::monoOf(bass.clip->mix);
    // This is a ratio of RMS levels, not of energies: 0.8 corresponds to 0.64 of the energy.
    EXPECT_GT(test::rms(measure::lowPassed(mono, 250.0, kSampleRate)) / test::rms(mono), 0.8);
}

TEST(LocalMusicEdits, TheStrengthSetsHowFarATransformMovesFromItsReference) {
    const StereoAudio chords = compose(fourBars("Piano chords")).clip->mix;
    const RenderOutcome gentle = transform(sourceOf(chords), fourBars("darker"), 0.1);
    const RenderOutcome strong = transform(sourceOf(chords), fourBars("darker"), 1.0);
    ASSERT_TRUE(gentle.ok() && strong.ok());
    EXPECT_GT(measure::correlation(gentle.clip->mix, chords), 0.95);
    // Only the order is checked, because how far a full-strength transform departs from its
    // reference has no fixed figure here.
    EXPECT_LT(measure::correlation(strong.clip->mix, chords), measure::correlation(gentle.clip->mix, chords));
    // Darker: less of the sound above 2 kHz.
    const auto highShare = [](const StereoAudio& audio) {
        const std::vector<float> mono = measure::monoOf(audio);
        double high = 0.0;
        for (const double frequency : {2500.0, 3000.0, 4000.0}) {
            // Three probe frequencies stand in for the whole upper band. Dividing by the clip's
            // RMS below keeps a mere change of loudness from passing as a darker sound.
            high += test::goertzel_amplitude(mono, frequency, kSampleRate);
        }
        return high / test::rms(mono);
    };
    EXPECT_LT(highShare(strong.clip->mix), 0.5 * highShare(chords));
    // NaN compares false with every bound, so a plain below-minimum or above-maximum check would
    // let it through.
    EXPECT_FALSE(transform(sourceOf(chords), fourBars("darker"), std::nan("")).ok());
    EXPECT_FALSE(transform({{}, 2, kSampleRate}, fourBars("darker"), 0.5).ok());
}

}  // namespace
}  // namespace velmo::local_studio::music
