#pragma once

// One block of the engine object: manual and sequenced triggers with their MIDI events, a start scheduled at
// a host time, the blend pad, the LFO routes, the recorder's playback, the chord synthesizer, the granulator,
// the sampler racks, the loop mixer, the mixer graph, the master gain, the ordered global effects and the
// soft clipper, into interleaved stereo floats.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "ffi/engine_handle.h"

namespace velmo::ffi {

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

// Blends the four corners bilinearly at (x, y), each clamped to 0…1, and hands the result to the
// instrument's configuration setter; nothing when the corners are of another kind than the instrument.
// Thread: render.
void apply_blend(const BlendCorners& corners, ChannelInstrument& instrument, float x, float y);

// Every smoothed parameter of the instrument jumps to its target (the tom has none). Thread: render.
void snap_instrument(ChannelInstrument& instrument);

}  // namespace velmo::ffi
