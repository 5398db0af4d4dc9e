// The instrument-level engine measured on its output: named instruments triggered by name, by their
// sequencers on the exact sample and with notes, LFOs that move a parameter by name at their rate, pans,
// master gain, global effects in order and the loop mixer's contribution.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/soft_limiter.h"
#include "instrument_engine/instrument_engine.h"
#include "instruments/kick.h"
#include "mixer/stereo_buffer.h"
#include "support/signals.h"

namespace velmo::instrument_engine {
namespace {

// One rate for every test in this file. At 120 BPM it makes a beat 22,050 samples and a 16th-note
// step 5,512.5.
constexpr float kRate = 44100.0f;

// Records its triggers and notes; plays a constant level once triggered; reports a tuning when given one.
class Probe : public Instrument {
public:
    struct Hit {
        double time;
        float velocity;
    };

    // Leaving out the tuning makes a probe that reports none, which is how the note test gets an
    // instrument with nothing to restore.
    explicit Probe(float level = 1.0f, std::optional<float> tuning = std::nullopt)
        : level_(level), tuning_(tuning) {}

    // The velocity is recorded but does not change the level, so the output shows whether the
    // probe sounds and `hits` shows how it was struck. Once on, it stays on.
    void trigger_with_velocity(double time, float velocity) override {
        hits.push_back({time, velocity});
        sounding_ = true;
    }
    float tick(double) override { return sounding_ ? level_ : 0.0f; }
    void set_note(std::uint8_t note) override { notes.push_back(note); }
    // The restored value is just noted down; `tuning()` goes on reporting what the constructor was
    // given.
    void restore_tuning(float value) override { restored.push_back(value); }
    std::optional<float> tuning() const override { return tuning_; }

    // Public so that a test can read them through a reference it took before moving the probe into
    // the engine. That reference is good for as long as the engine keeps the probe.
    std::vector<Hit> hits;
    std::vector<std::uint8_t> notes;
    std::vector<float> restored;

private:
    float level_;
    std::optional<float> tuning_;
    bool sounding_ = false;
};

// Doubles its input: shows that global effects run, and in which order against a limiter.
class Doubler : public dsp::Effect {
public:
    // Mono and stereo use the same factor, so both output paths can be checked against the same
    // formula.
    float process(float input) override { return 2.0f * input; }
    dsp::StereoFrame process_stereo(float left, float right) override { return {2.0f * left, 2.0f * right}; }
};

// Computed from the index and not by adding up sample periods, so the same index gives the same
// double each time and trigger times can be compared for equality.
double time_of(std::size_t i) {
    return static_cast<double>(i) / kRate;
}

// `start` is the index of the first sample, for a rendering that continues an earlier one. The
// engine is told the time on each tick and the caller has to keep it running on.
std::vector<float> render(Engine& engine, std::size_t frames, std::size_t start = 0) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = engine.tick(time_of(start + i));
    }
    return out;
}

// A kick whose body is a plain sine at `frequency` 0…1 (30…120 Hz): no sweep, transient, noise or drive.
std::unique_ptr<instruments::KickDrum> plain_kick(float frequency) {
    // The preset supplies the fields that are not set below; those that would disturb a plain sine
    // are then turned off one by one.
    instruments::KickConfig config = instruments::KickConfig::tight();
    config.frequency = frequency;
    config.pitch_envelope_amount = 0.0f;
    config.phase_mod_amount = 0.0f;
    config.noise_amount = 0.0f;
    config.overdrive = 0.0f;
    // Both decays are set to 1.0 so that the tone lasts through the half second in which its zero
    // crossings are counted.
    config.amp_decay = 1.0f;
    config.oscillator_decay = 1.0f;
    return std::make_unique<instruments::KickDrum>(config, kRate);
}

