/*
 * Renders the engine's interleaved stereo output, one block per call, under a hold on the
 * structure lock. process_block first applies commands, settles any scheduled start, fires manual
 * triggers and copies control-side atomics into plain settings that stay fixed for the block. Each
 * frame then ticks the clocks, handles due steps, replays the recorder and moves the LFOs, and
 * only afterwards ticks the voices, so that a step or modulation is heard in its own frame. The
 * voices go through buses, the mixer graph and the master gain into the global effects, which can
 * use a channel's sample as compressor key. A scope object publishes peaks, mixer state and beat
 * at the end.
 */
#include "ffi/process_block.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "dsp/blendable.h"
#include "dsp/numeric.h"
#include "ffi/render_fault.h"
#include "music/keys.h"
#include "music/voicing.h"

namespace velmo::ffi {
namespace {

using engine::sequencer::SequencerTrigger;
using frame::StereoFrame;
using instruments::bass::BassSynth;
using instruments::hihat2::HiHat2;
using instruments::kick::KickDrum;
using instruments::snare::SnareDrum;
using instruments::tom2::Tom2;

// Merges several lambdas into one visitor by inheriting their call operators. Overload resolution
// prefers an exact match such as KickDrum& to a generic auto& one, so a visit names the voices it
// treats specially and leaves the rest to the fallback.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Turns a pan position of 0…1 into an angle of 0…π/2, whose cosine is the left gain and whose sine
// is the right gain.
constexpr float kHalfPi = 1.57079637f;
// The chord synthesizer and the granulator are mono; spread equally onto both sides of their graph input.
constexpr float kMonoSpread = 0.70710677f;
// Reads of the render host time that may overlap the host's write before the last whole value is used.
constexpr int kHostTimeReadAttempts = 4;

// Pitch ranges that a step's MIDI note maps onto.
constexpr float kKickLowHz = 30.0f;
constexpr float kKickHighHz = 120.0f;
constexpr float kTomLowHz = 40.0f;
constexpr float kTomHighHz = 600.0f;
constexpr float kBassLowHz = 30.0f;
constexpr float kBassHighHz = 200.0f;

// The settings a block reads once at its start; written by control threads at any time.
struct BlockSettings {
    // Effect ids in processing order, copied without a check; run_global_effects skips the ids it
    // cannot use.
    std::array<std::uint32_t, kEffectOrderLength> order{};
    std::array<bool, kGlobalEffectCount> enabled{};
    std::array<bool, kLfoCount> lfo_enabled{};
    // Channel whose sample keys the compressor; any value from kChannelCount up means that no
    // channel does.
    std::uint32_t sidechain = kNoSidechain;
    float soft_clip_gain = 1.0f;
    float soft_clip_drive = 1.0f;
    // When false, the sequencers still advance but their steps do not sound.
    bool triggers_enabled = true;
};

// The loads are relaxed and independent, so the copy is not one consistent snapshot: a new value
// in one field does not imply that another field written before it is visible too.
BlockSettings read_block_settings(const EngineHandle& engine) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    BlockSettings settings;
    for (std::size_t i = 0; i < kEffectOrderLength; ++i) {
        settings.order[i] = engine.effect_order[i].load(relaxed);
    }
    for (std::size_t i = 0; i < kGlobalEffectCount; ++i) {
        settings.enabled[i] = engine.global_effect_enabled[i].load(relaxed);
    }
    for (std::size_t i = 0; i < kLfoCount; ++i) {
        settings.lfo_enabled[i] = engine.lfo_enabled[i].load(relaxed);
    }
    settings.sidechain = engine.compressor_sidechain.load(relaxed);
    settings.soft_clip_gain = engine.soft_clip_gain.load(relaxed);
    settings.soft_clip_drive = engine.soft_clip_drive.load(relaxed);
    settings.triggers_enabled = engine.sequencer_triggers_enabled.load(relaxed);
    return settings;
}

// The LFOs take their control-side settings once per block (their phase and tempo stay render-owned).
void read_lfo_settings(EngineHandle& engine) noexcept {
    constexpr auto relaxed = std::memory_order_relaxed;
    for (std::size_t k = 0; k < kLfoCount; ++k) {
        const LfoSettings& settings = engine.lfo_settings[k];
        engine::lfo::Lfo& lfo = engine.lfos[k];
        // Clamped before the cast, because narrowing a large value to eight bits would wrap it to
        // some unrelated timing.
        const std::uint32_t timing =
            std::min<std::uint32_t>(settings.timing.load(relaxed), engine::lfo::kMaxTiming);
        lfo.rate = engine::lfo::SyncedRate{static_cast<std::uint8_t>(timing)};
        lfo.depth = settings.amount.load(relaxed);
        lfo.offset = settings.offset.load(relaxed);
    }
}

// Frames of this block before a scheduled start: ceil((S − H) / T) in double precision, 0 when there is no
// render host time, T is not positive, the start is not later than H, or the quotient is 0 or infinite.
std::uint64_t frames_until_start(EngineHandle& engine, const PendingStart& start) noexcept {
    // If every attempt overlaps a write, the last whole value stays in render_side and serves this
    // block as well.
    if (const std::optional<RenderHostTime> host = engine.render_host_time.try_load(kHostTimeReadAttempts)) {
        engine.render_side.host_time = *host;
    }
    const RenderHostTime& host = engine.render_side.host_time;
    // Written as !(x > 0.0) so that a NaN is refused too. Comparing the two times before
    // subtracting them keeps the difference below from being negative or wrapping.
    if (!host.present || !(host.ticks_per_frame > 0.0) || start.host_time <= host.host_time) {
        return 0;
    }
    const double quotient = static_cast<double>(start.host_time - host.host_time) / host.ticks_per_frame;
    if (!(quotient > 0.0) || std::isinf(quotient)) {
        return 0;
    }
    // Rounding up keeps the start from landing early: 1010 ticks ahead at 20.0 ticks per frame is
    // 50.5, so the start falls on frame 51.
    return utils::saturating_cast<std::uint64_t>(std::ceil(quotient));
}

// The scheduled start at its frame: every clock jumps to the start beat (its step there fires on this
// frame), the loop mixer's transport seeks there and starts, and the clip grid sets its clips playing.
void perform_scheduled_start(EngineHandle& engine) noexcept {
    if (!engine.pending_start) {
        return;
    }
    // Copied out first, since the reset on the next line destroys the object that holds the beat.
    const double beat = engine.pending_start->beat;
    engine.pending_start.reset();
    for_each_clock(engine, [beat](engine::sequencer::Sequencer& sequencer) {
        sequencer.clear_pending_start();
        sequencer.start_at_beat(beat);
    });
    // The seek precedes the start so that the transport runs from the given beat and not from
    // where it last stood.
    engine.mixer.transport_seek(beat);
    engine.mixer.transport_start();
}

// std::visit compiles this call for every alternative of the variant, so a new instrument type
// must offer trigger_with_velocity with these arguments.
void trigger_instrument(ChannelInstrument& instrument, double time, float velocity) {
    std::visit([&](auto& voice) { voice.trigger_with_velocity(time, velocity); }, instrument);
}

// Every voice's tick must return the same type, because std::visit demands one result type across
// all alternatives.
float tick_instrument(ChannelInstrument& instrument, double time) {
    return std::visit([&](auto& voice) { return voice.tick(time); }, instrument);
}

// The position of a note's frequency within a pitch range, 0…1.
float note_position(std::uint8_t note, float low, float high) {
    // Equal temperament with note 69 at 440 Hz; note 33 lies three octaves below and gives 55 Hz.
    const float frequency = 440.0f * std::pow(2.0f, (static_cast<float>(note) - 69.0f) / 12.0f);
    // Linear in hertz, not in semitones: in the kick's range of 30…120 Hz, 55 Hz gives 25 / 90,
    // about 0.28. Notes outside the range stick at 0 or 1, so all those above the top share one
    // pitch.
    return std::fmin(std::fmax((frequency - low) / (high - low), 0.0f), 1.0f);
}

// A step's note retunes the kick, tom and bass for this and the following steps until a step without a note
// puts their own pitch back.
void apply_step_note(ChannelSlot& slot, std::optional<std::uint8_t> note) {
    ChannelInstrument& instrument = *slot.instrument;
    if (note) {
        std::visit(
            Overloaded{
                [&](KickDrum& kick) {
                    // Saved on the first of a run of notes only. At the second note the current
                    // pitch already belongs to the first, and saving it would lose the channel's
                    // own.
                    if (!slot.saved_pitch) {
                        slot.saved_pitch = kick.params()[instruments::kick::KickParam::frequency].current();
                    }
                    kick.set_frequency(note_position(*note, kKickLowHz, kKickHighHz));
                    // Without the snap the smoothed frequency would glide to the note during the
                    // hit instead of starting on it.
                    kick.snap_params();
                },
                [&](Tom2& tom) {
                    if (!slot.saved_pitch) {
                        slot.saved_pitch = tom.tune();
                    }
                    // The tom's tune runs 0…100, hence the scaling: note 69 gives (440 − 40) /
                    // 560, about 0.714, and so a tune of about 71.4.
                    tom.set_tune(std::fmin(
                        std::fmax(note_position(*note, kTomLowHz, kTomHighHz) * 100.0f, 0.0f), 100.0f));
                },
                [&](BassSynth& bass) {
                    if (!slot.saved_pitch) {
                        slot.saved_pitch = bass.params()[instruments::bass::kFrequency].current();
                    }
                    bass.set_frequency(note_position(*note, kBassLowHz, kBassHighHz));
                    bass.snap_params();
                },
                [](auto&) {},
            },
            instrument);
        return;
    }
    // No note is in force, so the pitch stays as it is, including one that apply_blend has just
    // written.
    if (!slot.saved_pitch) {
        return;
    }
    const float saved = *slot.saved_pitch;
    // Emptying the field ends the note's hold: further steps without a note change nothing here,
    // and the next note saves afresh the pitch it finds.
    slot.saved_pitch.reset();
    std::visit(Overloaded{
                   [&](KickDrum& kick) {
                       kick.set_frequency(saved);
                       kick.snap_params();
                   },
                   [&](Tom2& tom) { tom.set_tune(std::fmin(std::fmax(saved, 0.0f), 100.0f)); },
                   [&](BassSynth& bass) {
                       bass.set_frequency(saved);
                       bass.snap_params();
                   },
                   [](auto&) {},
               },
               instrument);
}

// An LFO route's value reaches parameter `index` (the C interface's numbering) of a channel's instrument.
template <typename Voice>
void modulate_by_index(Voice& voice, std::uint32_t index, float value) {
    // Chosen at compile time by whether the voice has a modulate_parameter member. Such a voice
    // gets the value unclamped and does its own mapping; adding the member to another voice moves
    // it off the generic path below.
    if constexpr (requires { voice.modulate_parameter(std::size_t{}, 0.0f); }) {
        voice.modulate_parameter(index, value);
    } else {
        // Voices whose C-interface parameters are their smoothed parameters in order: the bipolar value
        // −1…1 maps onto the parameter's range.
        auto& parameters = voice.params();
        // Routes are not checked against the kind of instrument they point at, so an index this
        // voice does not have is ignored.
        if (index >= parameters.values.size()) {
            return;
        }
        SmoothedParam& parameter = parameters.values[index];
        // A value of 0.5 gives a unit of 0.75, which on a range of 30…120 sets the target to 97.5.
        // The modulation replaces the parameter's target and does not add to it. A NaN ends up at
        // the minimum, since fmax returns its other argument.
        const float unit = (std::fmin(std::fmax(value, -1.0f), 1.0f) + 1.0f) * 0.5f;
        parameter.set_target(parameter.min() + unit * (parameter.max() - parameter.min()));
    }
}

// Plays one step in a fixed order. The blend writes a whole configuration, so the note's pitch has
// to come after it to prevail, and the trigger comes last so that the hit uses both.
void handle_step(EngineHandle& engine, std::size_t channel, const SequencerTrigger& step,
                 std::uint32_t frame) {
    ChannelSlot& slot = engine.channels[channel];
    ChannelInstrument& instrument = *slot.instrument;
    // A blend position carried by the step wins over the channel's live one, and applies even when
    // the channel's blend is switched off.
    if (!step.blend) {
        if (slot.blend_enabled.load(std::memory_order_relaxed)) {
            apply_blend(slot.corners, instrument, slot.blend_x.load(std::memory_order_relaxed),
                        slot.blend_y.load(std::memory_order_relaxed));
            snap_instrument(instrument);
        }
    } else {
        apply_blend(slot.corners, instrument, step.blend->x, step.blend->y);
        snap_instrument(instrument);
    }
    apply_step_note(slot, step.note);
    trigger_instrument(instrument, engine.time, step.velocity);
    engine.midi_events.push(VelmoMidiEvent{static_cast<std::uint32_t>(channel), step.velocity, frame});
}

// Works the notes out again from the recorded key, degree, voicing and octave, and replaces
// whatever the chord synthesizer is holding. Event fields are wrapped, clamped or given a
// fallback, so odd recorded values still yield a chord.
void play_recorded_chord(EngineHandle& engine, const performance::ChordClipEvent& event) {
    using music::voicing::VoicingType;
    engine.poly.set_config(
        instruments::poly_synth::PolySynthConfig::preset(static_cast<std::uint32_t>(event.preset)));
    music::key::Key key;
    // A Euclidean modulo keeps negative roots in range: −1 becomes 11, where the plain remainder
    // would stay −1.
    key.root = music::note::note_name_from(static_cast<unsigned>(utils::euclid_mod(event.root, 12)));
    key.scale_type = event.scale == 1 ? music::scale::ScaleType::Minor : music::scale::ScaleType::Major;
    const music::key::DiatonicChords chords = key.diatonic_sevenths();
    // At least 1, so that the modulo below has no zero divisor. An empty chord list then yields
    // index 0, which the check after it turns into a RenderFailure.
    const auto count = static_cast<std::int32_t>(std::max<std::size_t>(chords.size(), 1));
    // With seven chords, degree 7 wraps to 0 and degree −1 to 6.
    const auto index = static_cast<std::size_t>(utils::euclid_mod(event.degree, count));
    if (index >= chords.size()) {
        throw RenderFailure("index out of range");
    }
    const VoicingType voicing = event.voicing >= 1 && event.voicing <= 9
                                    ? static_cast<VoicingType>(event.voicing)
                                    : VoicingType::Root;
    // Clamped before narrowing: an octave of 260 cast straight to eight bits would come out as 4.
    const auto octave = static_cast<std::int8_t>(std::clamp(event.octave, 0, 8));
    const music::voicing::VoicedNotes notes = music::voicing::apply_voicing(chords[index], voicing, octave);
    // The old chord is let go before the new notes start; otherwise its notes would go on being
    // held beneath them.
    engine.poly.release_all();
    const float velocity = std::fmin(std::fmax(event.velocity, 0.0f), 1.0f);
    for (const std::uint8_t note : notes) {
        engine.poly.trigger_note(note, velocity);
    }
}

// Channel 0's sequencer is the recorder's clock. This runs after the clocks have ticked and before
// the voices do, so what falls due on this frame's beat is heard in this frame.
void run_recorder(EngineHandle& engine) {
    const engine::sequencer::Sequencer& clock = engine.channels[0].sequencer;
    const performance::ChordPlayback playback =
        engine.performance.update_clock(clock.running(), clock.beat_position());
    if (playback.kind != performance::ChordPlayback::Kind::NoChange) {
        // What the recorder replays must not be recorded again.
        engine.performance.set_replaying(true);
        if (playback.kind == performance::ChordPlayback::Kind::Release) {
            engine.poly.release_all();
        } else {
            play_recorded_chord(engine, playback.event);
        }
        engine.performance.set_replaying(false);
    }
    for (const performance::SamplerClipEvent& hit : engine.performance.due_hits()) {
        // The bound is tested before the array is indexed; a hit for a rack that is out of range
        // or absent is dropped.
        if (hit.rack < kSamplerRackCount && engine.samplers[hit.rack]) {
            engine.samplers[hit.rack]->trigger(hit.slot, hit.velocity);
        }
    }
}

void run_lfos(EngineHandle& engine, const BlockSettings& settings) {
    for (std::size_t k = 0; k < kLfoCount; ++k) {
        // A disabled LFO is not advanced, so it does not keep running unheard in the background.
        if (!settings.lfo_enabled[k]) {
            continue;
        }
        // Drawn once per frame and shared by all routes. Calling next() per route would make the
        // LFO run faster with each route added.
        const float value = engine.lfos[k].next();
        for (const LfoRoute& route : engine.lfo_routes[k]) {
            if (route.target >= kChannelCount) {
                continue;
            }
            const float amount = value * route.amount;
            // For voices driven through their smoothed parameters, two routes to the same
            // parameter do not add up: the later one's target replaces the earlier one's.
            std::visit([&](auto& voice) { modulate_by_index(voice, route.parameter, amount); },
                       *engine.channels[route.target].instrument);
        }
    }
}

// The global effects in their order, then the soft clipper.
void run_global_effects(EngineHandle& engine, const BlockSettings& settings,
                        const std::array<float, kChannelCount>& keys, float& left, float& right) {
    for (const std::uint32_t id : settings.order) {
        // The range test must come before the lookup in enabled, as ids are copied unchecked. The
        // soft clipper is passed over wherever it stands in the order, because it runs after the
        // loop.
        if (id >= kGlobalEffectCount || id == kSoftClipper || !settings.enabled[id]) {
            continue;
        }
        // Starts out as the input, so an id without a case below passes the sound on unchanged.
        StereoFrame pair{left, right};
        switch (id) {
            case kLowpassEffect:
                pair = engine.lowpass.process_stereo(left, right);
                break;
            case kDelayEffect:
                pair = engine.delay.process_stereo(left, right);
                break;
            case kSaturationEffect:
                pair = engine.saturation.process_stereo(left, right);
                break;
            case kCompressorEffect:
                if (settings.sidechain < kChannelCount) {
                    // The key is taken after the channel's gain and mute but before its pan, so
                    // muting the key channel also takes away the compressor's sidechain signal.
                    const float key = keys[settings.sidechain];
                    pair = engine.compressor.process_stereo_with_sidechain(left, right, key, key);
                } else {
                    pair = engine.compressor.process_stereo(left, right);
                }
                break;
            case kTiltEffect:
                pair = engine.tilt.process_stereo(left, right);
                break;
            case kSpringReverbEffect:
                pair = engine.spring_reverb.process_stereo(left, right);
                break;
            case kWaveshaperEffect:
                pair.left = engine.waveshaper.process_sample(left);
                pair.right = engine.waveshaper.process_sample(right);
                break;
            case kFeedbackWaveshaperEffect:
                pair.left = engine.feedback_waveshaper.process_sample(left);
                pair.right = engine.feedback_waveshaper.process_sample(right);
                break;
            case kPlateReverbEffect: {
                // The reverb is fed finite values only, since a NaN that got into its feedback
                // could keep circulating.
                const float dry_left = utils::finite_or_zero(left);
                const float dry_right = utils::finite_or_zero(right);
                const effects::plate_reverb::PlateWet wet =
                    engine.plate_reverb.process_wet((dry_left + dry_right) * 0.5f);
                // The wet and dry parts are crossfaded here because process_wet returns the wet
                // signal and the mix apart. With a mix of 0.25, a wet value of 0.4 and a dry one
                // of 0.8 give 0.1 + 0.6 = 0.7. Should the result not be finite, the dry value is
                // used.
                const float wet_left = wet.left * wet.mix + dry_left * (1.0f - wet.mix);
                const float wet_right = wet.right * wet.mix + dry_right * (1.0f - wet.mix);
                pair.left = std::isfinite(wet_left) ? wet_left : dry_left;
                pair.right = std::isfinite(wet_right) ? wet_right : dry_right;
                break;
            }
            default:
                break;
        }
        left = pair.left;
        right = pair.right;
    }
    if (settings.enabled[kSoftClipper]) {
        // tanh stays within ±1, so the gain sets the ceiling and the drive how soon it is neared:
        // an input of 0.5 at drive 2 gives tanh(1), about 0.76, times the gain.
        left = std::tanh(left * settings.soft_clip_drive) * settings.soft_clip_gain;
        right = std::tanh(right * settings.soft_clip_drive) * settings.soft_clip_gain;
    }
}

// Mute and solo of the instrument channels: solo wins over mute, and any solo silences the unsoloed.
void update_channel_mute_solo(EngineHandle& engine) noexcept {
    // Needs a pass of its own, because whether a channel is silenced depends on the solo flags of
    // all the others.
    bool any_solo = false;
    for (const ChannelSlot& slot : engine.channels) {
        any_solo = any_solo || slot.solo.load(std::memory_order_relaxed);
    }
    for (ChannelSlot& slot : engine.channels) {
        const bool solo = slot.solo.load(std::memory_order_relaxed);
        const bool mute = slot.mute.load(std::memory_order_relaxed);
        const float target = solo ? 1.0f : ((mute || any_solo) ? 0.0f : 1.0f);
        // Sets a target only; the frame loop's ticks carry the factor there.
        slot.mute_solo.set_target(target);
    }
}

// Peaks are merged once per block, so a reader's reset between blocks is never lost.
void merge_peak(std::atomic<float>& peak, float block_peak) noexcept {
    float current = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop compares again with the newest value and
    // stops once the stored peak is at least as high.
    while (block_peak > current && !peak.compare_exchange_weak(current, block_peak, std::memory_order_relaxed,
                                                               std::memory_order_relaxed)) {
    }
}

// Called from a destructor, possibly while an exception is unwinding, so nothing in here may
// throw.
void finish_block(EngineHandle& engine, const std::array<float, kChannelCount>& peaks) noexcept {
    engine.mixer.publish_state();
    engine.mixer_graph.end_block();
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (peaks[channel] > 0.0f) {
            merge_peak(engine.channels[channel].peak, peaks[channel]);
        }
    }
    publish_beat(engine);
}

