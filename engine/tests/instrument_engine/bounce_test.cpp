// The bounce module: lengths in bars, beats and samples, the rendered signal (a sequenced kick on its steps),
// the WAV files read back with their format, length and samples, and the refusals that come before anything
// renders.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/interfaces.h"
#include "instrument_engine/bounce.h"
#include "instruments/kick.h"
#include "support/scratch_folder.h"
#include "support/signals.h"

namespace velmo::instrument_engine {
namespace {

using instrument_engine::Engine;

// Plays a constant level from its first trigger on; counts triggers.
class Level : public dsp::Instrument {
public:
    explicit Level(float level) : level_(level) {}
    // Time and velocity are ignored on purpose: the level does not scale with how hard it is hit,
    // so the samples of a bounce can be compared with one exact number.
    void trigger_with_velocity(double, float) override {
        ++triggers;
        on_ = true;
    }
    // There is no attack or decay. The first tick after a trigger already has the full level, and
    // a trigger that is missing or late shows up as zeros.
    float tick(double) override { return on_ ? level_ : 0.0f; }

    int triggers = 0;

private:
    float level_;
    bool on_ = false;
};

// An engine whose output is exactly what its instruments play (no limiter, unity master gain).
Engine linear_engine(float rate) {
    Engine engine(rate);
    // A new engine holds a limiter, which bends levels along a curve, and a master gain of 0.25.
    // Either one would keep a level of 0.5 from reaching the file as 0.5.
    engine.clear_global_effects();
    engine.set_master_gain(1.0f);
    return engine;
}

// A sequencer named `name` with its first step active.
instruments::Sequencer downbeat(const std::string& name, float rate) {
    // Sixteen steps at 120 BPM are one bar of four beats, two seconds long. The rate passed here
    // has to match the engine's, or the steps would drift from the bar lengths being checked.
    std::vector<std::uint8_t> pattern(16, 0);
    pattern[0] = 1;
    return instruments::Sequencer::from_pattern(pattern, name, 120.0f, rate);
}

// Holds a path and does not create the file. Whatever the test leaves there is removed when the
// object goes out of scope, also after a failed ASSERT.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : path_(test::process_scratch_folder().file("velmo-bounce-" + name)) {}
    // The result of the removal is ignored, because several tests expect that no file was written
    // at all.
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct WavContents {
    // Zeroed before use, since libsndfile expects a format of 0 when it opens an ordinary file for
    // reading.
    SF_INFO info{};
    std::vector<int> samples;  // as libsndfile scales them to 32 bits
    // Tells a file that could not be opened from a valid one without samples; both leave `samples`
    // empty.
    bool opened = false;
};

WavContents read_wav(const std::string& path) {
    WavContents contents;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &contents.info);
    if (file == nullptr) {
        return contents;
    }
    contents.opened = true;
    // `sf_read_int` counts single samples and not frames, hence the multiplication by the
    // channels.
    contents.samples.resize(static_cast<std::size_t>(contents.info.frames * contents.info.channels));
    // Read as integers so that no float conversion blurs the comparison. Narrower samples arrive
    // in the upper bits: a 16-bit value is shifted left by 16, a 24-bit one by 8.
    sf_read_int(file, contents.samples.data(), static_cast<sf_count_t>(contents.samples.size()));
    sf_close(file);
    return contents;
}

TEST(BounceLength, SamplesForBarsBeatsAndCounts) {
    struct Case {
        float rate;
        float bpm;
        BounceLength length;
        std::uint64_t expected;
    };
    // A bar is four beats: 3 bars at 90 BPM are 12 × 29,400 = 352,800 samples. Negative and NaN
    // beats give 0, and 1e30 beats stop at the largest 64-bit value, as converting such a double
    // directly would be undefined.
    const std::vector<Case> cases = {
        {44100.0f, 120.0f, Bars{2}, 176400},
        {44100.0f, 90.0f, Bars{3}, 352800},
        {48000.0f, 90.0f, Beats{1.5}, 48000},
        {44100.0f, 120.0f, Beats{-2.0}, 0},
        {44100.0f, 120.0f, Beats{std::nan("")}, 0},
        {44100.0f, 120.0f, Beats{1e30}, std::numeric_limits<std::uint64_t>::max()},
        {44100.0f, 120.0f, Beats{0.5 / 22050.0}, 1},  // half a sample rounds away from zero
        {44100.0f, 120.0f, Samples{12345}, 12345},
    };
    for (const Case& c : cases) {
        Engine engine(c.rate);
        // Tempo and rate are taken from the engine, so the tempo must be set before the length is
        // asked for.
        engine.set_bpm(c.bpm);
        EXPECT_EQ(length_in_samples(engine, c.length), c.expected) << c.rate << " " << c.bpm;
    }
}

TEST(BounceConversion, SixteenAndTwentyFourBitRoundingAndClamping) {
    struct Case {
        float sample;
        std::int32_t pcm16;
        std::int32_t pcm24;
    };
    // The scale is 32,767 or 8,388,607 on both sides, so -1.0 gives -32,767 and the lowest code
    // takes a sample below that. Halves round away from zero: 0.5 × 32,767 = 16,383.5 becomes
    // 16,384. NaN becomes silence.
    for (const Case& c : std::vector<Case>{{1.5f, 32767, 8388607},
                                           {-1.0f, -32767, -8388607},
                                           {-1.5f, -32768, -8388608},
                                           {0.5f, 16384, 4194304},
                                           {0.0f, 0, 0},
                                           {std::nanf(""), 0, 0},
                                           {INFINITY, 32767, 8388607}}) {
        EXPECT_EQ(to_pcm16(c.sample), c.pcm16) << c.sample;
        EXPECT_EQ(to_pcm24(c.sample), c.pcm24) << c.sample;
    }
}

// A kick on step 0 of a one-bar pattern is heard from the first sample of every bar, and the render leaves
// the sequencers and the transport stopped.
TEST(BounceToBuffer, RendersSequencedStepsFromTheStartAndStopsAfterwards) {
    Engine engine(44100.0f);
    // The instrument's name has to equal the sequencer's, since that name is the link between a
    // step and what it plays.
    engine.add_instrument("kick", std::make_unique<instruments::KickDrum>(44100.0f));
    engine.add_sequencer(downbeat("kick", 44100.0f));
    const BounceBuffer bounced = bounce_to_buffer(engine, Bars{2});
    ASSERT_TRUE(bounced.ok()) << bounced.error;
    // An ASSERT and not an EXPECT, because the windows measured below index up to sample 90,199.
    ASSERT_EQ(bounced.samples.size(), 176400u);
    EXPECT_TRUE(test::all_finite(bounced.samples));
    // Step 0 at sample 0 and again after 16 steps (one bar, 88,200 samples).
    EXPECT_LT(test::first_index_above(bounced.samples, 1e-3), 64);
    // The window covers samples 86,200 to 87,999 and ends 200 before the second bar, so nothing of
    // the new kick leaks into the level of the old tail.
    const double tail_before = test::rms(&bounced.samples[88200 - 2000], 1800);
    const double onset = test::rms(&bounced.samples[88200], 2000);
    EXPECT_GT(onset, 10.0 * tail_before) << "the second bar's kick starts on its step";
    EXPECT_FALSE(engine.sequencers()[0].running());
    // The sequencers and the loop mixer's transport are separate clocks, and the bounce has to
    // stop both.
    EXPECT_FALSE(engine.mixer().clip_grid().running());

    // A second bounce starts from beat 0 again (the voice keeps its own noise and filter state, so only the
    // timing repeats exactly).
    const BounceBuffer again = bounce_to_buffer(engine, Bars{1});
    ASSERT_EQ(again.samples.size(), 88200u);
    EXPECT_EQ(test::first_index_above(again.samples, 1e-3), test::first_index_above(bounced.samples, 1e-3));
}

TEST(BounceToBuffer, ZeroLengthStillPreparesAndStops) {
    Engine engine(44100.0f);
    engine.add_sequencer(downbeat("kick", 44100.0f));
    // The queued trigger is the witness here: preparing the engine empties the queue, even when no
    // sample is rendered afterwards.
    engine.trigger_instrument("kick");
    const BounceBuffer bounced = bounce_to_buffer(engine, Samples{0});
    EXPECT_TRUE(bounced.ok());
    EXPECT_TRUE(bounced.samples.empty());
    EXPECT_TRUE(engine.pending_triggers().empty()) << "prepared";
    EXPECT_FALSE(engine.sequencers()[0].running()) << "stopped";
}

// Impossible lengths are refused before the engine is touched: a queued trigger stays queued.
TEST(BounceToBuffer, RefusesImpossibleLengthsBeforeRendering) {
    struct Case {
        float bpm;
        BounceLength length;
        std::string error;
    };
    // The limit is 2^31 samples. The largest bar count must come out as the largest 64-bit number;
    // if the multiplication wrapped around, it could land on a small length that passes.
    const std::vector<Case> cases = {
        {0.0f, Bars{1}, "Invalid bounce length: the tempo must be finite and positive"},
        {-120.0f, Beats{4.0}, "Invalid bounce length: the tempo must be finite and positive"},
        {std::nanf(""), Bars{1}, "Invalid bounce length: the tempo must be finite and positive"},
        {120.0f, Samples{kMaxSamples + 1},
         "Invalid bounce length: 2147483649 samples exceed the limit of 2147483648"},
        {120.0f, Bars{std::numeric_limits<std::uint64_t>::max()},
         "Invalid bounce length: 18446744073709551615 samples exceed the limit of 2147483648"},
    };
    for (const Case& c : cases) {
        Engine engine(44100.0f);
        // The engine accepts these tempos without complaint, so the bounce has to check the tempo
        // itself before it divides by it.
        engine.set_bpm(c.bpm);
        engine.trigger_instrument("kick");
        const BounceBuffer bounced = bounce_to_buffer(engine, c.length);
        EXPECT_FALSE(bounced.ok());
        EXPECT_EQ(bounced.error, c.error);
        EXPECT_TRUE(bounced.samples.empty());
        // The trigger is still queued, which shows that the preparation, known to empty the queue,
        // did not run.
        EXPECT_EQ(engine.pending_triggers().size(), 1u);
    }
    // A length in samples needs no tempo.
    Engine engine(44100.0f);
    // The same tempo of 0 is refused above for a length in bars.
    engine.set_bpm(0.0f);
    EXPECT_TRUE(bounce_to_buffer(engine, Samples{10}).ok());
}

TEST(BounceToWav, WritesMonoIntegerFilesThatReadBackExactly) {
    for (const std::uint16_t bits : {std::uint16_t{16}, std::uint16_t{24}}) {
        SCOPED_TRACE(bits);
        Engine engine = linear_engine(48000.0f);
        engine.add_instrument("level", std::make_unique<Level>(0.5f));
        // The step on sample 0 turns the level on at once, so the file is expected to hold one
        // value from its first sample to its last.
        engine.add_sequencer(downbeat("level", 48000.0f));
        TempFile file("level-" + std::to_string(bits) + ".wav");
        const instrument_engine::Outcome outcome = bounce_to_wav(engine, Beats{1.5}, file.path(), bits);
        ASSERT_TRUE(outcome.ok()) << outcome.error();

        const WavContents wav = read_wav(file.path());
        ASSERT_TRUE(wav.opened);
        EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24));
        EXPECT_EQ(wav.info.channels, 1);
        EXPECT_EQ(wav.info.samplerate, 48000);
        ASSERT_EQ(wav.info.frames, 36000);  // 1.5 beats at 120 BPM
        // 0.5 becomes 16,384 at 16 bits and 4,194,304 at 24. Shifted up to 32 bits, both are
        // 1,073,741,824.
        const int expected = bits == 16 ? (16384 << 16) : (4194304 << 8);
        for (const int sample : wav.samples) {
            ASSERT_EQ(sample, expected);
        }
        // Header (44 bytes) plus the samples.
        EXPECT_EQ(std::filesystem::file_size(file.path()), 44u + 36000u * bits / 8u);
        EXPECT_FALSE(engine.sequencers()[0].running());
    }
}