TEST(InstrumentEngine, EmptyEngineIsSilentThroughItsLimiter) {
    Engine engine(kRate);
    // The one effect is the limiter that every new engine gets. Tests that need exact levels clear
    // it first.
    EXPECT_EQ(engine.global_effect_count(), 1u);
    EXPECT_FLOAT_EQ(engine.master_gain(), 0.25f);
    EXPECT_FLOAT_EQ(engine.bpm(), 120.0f);
    // Exactly 0 is expected and not merely a small value: the limiter's tanh maps 0 to 0, and
    // nothing else may add an offset.
    for (const float sample : render(engine, 512)) {
        ASSERT_EQ(sample, 0.0f);
    }
    // The rate is checked in the constructor, since a zero or NaN rate would spoil each later
    // calculation that divides by it.
    EXPECT_THROW(Engine(0.0f), std::invalid_argument);
    EXPECT_THROW(Engine(std::nanf("")), std::invalid_argument);
}

TEST(InstrumentEngine, TriggeredKickIsHeardAtItsPitchThroughGainAndLimiter) {
    Engine engine(kRate);
    engine.add_instrument("kick", plain_kick(1.0f));  // 120 Hz
    engine.trigger_instrument_with_velocity("kick", 1.0f);
    const auto out = render(engine, static_cast<std::size_t>(kRate / 2));
    // The first 50 ms are left out so that the onset does not disturb the count. The 0.45 s that
    // remain hold about 54 cycles at 120 Hz.
    const std::vector<float> body(out.begin() + 2205, out.end());
    EXPECT_NEAR(test::zero_crossing_frequency(body, kRate), 120.0, 0.5);
    // The kick's own peak is near its volume; the master gain (0.25) and the limiter (tanh) keep it far
    // below.
    EXPECT_GT(test::peak(out), 0.05);
    EXPECT_LT(test::peak(out), 0.25);
}

TEST(InstrumentEngine, TriggersByNameQueueVelocityAndWarnAboutMissingInstruments) {
    Engine engine(kRate);
    auto probe = std::make_unique<Probe>();
    // The reference is taken before the pointer is moved away. The probe itself stays where it is
    // in memory; just its owner changes.
    Probe& seen = *probe;
    engine.add_instrument("probe", std::move(probe));
    engine.trigger_instrument("probe");
    engine.trigger_instrument_with_velocity("probe", 3.0f);
    engine.trigger_instrument_with_velocity("probe", -1.0f);
    // An unknown name is accepted and queued like the others. It is looked up when the queue is
    // worked through, so the warning belongs to the tick.
    engine.trigger_instrument("ghost");
    ASSERT_EQ(engine.pending_triggers().size(), 4u);
    // The velocity of 3.0 is already limited to 1.0 while it waits in the queue, not when it
    // reaches the instrument.
    EXPECT_FLOAT_EQ(engine.pending_triggers()[1].second, 1.0f);

    testing::internal::CaptureStderr();
    engine.tick(0.25);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings, "Warning: Instrument 'ghost' not found\n");
    ASSERT_EQ(seen.hits.size(), 3u);
    // A trigger without a velocity uses 0.5. The hits arrive in the order they were queued, and
    // one limited to velocity 0 still counts as a hit.
    EXPECT_FLOAT_EQ(seen.hits[0].velocity, 0.5f);
    EXPECT_FLOAT_EQ(seen.hits[1].velocity, 1.0f);
    EXPECT_FLOAT_EQ(seen.hits[2].velocity, 0.0f);
    // All queued triggers get the time of the tick that plays them.
    EXPECT_EQ(seen.hits[0].time, 0.25);
    EXPECT_TRUE(engine.pending_triggers().empty());
}

TEST(InstrumentEngine, AddingUnderAnExistingNameReplacesTheInstrument) {
    Engine engine(kRate);
    engine.add_instrument("a", std::make_unique<Probe>(1.0f));
    engine.add_instrument("a", std::make_unique<Probe>(0.5f));
    // A null instrument is ignored: the count stays at 1 and looking up the name finds nothing.
    engine.add_instrument("b", nullptr);
    EXPECT_EQ(engine.instrument_count(), 1u);
    EXPECT_EQ(engine.instrument("b"), nullptr);
    engine.clear_global_effects();
    engine.set_master_gain(1.0f);
    // This has to come before the trigger, because it empties the queue. It also puts the gain at
    // 1 at once, without which the first tick would not be exactly 0.5.
    engine.prepare_for_bounce();
    engine.trigger_instrument("a");
    EXPECT_FLOAT_EQ(engine.tick(0.0), 0.5f);
}

