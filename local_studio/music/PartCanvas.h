#pragma once

// A part's stereo samples while its voices play into it: the clip plus room for what rings past its end. When
// the part is done that ringing is folded onto the clip's start, so the loop's end runs into its start as a
// continuous performance would, without a click.
//
// Most parts repeat a handful of notes (the same chord struck again, the same kick), so they render each
// distinct note once on a fresh voice (renderNote) and lay copies of it into the canvas: the app waits for
// the clip, and this keeps its cost to the few distinct notes instead of every sample of every voice.

#include <cstddef>
#include <functional>
#include <vector>

#include "ClipMaking.h"
#include "dsp/interfaces.h"

namespace velmo::local_studio::music {

// Something done to a voice at a frame of the clip: a trigger, a note, a release, a change of sound. The
// action gets the voice's running time in seconds.
struct Cue {
    std::size_t frame = 0;
    std::function<void(double time)> action;
};

// One note on a fresh voice, as mono samples from its start: `start` at frame 0, `release` after `held`
// frames, then on until the voice falls silent (at most `longest` frames).
std::vector<float> renderNote(dsp::Instrument& voice, const std::function<void(double time)>& start,
                              const std::function<void(double time)>& release, std::size_t held,
                              double sampleRate, std::size_t longest);

class PartCanvas {
public:
    PartCanvas(std::size_t clipFrames, double sampleRate);

    // Runs `voice` from its first cue until it has fallen silent after its last one (at most the canvas's
    // room), calling each cue's action at its frame, and adds its output at `gain`, placed by `pan`
    // (−1 left … 1 right). Cues must be in frame order and within the clip.
    void play(dsp::Instrument& voice, const std::vector<Cue>& cues, float gain, float pan);
    // Adds mono samples from `frame` on, the same way. A `cut` stops the note that many frames in with a
    // 5 ms fade, as a monophonic voice ends its note when the next begins.
    void add(const std::vector<float>& mono, float gain, float pan, std::size_t frame = 0,
             std::size_t cut = static_cast<std::size_t>(-1));

    std::size_t clipFrames() const { return clipFrames_; }
    // The longest a note can ring: the canvas's room past the clip.
    std::size_t room() const { return interleaved_.size() / 2 - clipFrames_; }
    double sampleRate() const { return sampleRate_; }
    // How long a cut note takes to fade out.
    std::size_t cutFadeFrames() const;
    // The clip with the ringing past its end folded onto its start.
    StereoAudio folded() const;

private:
    void addFrame(std::size_t frame, float sample, float left, float right);

    std::size_t clipFrames_;
    double sampleRate_;
    std::vector<float> interleaved_;  // clip and room, stereo
};

}  // namespace velmo::local_studio::music
