#pragma once

// The audio the local stand-in gateway answers a generation with: a drum pattern played by the engine's own
// instruments (kick on every beat, snare on every other, hi-hat between), no model involved. The clip is
// exactly as long as the request's musical length, so it loops on the session's bar grid like a real one.
// The engine renders four beats once; the clip is tiled from them, so its cost does not grow with its length.
//
// Thread: any; renders synchronously.

#include <QByteArray>

#include <optional>

namespace velmo::tools::local {

inline constexpr double kClipSampleRate = 44100.0;

// The frames of `bars` bars of `beatsPerBar` beats at `bpm`, rounded to the nearest frame.
qint64 clipFrames(double bpm, qint64 bars, qint64 beatsPerBar);

// A 16-bit stereo WAV file at 44.1 kHz of `clipFrames(bpm, bars, beatsPerBar)` frames; none when the engine
// refuses the tempo or the clip would not fit a WAV file.
std::optional<QByteArray> renderPatternClip(double bpm, qint64 bars, qint64 beatsPerBar);

}  // namespace velmo::tools::local