// Steps fire on the sequencer's grid: at 120 BPM and 44.1 kHz step k fires at round(k × 5,512.5).
TEST(InstrumentEngine, SequencedStepsTriggerTheirInstrumentOnTheExactSample) {
    Engine engine(kRate);
    auto probe = std::make_unique<Probe>();
    Probe& seen = *probe;
    engine.add_instrument("probe", std::move(probe));
    std::vector<std::uint8_t> pattern(16, 0);
    pattern[0] = pattern[4] = pattern[9] = 1;
    engine.add_sequencer(instruments::Sequencer::from_pattern(pattern, "probe", 120.0f, kRate));
    // A sequencer whose instrument does not exist runs alongside and fires on the same samples; it
    // must not disturb the timing of the other.
    engine.add_sequencer(instruments::Sequencer::from_pattern(pattern, "nobody", 120.0f, kRate));
    engine.prepare_for_bounce();
    // The ten extra samples take the render past sample 88,200, where the pattern wraps and step 0
    // plays again as step 16.
    render(engine, 88200 + 10);
    std::vector<double> times;
    for (const auto& hit : seen.hits) {
        times.push_back(hit.time);
    }
    // Step 9 lies at 49,612.5, halfway between two samples, and `std::round` takes it up to
    // 49,613. Errors from rounding each step on its own and adding them up would show by then.
    const auto at = [](double step) { return time_of(static_cast<std::size_t>(std::round(step * 5512.5))); };
    EXPECT_THAT(times, testing::ElementsAre(at(0), at(4), at(9), at(16)));
}

TEST(InstrumentEngine, NoteStepsRememberTheTuningAndTheNextPlainStepRestoresIt) {
    Engine engine(kRate);
    // The tuning of 0.4 is the value that has to come back once the notes are over.
    auto probe = std::make_unique<Probe>(1.0f, 0.4f);
    Probe& seen = *probe;
    engine.add_instrument("bass", std::move(probe));
    auto untuned = std::make_unique<Probe>();
    Probe& plain = *untuned;
    engine.add_instrument("lead", std::move(untuned));
    // All four steps are active at velocity 0.8. Steps 0 and 1 then get notes, while 2 and 3 stay
    // plain.
    std::vector<instruments::SequencerStep> steps(4, instruments::SequencerStep::with_velocity(1, 0.8f));
    steps[0].note = 40;
    steps[1].note = 52;
    auto bass = instruments::Sequencer(steps, "bass", 120.0f, kRate);
    auto lead = instruments::Sequencer(steps, "lead", 120.0f, kRate);
    engine.add_sequencer(std::move(bass));
    engine.add_sequencer(std::move(lead));
    engine.prepare_for_bounce();
    // Step 3 falls on sample 16,538 and the render ends after 16,540 samples, long before step 4
    // at 22,050 could start the pattern again.
    render(engine, 3 * 5513 + 1);  // steps 0, 1, 2 and 3
    EXPECT_THAT(seen.notes, testing::ElementsAre(40, 52));
    // Step 2 restores the tuning. Step 3 is plain too but finds nothing remembered, so the value
    // does not appear twice.
    EXPECT_THAT(seen.restored, testing::ElementsAre(0.4f)) << "restored once, by the first plain step";
    ASSERT_EQ(seen.hits.size(), 4u);
    EXPECT_FLOAT_EQ(seen.hits[0].velocity, 0.8f);
    // An instrument without tuning still gets its notes; nothing is remembered or restored for it.
    EXPECT_THAT(plain.notes, testing::ElementsAre(40, 52));
    EXPECT_TRUE(plain.restored.empty());
}