// Leaves the graph's structure lock and publishes the snapshot even when a failure ends the block.
class BlockEnd {
public:
    BlockEnd(EngineHandle& engine, const std::array<float, kChannelCount>& peaks) noexcept
        : engine_(engine), peaks_(peaks) {}
    BlockEnd(const BlockEnd&) = delete;
    BlockEnd& operator=(const BlockEnd&) = delete;
    ~BlockEnd() { finish_block(engine_, peaks_); }

private:
    EngineHandle& engine_;
    // Read in the destructor, so the array must be declared before the BlockEnd and outlive it.
    const std::array<float, kChannelCount>& peaks_;
};

}  // namespace

void snap_instrument(ChannelInstrument& instrument) {
    // Tom2 gets an empty overload of its own, so it is left untouched and needs no snap_params.
    std::visit(Overloaded{[](Tom2&) {}, [](auto& voice) { voice.snap_params(); }}, instrument);
}

void apply_blend(const BlendCorners& corners, ChannelInstrument& instrument, float x, float y) {
    // Corners of another instrument kind change nothing. With equal indices, each std::get below
    // names the active alternative of both variants and cannot throw bad_variant_access.
    if (corners.index() != instrument.index()) {
        return;
    }
    switch (instrument.index()) {
        case kKick:
            std::get<kKick>(instrument)
                .set_config(utils::blendable::blend_corners(std::get<kKick>(corners), x, y));
            break;
        case kSnare:
            std::get<kSnare>(instrument)
                .set_config(utils::blendable::blend_corners(std::get<kSnare>(corners), x, y));
            break;
        case kHiHat:
            std::get<kHiHat>(instrument)
                .set_config(utils::blendable::blend_corners(std::get<kHiHat>(corners), x, y));
            break;
        case kTom:
            std::get<kTom>(instrument)
                .set_config(utils::blendable::blend_corners(std::get<kTom>(corners), x, y));
            break;
        case kBass:
            std::get<kBass>(instrument)
                .set_config(utils::blendable::blend_corners(std::get<kBass>(corners), x, y));
            break;
        default:
            break;
    }
}

