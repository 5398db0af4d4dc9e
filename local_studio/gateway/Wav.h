#pragma once

// WAV files of the local stand-in gateway as 16-bit samples: read from what a client uploaded or the library
// stored, cut to a range, and written again without touching a sample, so that stems cut from the stored
// parts of a clip still add up exactly to the same cut of the clip. The music's float audio is quantised
// here once, when a clip is stored.
//
// Thread: any.

#include "local_studio/music/ClipMaking.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velmo::local_studio {

struct Pcm16 {
    std::vector<qint16> interleaved;
    int channels = 2;
    double sampleRate = music::kSampleRate;

    qint64 frames() const { return static_cast<qint64>(interleaved.size()) / channels; }
};

// Any WAV (or other format libsndfile reads) of 1 or 2 channels at 8–192 kHz lasting at most three minutes
// (as declared and as read); none otherwise.
std::optional<Pcm16> readPcm16(const QByteArray& file);
// A 16-bit PCM WAV file (the plain 44-byte header) of exactly these samples; none when it would not fit a WAV
// file.
std::optional<QByteArray> writePcm16(const Pcm16& audio);

// Samples and floats map by steps of 1/32,768 both ways, so audio read with toSource and left alone by the
// music quantises back to the very same samples.
Pcm16 quantise(const music::StereoAudio& audio);
music::SourceAudio toSource(const Pcm16& audio);
// The frames from `startSeconds` to `endSeconds` (clamped to the audio); none when that range is empty or
// not finite.
std::optional<Pcm16> cut(const Pcm16& audio, double startSeconds, double endSeconds);

// A clip and its four stems as WAV files, the stems named "drums", "bass", "vocals" and "other"; read back,
// the stems add up to the clip sample for sample (what rounding left over is in "other").
struct ClipFiles {
    QByteArray clip;
    QList<std::pair<QString, QByteArray>> stems;
};
std::optional<ClipFiles> clipFiles(const music::Rendered& rendered);

}  // namespace velmo::local_studio