TEST(InstrumentEngine, MappingAnLfoChecksInstrumentModulationParameterThenIndex) {
    Engine engine(kRate);
    engine.add_instrument("kick", plain_kick(0.5f));
    engine.add_instrument("probe", std::make_unique<Probe>());
    engine.add_lfo(engine::Lfo::free(1.0f, kRate));
    engine.add_lfo(engine::Lfo::free(1.0f, kRate));

    struct Case {
        std::size_t index;
        const char* instrument;
        const char* parameter;
        std::string error;
    };
    // The third case is wrong in two ways, parameter and index, and the parameter is reported,
    // which fixes the order of the checks. Its name is a field of the kick's configuration and
    // still not one an LFO may move.
    const std::vector<Case> cases = {
        {0, "snare", "frequency", "Instrument 'snare' not found"},
        {0, "probe", "frequency", "Instrument 'probe' does not support modulation"},
        {3, "kick", "pitch_envelope_amount",
         "Parameter 'pitch_envelope_amount' is not modulatable on instrument 'kick'. Available: "
         "[\"frequency\", "
         "\"punch\", \"sub\", \"click\", \"oscillator_decay\", \"volume\", \"phase_mod_amount\", "
         "\"noise_amount\", \"noise_cutoff\", \"noise_resonance\", \"overdrive\", \"feedback\", "
         "\"feedback_cutoff\", \"amp_decay\", \"amp_decay_curve\", \"tuning\"]"},
        {3, "kick", "frequency", "LFO index 3 not found"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = engine.map_lfo_to_parameter(c.index, c.instrument, c.parameter, 0.5f);
        EXPECT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), c.error);
    }
    // Index 0 was valid in the first two cases, so this LFO would carry a target if anything had
    // been stored before the checks were finished.
    EXPECT_TRUE(engine.lfos()[0].target.empty()) << "a failed mapping changes nothing";

    ASSERT_TRUE(engine.map_lfo_to_parameter(1, "kick", "frequency", 0.5f).ok());
    EXPECT_EQ(engine.lfos()[1].target, "kick");
    EXPECT_EQ(engine.lfos()[1].parameter, "frequency");
    EXPECT_FLOAT_EQ(engine.lfos()[1].depth, 0.5f);
}

// A 2 Hz LFO at depth 1 drives the kick's frequency target over its whole range: (sin + 1) / 2.
TEST(InstrumentEngine, MappedLfoMovesTheParameterAtItsRate) {
    Engine engine(kRate);
    engine.add_instrument("kick", plain_kick(0.5f));
    // A look at the engine's own kick, not a copy. The cast to a reference throws if the
    // instrument is of another type, which fails the test at once.
    const auto& kick = dynamic_cast<const instruments::KickDrum&>(*engine.instrument("kick"));
    const std::size_t index = engine.add_lfo(engine::Lfo::free(2.0f, kRate));
    ASSERT_TRUE(engine.map_lfo_to_parameter(index, "kick", "frequency", 1.0f).ok());
    std::vector<float> targets;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kRate); ++i) {
        engine.tick(time_of(i));
        // Read after each tick, so entry i belongs to sample i. The target is what the LFO writes;
        // the smoothed value would lag behind it and blur the comparison.
        targets.push_back(kick.params()[instruments::KickParam::frequency].target());
    }
    // One cycle takes 22,050 samples. The points fall near its start (0.5), quarter (1), half
    // (0.5) and three quarters (0), then on the start and the middle of the second cycle.
    for (const std::size_t i : {0u, 5512u, 11025u, 16537u, 22050u, 33075u}) {
        const double expected = (std::sin(2.0 * test::kPi * 2.0 * time_of(i)) + 1.0) / 2.0;
        EXPECT_NEAR(targets[i], expected, 1e-3) << i;
    }
    // Two cycles in one second: the target crosses its centre upwards twice.
    int rising = 0;
    for (std::size_t i = 1; i < targets.size(); ++i) {
        rising += targets[i - 1] < 0.5f && targets[i] >= 0.5f;
    }
    EXPECT_EQ(rising, 2);
}

TEST(InstrumentEngine, UnmappedLfoStillAdvancesItsPhase) {
    Engine engine(kRate);
    engine.add_lfo(engine::Lfo::free(1.0f, kRate));
    render(engine, 11025);
    // The phase is counted in cycles: 11,025 samples at 1 Hz are a quarter of one. The tolerance
    // allows for rounding that gathers over so many float additions.
    EXPECT_NEAR(engine.lfos()[0].phase, 0.25f, 1e-4f);
    engine.prepare_for_bounce();
    // The preparation puts the phase back to exactly 0, so each bounce begins at the same point of
    // the LFO.
    EXPECT_EQ(engine.lfos()[0].phase, 0.0f);
}

