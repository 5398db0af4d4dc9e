#pragma once

// One block of the engine object, the frame loop: manual and sequenced triggers with their MIDI events, a
// start scheduled at a host time, the blend pad, the LFO routes, the recorder's playback, the chord
// synthesizer, the granulator, the sampler racks, the loop mixer, the mixer graph, the master gain, the
// ordered global effects and the soft clipper, into interleaved stereo floats. Each idea lives in a file of
// its own beside this one (scheduled_start, step_notes, modulation_routing, recorder_playback,
// global_effect_rack, block_settings); this file runs them in order.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "engine/engine_handle.h"

namespace velmo::engine {

// A failure raised inside a block with a text of its own. Unlike what() of other exceptions, the text may
// hold any bytes, including NUL.
class RenderFailure : public std::exception {
public:
    explicit RenderFailure(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};

// Renders `samples` floats (left, right per frame; an odd count writes only the left sample of the last
// frame) into `out`. Failures propagate as exceptions: velmo_engine_render guards this call, the offline
// renders do not. Thread: render (or the caller of an offline render, never while a block of the same
// engine renders). Real-time safe while nothing fails.
void process_block(EngineHandle& engine, float* out, std::uint64_t samples);

}  // namespace velmo::engine
