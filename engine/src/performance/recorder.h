#pragma once

// Records chords played on the chord synthesizer and hits on the sampler racks into a one-bar loop clip
// measured in ticks, and plays the clip back in time with the transport. Pure bookkeeping: it never makes
// sound itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmo::performance {

constexpr std::uint32_t kTicksPerBeat = 96;
constexpr std::uint32_t kDefaultLoopTicks = 4 * kTicksPerBeat;
constexpr std::size_t kDueHitCapacity = 16;
// Events a clip holds of each kind: room reserved up front, since the render thread records and must not
// allocate; more than this in one bar is beyond any performance, and further ones are dropped.
constexpr std::size_t kClipEventCapacity = 1024;

struct ChordClipEvent {
    std::uint32_t start_tick = 0;
    std::uint32_t length_ticks = 0;  // 1 … loop length; may run past the loop end and continue from tick 0
    std::int32_t root = 0;
    std::int32_t scale = 0;
    std::int32_t degree = 0;
    std::int32_t voicing = 0;
    std::int32_t preset = 0;
    std::int32_t octave = 0;
    float velocity = 0.0f;

    bool operator==(const ChordClipEvent&) const = default;
};

struct SamplerClipEvent {
    std::uint32_t tick = 0;
    std::uint32_t rack = 0;
    std::uint32_t slot = 0;
    float velocity = 0.0f;

    bool operator==(const SamplerClipEvent&) const = default;
};

// What the clock update asks the chord synthesizer to do.
struct ChordPlayback {
    enum class Kind { NoChange, Start, Release };
    Kind kind = Kind::NoChange;
    ChordClipEvent event{};  // meaningful for Start

    static ChordPlayback no_change() { return {}; }
    static ChordPlayback release() { return {Kind::Release, {}}; }
    static ChordPlayback start(const ChordClipEvent& event) { return {Kind::Start, event}; }
};

// Shortens every chord that sounds at `tick` so it ends there; a chord that starts exactly there is removed.
void cut_gates_at(std::vector<ChordClipEvent>& events, std::uint32_t tick, std::uint32_t loop_ticks);

class PerformanceRecorder {
public:
    PerformanceRecorder();

    // Thread: whoever runs the clock (the engine hands these calls to its render thread). Real-time safe: the
    // lists keep the room reserved up front.
    void set_armed(bool armed);
    void record_chord_on(std::int32_t root, std::int32_t scale, std::int32_t degree, std::int32_t voicing,
                         std::int32_t preset, float velocity, std::int32_t octave);
    bool record_chord_off();
    bool record_sampler_hit(std::uint32_t rack, std::uint32_t slot, float velocity);
    void clear_clip();
    void set_one_pass(bool one_pass) { one_pass_ = one_pass; }

    // Thread: render. Advances the clock once per frame; refills the due hits. Real-time safe.
    ChordPlayback update_clock(bool transport_running, double beat);
    const std::vector<SamplerClipEvent>& due_hits() const { return due_hits_; }
    // Set by the block render while it replays a recorded chord, so that the replay is not recorded again.
    void set_replaying(bool replaying) { replaying_ = replaying; }

    const std::vector<ChordClipEvent>& chord_events() const { return chord_events_; }
    const std::vector<SamplerClipEvent>& sampler_events() const { return sampler_events_; }
    // Changes whenever either event list may have changed, so an owner that copies the lists elsewhere copies
    // them only then.
    std::uint64_t clip_revision() const { return clip_revision_; }
    std::uint32_t loop_ticks() const { return loop_ticks_; }
    std::uint32_t position() const { return position_; }
    bool one_pass() const { return one_pass_; }
    bool armed() const { return armed_; }
    bool recording() const { return recording_; }
    bool transport_running() const { return transport_running_; }
    // Armed, a pass started and the transport running: what the player does now goes into the clip.
    bool is_recording_now() const { return !replaying_ && armed_ && recording_ && transport_running_; }
    // Nothing to play and nothing to record: not armed, no chord held, playing or recorded, no hit recorded.
    // While idle, a run of clock updates leaves the recorder as the last of them alone would, and none of
    // them asks for anything.
    bool idle() const {
        return !armed_ && !recording_ && !held_chord_ && !playing_chord_ && chord_events_.empty() &&
               sampler_events_.empty() && playable_chords_ == 0 && playable_hits_ == 0;
    }

private:
    struct HeldChord {
        std::uint32_t start_tick;
        std::int32_t root, scale, degree, voicing, preset, octave;
        float velocity;
    };

    std::uint32_t tick_now() const;
    void close_held_chord(std::uint32_t tick, bool held_whole_loop = false);
    void snapshot();
    void start_pass();
    ChordPlayback decide_chord(std::uint32_t tick, bool wrapped);
    void collect_due_hits(std::uint32_t tick);

    std::optional<std::size_t> playing_chord_;
    std::vector<ChordClipEvent> chord_events_;
    std::vector<SamplerClipEvent> sampler_events_;
    std::vector<SamplerClipEvent> due_hits_;
    std::optional<std::uint32_t> pass_ticks_left_;
    std::optional<std::uint32_t> last_collected_tick_;
    double beat_ = 0.0;
    std::size_t playable_chords_ = 0;
    std::size_t playable_hits_ = 0;
    std::optional<HeldChord> held_chord_;
    std::uint64_t clip_revision_ = 0;
    std::uint32_t loop_ticks_ = kDefaultLoopTicks;
    std::uint32_t position_ = 0;
    bool one_pass_ = true;
    bool armed_ = false;
    bool recording_ = false;
    bool start_at_loop_ = false;
    bool transport_running_ = false;
    bool replaying_ = false;
};

}  // namespace velmo::performance