TEST(BounceToWav, ClampsOutOfRangeSamplesAndTruncatesTheRate) {
    // The WAV header stores the rate as a whole number, so the fraction is cut off: 22,050.9 is
    // written as 22,050 and not rounded to 22,051.
    Engine engine = linear_engine(22050.9f);
    auto loud = std::make_unique<Level>(1.5f);
    // Triggered by hand before the engine takes it over. A trigger queued in the engine would be
    // thrown away by the bounce's preparation, and there is no sequencer here to start the sound.
    loud->trigger_with_velocity(0.0, 1.0f);
    engine.add_instrument("loud", std::move(loud));
    TempFile file("loud.wav");
    ASSERT_TRUE(bounce_to_wav(engine, Samples{8}, file.path(), 16).ok());
    const WavContents wav = read_wav(file.path());
    ASSERT_TRUE(wav.opened);
    EXPECT_EQ(wav.info.samplerate, 22050);
    ASSERT_EQ(wav.samples.size(), 8u);
    // 1.5 lies above full scale and is held at 32,767. Wrapped into 16 bits it would turn
    // negative.
    EXPECT_EQ(wav.samples[0], 32767 << 16);
}

TEST(BounceToWav, EmptyBounceWritesAValidEmptyFileWithOpenPermissions) {
    Engine engine(44100.0f);
    TempFile file("empty.wav");
    // With the mask cleared, the file shows the mode it was created with; a usual mask of 022
    // would turn 0666 into 0644. The mask belongs to the whole process, so it is put back before
    // any ASSERT can leave the test.
    const mode_t previous_mask = ::umask(0);
    const instrument_engine::Outcome outcome = bounce_to_wav(engine, Samples{0}, file.path(), 24);
    ::umask(previous_mask);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const WavContents wav = read_wav(file.path());
    ASSERT_TRUE(wav.opened);
    EXPECT_EQ(wav.info.frames, 0);
    EXPECT_EQ(wav.info.channels, 1);
    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    // `st_mode` also carries the file type, which the 0777 mask removes.
    EXPECT_EQ(status.st_mode & 0777, 0666u);
}