// The count is in floats, not frames: 512 samples are 256 frames. A RenderFailure from the
// recorder's chords passes through to the caller, and the output is then written only up to the
// failing frame.
void process_block(EngineHandle& engine, float* out, std::uint64_t samples) {
    // A control-side edit of what the block walks is in progress (or waiting): this block is silence.
    const BlockHold hold(engine.structure_lock);
    if (!hold.held()) {
        // Commands and manual triggers have not been touched at this point, so they wait for the
        // next block that gets the hold.
        std::fill(out, out + samples, 0.0f);
        return;
    }
    // Block start.
    engine.midi_events.clear();
    apply_engine_commands(engine);
    sync_tempo_and_swing(engine);
    engine.mixer.apply_pending_commands();
    // The early return for a distant start comes before BlockEnd exists, so for such a block this
    // is the call that publishes the mixer state.
    engine.mixer.publish_state();

    const std::uint64_t whole_frames = samples / 2;
    const bool start_pending = engine.pending_start.has_value();
    const std::uint64_t start_frame = start_pending ? frames_until_start(engine, *engine.pending_start) : 0;
    // With 256 whole frames, a start at frame 255 fires on the last frame and one at 256 waits.
    // The pending start stays set and is measured again in the next block.
    if (start_frame > 0 && start_frame >= whole_frames) {
        // The start lies beyond this block: silence, and manual triggers wait for nothing.
        for (ChannelSlot& slot : engine.channels) {
            slot.trigger_pending.store(false, std::memory_order_relaxed);
        }
        std::fill(out, out + samples, 0.0f);
        return;
    }

    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        ChannelSlot& slot = engine.channels[channel];
        // Reads and clears the flag in one step, so a request made just afterwards survives for
        // the next block. The relaxed velocity load relies on the setter storing the velocity
        // before it releases the flag.
        if (slot.trigger_pending.exchange(false, std::memory_order_acq_rel)) {
            const float velocity = slot.trigger_velocity.load(std::memory_order_relaxed);
            engine.midi_events.push(VelmoMidiEvent{static_cast<std::uint32_t>(channel), velocity, 0});
            trigger_instrument(*slot.instrument, engine.time, velocity);
        }
    }
    update_channel_mute_solo(engine);
    const BlockSettings settings = read_block_settings(engine);
    read_lfo_settings(engine);

    std::array<float, kChannelCount> peaks{};
    engine.mixer_graph.begin_block();
    // Built straight after begin_block, so that every way out from here ends the graph's block:
    // the loop's end, the empty block's return or an exception. Locals die in reverse order, so it
    // publishes while peaks still exists and the structure lock is still held.
    const BlockEnd block_end(engine, peaks);
    // An empty block has still applied commands and fired manual triggers; a scheduled start is
    // left pending.
    if (samples == 0) {
        testing::check_render_fault(engine, 0, true);
        return;
    }

    std::uint64_t index = 0;
    std::uint32_t frame = 0;
    if (start_pending) {
        // Frames before the start are plain silence: no voice or clock is ticked for them and
        // engine.time does not move. A start at frame 51 resumes at sample 102.
        std::fill(out, out + 2 * start_frame, 0.0f);
        index = 2 * start_frame;
        frame = static_cast<std::uint32_t>(start_frame);
        perform_scheduled_start(engine);
    }

    const double time_step = 1.0 / static_cast<double>(engine.sample_rate);
    std::array<std::optional<SequencerTrigger>, kChannelCount> steps;
    std::array<float, kChannelCount> keys{};
    std::array<StereoFrame, mixer::graph::kSourceCount> sources{};

    while (index < samples) {
        testing::check_render_fault(engine, frame);
        // Taken again at each frame, so a command arriving during a long block need not wait for
        // the next one.
        apply_engine_commands(engine);

        // Sampler patterns waiting for their beat start with the transport.
        if (engine.mixer.clip_grid().running()) {
            const double beat = engine.mixer.clip_grid().transport_beat();
            for (auto& rack : engine.samplers) {
                if (rack) {
                    rack->activate_start_if_due(beat);
                }
            }
        }

        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            // The clocks tick even when triggers are disabled, so the patterns keep their place
            // and come back in time.
            steps[channel] = engine.channels[channel].sequencer.tick_with_settings();
        }
        if (settings.triggers_enabled) {
            for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
                if (steps[channel]) {
                    handle_step(engine, channel, *steps[channel], frame);
                }
            }
            for (auto& rack : engine.samplers) {
                if (rack) {
                    if (const std::optional<instruments::sampler::SamplerHit> hit = rack->tick_sequencer()) {
                        rack->trigger(hit->slot, hit->velocity);
                    }
                }
            }
        } else {
            for (auto& rack : engine.samplers) {
                if (rack) {
                    // The hit is discarded, but the call is needed to keep the rack's pattern
                    // moving along with the channels.
                    static_cast<void>(rack->tick_sequencer());
                }
            }
        }

        // The recorder and the LFOs run whether or not step triggers are enabled. The LFOs follow
        // the steps, so a blend applied on this frame does not overwrite their modulation.
        run_recorder(engine);
        run_lfos(engine, settings);

        StereoFrame drum_bus{};
        StereoFrame bass_bus{};
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            ChannelSlot& slot = engine.channels[channel];
            const float sample = tick_instrument(*slot.instrument, engine.time);
            const float gain = slot.gain.tick();
            const float factor = slot.mute_solo.tick();
            const float y = factor * (sample * gain);
            keys[channel] = y;
            const float pan = slot.pan.tick();
            PanGains& gains = engine.render_side.channel_pan[channel];
            // The cosine and sine are worked out again only while the pan is moving.
            if (pan != gains.position) {
                const float angle = (pan < 0.0f ? 0.0f : (pan > 1.0f ? 1.0f : pan)) * kHalfPi;
                // Equal-power panning: 0 is fully left, and 0.5 gives about 0.707 on both sides.
                // The unclamped pan is stored, because that is what the test above compares.
                gains = {pan, std::cos(angle), std::sin(angle)};
            }
            // Channels 0…3 go to the drum bus, the rest to the bass bus.
            StereoFrame& bus = channel < 4 ? drum_bus : bass_bus;
            bus.left += y * gains.left;
            bus.right += y * gains.right;
            const float level = std::fabs(y);
            if (level > peaks[channel]) {
                peaks[channel] = level;
            }
        }

        const float poly = engine.poly.tick(engine.time) * kMonoSpread;
        const float grains = engine.granulator.tick(engine.time) * kMonoSpread;
        // The positions are the mixer graph's source numbers, so this order must match the
        // graph's.
        sources[0] = drum_bus;
        sources[1] = bass_bus;
        sources[2] = {poly, poly};
        sources[3] = {grains, grains};
        sources[4] = engine.mixer.tick(engine.sample_rate);
        for (std::size_t rack = 0; rack < kSamplerRackCount; ++rack) {
            sources[mixer::graph::kFirstSamplerSource + rack] =
                engine.samplers[rack] ? engine.samplers[rack]->tick() : StereoFrame{};
        }
        const StereoFrame mix = engine.mixer_graph.mix_sources(sources);

        const float master = engine.master_gain.tick();
        // The master gain comes before the effects, so turning it down also drives the compressor,
        // the saturation and the soft clipper less hard.
        float left = mix.left * master;
        float right = mix.right * master;
        run_global_effects(engine, settings, keys, left, right);

        out[index] = left;
        // With an odd sample count the last frame has room for its left value only.
        if (index + 1 < samples) {
            out[index + 1] = right;
        }
        index += 2;
        engine.time += time_step;
        ++frame;
    }
    testing::check_render_fault(engine, frame, true);
}

}  // namespace velmo::ffi
