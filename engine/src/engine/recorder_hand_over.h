#pragma once

// What the recorder calls read instead of the recorder the block runs: the state the block publishes at its
// end (armed, recording, the loop's length, and the clip's chords and sampler hits, republished only when
// they changed) and the control side's record of what it has posted.
//
// Arming and clearing change state that the block changes too (a one-pass recording disarms itself at the
// end of its pass, and recording adds events), so each such edit carries a number; the block publishes the
// number of the last one it applied, and until it has applied the control side's latest, readers answer from
// the state that edit leaves. A caller therefore reads its own edit at once, and the block's own changes
// from the end of the block that made them.
//
// Threads: the record is written by control threads under the control side's lock and read by any thread
// without a lock; the published state is written by the render thread only.

#include <cstdint>

#include "performance/recorder.h"
#include "realtime/published_list.h"
#include "realtime/seq_lock.h"

struct EngineHandle;

namespace velmo::engine {

// The recorder as a caller sees it.
struct RecorderView {
    bool armed = false;
    // Armed, in a pass and with the transport running.
    bool recording = false;
    // The clip is empty as far as the control side knows (it cleared it and the block has not caught up).
    bool clip_cleared = false;
};

// The control side's record.
struct RecorderRecord {
    // The view the latest posted arming or clearing leaves, and that edit's number (0: none yet).
    RecorderView view{};
    std::uint64_t edit = 0;
    // The record mode as last set: only the control side changes it.
    bool one_pass = true;
};

// What the block publishes at its end, besides the clip's events.
struct RecorderPublished {
    std::uint64_t edits_applied = 0;
    std::uint32_t loop_ticks = performance::kDefaultLoopTicks;
    bool armed = false;
    bool recording = false;
};

struct RecorderHandOver {
    realtime::SeqLock<RecorderRecord> record;
    // Control side, under the control side's lock: the number the next arming or clearing gets.
    std::uint64_t next_edit = 1;
    // Render side: the number of the last arming or clearing applied, and the clip revision last published.
    std::uint64_t edits_applied = 0;
    std::uint64_t published_clip_revision = 0;
    realtime::SeqLock<RecorderPublished> published;
    realtime::PublishedList<performance::ChordClipEvent, performance::kClipEventCapacity> chords;
    realtime::PublishedList<performance::SamplerClipEvent, performance::kClipEventCapacity> sampler_hits;
};

// Render side, at the end of a block: publishes the recorder's state, and its events when they changed.
// Thread: render. Real-time safe.
void publish_recorder_state(EngineHandle& engine) noexcept;

// The recorder as a caller sees it: the view the latest posted edit leaves until the block has applied it,
// what the block published after that. Thread: any control thread.
RecorderView recorder_view(const EngineHandle& engine) noexcept;

}  // namespace velmo::engine