TEST(BounceToWav, ExistingFileIsTruncated) {
    Engine engine(44100.0f);
    TempFile file("stale.wav");
    std::FILE* stale = std::fopen(file.path().c_str(), "w");
    ASSERT_NE(stale, nullptr);
    // This writes 11,000 bytes, far more than the new file needs, so a file opened without
    // truncation would keep its old tail.
    for (int i = 0; i < 1000; ++i) {
        std::fputs("stale data ", stale);
    }
    std::fclose(stale);
    ASSERT_TRUE(bounce_to_wav(engine, Samples{4}, file.path(), 16).ok());
    // Four 16-bit samples are 8 bytes, 52 in total with the header.
    EXPECT_EQ(std::filesystem::file_size(file.path()), 44u + 8u);
}

TEST(BounceToWav, RefusalsAndTheirTexts) {
    {
        // Bit depth first: nothing renders, the queued trigger stays.
        for (const std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{32}}) {
            Engine engine(44100.0f);
            engine.trigger_instrument("x");
            TempFile file("bits.wav");
            const instrument_engine::Outcome outcome = bounce_to_wav(engine, Bars{1}, file.path(), bits);
            EXPECT_EQ(outcome.error(), "Unsupported bit depth: " + std::to_string(bits) + ". Use 16 or 24.");
            EXPECT_EQ(engine.pending_triggers().size(), 1u);
            // The path must not exist either: a refusal that came after the file was created would
            // leave an empty or partial one behind.
            EXPECT_FALSE(std::filesystem::exists(file.path()));
        }
    }
    {
        // 24-bit samples fill the 32-bit RIFF size sooner than the sample limit.
        Engine engine(44100.0f);
        TempFile file("long.wav");
        // At 3 bytes each, 1,431,655,750 samples and the 44-byte header make 4,294,967,294 bytes,
        // just within 32 bits. One sample more makes 4,294,967,297. Both counts are below the
        // general limit of 2^31 samples, so this check has to be separate.
        const instrument_engine::Outcome outcome =
            bounce_to_wav(engine, Samples{1431655751}, file.path(), 24);
        EXPECT_EQ(outcome.error(),
                  "Invalid bounce length: 1431655751 samples exceed the limit of 1431655750");
        EXPECT_FALSE(std::filesystem::exists(file.path()));
    }
    {
        Engine engine(44100.0f);
        TempFile file("nowhere.wav");
        const instrument_engine::Outcome outcome =
            bounce_to_wav(engine, Samples{4}, "/nonexistent-velmo-folder/out.wav", 16);
        // The part after the colon is the system's own text for a missing path (ENOENT), passed on
        // to the caller.
        EXPECT_EQ(outcome.error(), "Failed to create WAV: No such file or directory");
    }
}

}  // namespace
}  // namespace velmo::instrument_engine