TEST(InstrumentEngine, PansDefaultToCentreClampAndSplitEqualPower) {
    Engine engine(kRate);
    // Pans are kept by name, apart from the instruments. One can be read or set before an
    // instrument of that name exists, and it applies once the instrument is added.
    EXPECT_FLOAT_EQ(engine.instrument_pan("x"), 0.5f);
    engine.set_instrument_pan("x", 1.7f);
    EXPECT_FLOAT_EQ(engine.instrument_pan("x"), 1.0f);
    engine.set_instrument_pan("x", -3.0f);
    EXPECT_FLOAT_EQ(engine.instrument_pan("x"), 0.0f);

    engine.clear_global_effects();
    engine.set_master_gain(1.0f);
    auto left = std::make_unique<Probe>();
    auto centre = std::make_unique<Probe>();
    // Both probes are triggered by hand, since a trigger queued in the engine would be emptied by
    // the preparation below.
    left->trigger_with_velocity(0.0, 1.0f);
    engine.add_instrument("x", std::move(left));
    engine.prepare_for_bounce();
    dsp::StereoFrame frame;
    for (std::size_t i = 0; i < 4410; ++i) {  // the pan glides from the centre over 10 ms
        frame = engine.tick_stereo(time_of(i));
    }
    EXPECT_NEAR(frame.left, 1.0f, 1e-4f);
    EXPECT_NEAR(frame.right, 0.0f, 1e-4f);

    centre->trigger_with_velocity(0.0, 1.0f);
    // Adding under the same name swaps the sounding probe. The pan now has to travel from hard
    // left to the centre, and 4,410 samples (100 ms) are ample for that.
    engine.add_instrument("x", std::move(centre));
    engine.set_instrument_pan("x", 0.5f);
    for (std::size_t i = 0; i < 4410; ++i) {
        frame = engine.tick_stereo(time_of(i));
    }
    // At the centre each side gets about 0.707 and not 0.5, so that the squares add up to 1 and
    // the loudness stays even across the pan.
    EXPECT_NEAR(frame.left, std::cos(test::kPi / 4.0), 1e-4);
    EXPECT_NEAR(frame.right, std::sin(test::kPi / 4.0), 1e-4);
}

TEST(InstrumentEngine, MasterGainClampsAndGlobalEffectsRunInListOrder) {
    Engine engine(kRate);
    engine.set_master_gain(5.0f);
    EXPECT_FLOAT_EQ(engine.master_gain(), 2.0f);
    // NaN cannot be limited to a range, so it is refused and the gain stays at 2.
    engine.set_master_gain(std::nanf(""));
    EXPECT_FLOAT_EQ(engine.master_gain(), 2.0f);
    engine.set_master_gain(1.0f);

    auto probe = std::make_unique<Probe>(0.6f);
    probe->trigger_with_velocity(0.0, 1.0f);
    engine.add_instrument("p", std::move(probe));
    // Without this the gain would still be gliding towards 1 on the first tick and the exact
    // values below would not hold.
    engine.prepare_for_bounce();
    // Limiter (from creation) then doubler: 2 × tanh(0.6).
    engine.add_global_effect(std::make_unique<Doubler>());
    // The limiter is not linear, which is why the order can be heard: about 1.074 here against
    // 0.834 with the doubler first.
    EXPECT_NEAR(engine.tick(0.0), 2.0 * std::tanh(0.6), 1e-6);
    // Doubler then limiter: tanh(1.2).
    engine.clear_global_effects();
    engine.add_global_effect(std::make_unique<Doubler>());
    engine.add_global_effect(std::make_unique<effects::SoftLimiter>(1.0f));
    EXPECT_NEAR(engine.tick(0.0), std::tanh(1.2), 1e-6);
    const dsp::StereoFrame frame = engine.tick_stereo(0.0);
    // The pan comes before the effects. The left side is 0.6 × 0.707 = 0.424, doubled to 0.849,
    // and the limiter brings it to about 0.69. Limiting before the pan would give a different
    // number.
    EXPECT_NEAR(frame.left, std::tanh(1.2 * std::cos(test::kPi / 4.0)), 1e-6);
}

// A loop playing in the loop mixer reaches the mono output as 0.5 × (left + right) and the stereo output as
// it is; bounce preparation starts the transport and stopping the sequencers stops it.
TEST(InstrumentEngine, LoopMixerIsMixedInAndFollowsTransportAndTempo) {
    Engine engine(kRate);
    engine.clear_global_effects();
    engine.set_master_gain(1.0f);
    std::vector<float> samples;
    for (int i = 0; i < 4410; ++i) {
        // Left and right differ so that swapped or merged channels would be noticed.
        samples.push_back(0.4f);
        samples.push_back(0.2f);
    }
    // The size passed is the number of single samples, 8,820, which with two channels makes 4,410
    // frames.
    auto built = mixer::StereoSampleBuffer::from_interleaved(samples.data(), samples.size(), 2, kRate);
    ASSERT_TRUE(built.ok());
    mixer::MixerControl control = engine.mixer().control();
    ASSERT_TRUE(control.load(0, std::move(*built.buffer)));
    ASSERT_TRUE(control.set_playing(0, true));
    engine.prepare_for_bounce();
    EXPECT_TRUE(engine.mixer().clip_grid().running());
    const auto mono = render(engine, 2000);
    const dsp::StereoFrame frame = engine.tick_stereo(time_of(2000));
    // The loop channel's own gain glides in, so compare where it has settled.
    EXPECT_GT(mono.back(), 0.0f);
    // The mono value is sample 1,999 and the stereo frame is sample 2,000. They can be compared
    // because the loop is constant and its gain has stopped moving by then.
    EXPECT_NEAR(mono.back(), 0.5f * (frame.left + frame.right), 1e-4f);
    EXPECT_GT(frame.left, frame.right);

    engine.add_lfo(engine::Lfo::synced(4, 120.0f, kRate));
    engine.add_sequencer(instruments::Sequencer::new_named("s", 120.0f, kRate));
    // A tempo change reaches the synced LFO and the loop mixer at once, without a tick in between.
    engine.set_bpm(90.0f);
    EXPECT_FLOAT_EQ(engine.lfos()[0].tempo, 90.0f);
    EXPECT_FLOAT_EQ(engine.mixer().tempo(), 90.0f);
    EXPECT_FLOAT_EQ(engine.sequencers()[0].bpm(), 120.0f) << "sequencers keep their own tempo";
    engine.set_bpm(-5.0f);
    EXPECT_FLOAT_EQ(engine.mixer().tempo(), 90.0f) << "the loop mixer refuses an impossible tempo";

    // One call stops the sequencers and the loop mixer's transport together, so neither runs on
    // without the other.
    engine.stop_all_sequencers();
    EXPECT_FALSE(engine.mixer().clip_grid().running());
    EXPECT_FALSE(engine.sequencers()[0].running());
}

TEST(InstrumentEngine, BouncePreparationEmptiesQueuesAndSnapsTheMasterGain) {
    Engine engine(kRate);
    engine.clear_global_effects();
    engine.set_master_gain(2.0f);
    auto probe = std::make_unique<Probe>(0.5f);
    Probe& seen = *probe;
    // This hit goes straight to the probe and is the one counted at the end. The trigger queued
    // below through the engine is dropped by the preparation.
    probe->trigger_with_velocity(0.0, 1.0f);
    engine.add_instrument("p", std::move(probe));
    engine.trigger_instrument("p");
    engine.add_sequencer(instruments::Sequencer::new_named("p", 120.0f, kRate));
    engine.prepare_for_bounce();
    EXPECT_TRUE(engine.pending_triggers().empty());
    EXPECT_TRUE(engine.sequencers()[0].running());
    // 0.5 × 2.0 = 1.0. A gain still gliding up from 0.25 would make the first sample much quieter.
    EXPECT_FLOAT_EQ(engine.tick(0.0), 1.0f) << "the master gain starts at its target, no glide";
    // The new sequencer is running, yet it adds no hit on this tick, so a second hit could come
    // just from a queue that was not emptied.
    EXPECT_EQ(seen.hits.size(), 1u) << "only the trigger made before the engine saw it";
}

}  // namespace
}  // namespace velmo::instrument_engine
