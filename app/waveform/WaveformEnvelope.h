#pragma once

// The small waveform pictures' data: an audio file reduced to a fixed number of min/max bins, normalised so
// the loudest sample of the file reaches ±1, and the closed outline of such an envelope in a rectangle.
//
// Thread: loadWaveformEnvelope() blocks while it decodes the whole file and runs on any thread but the GUI's
// (see WaveformLoader); waveformPath() on any thread.

#include <QList>
#include <QPainterPath>
#include <QSizeF>
#include <QUrl>

namespace velmo::waveform {

// One bin: the lowest and highest sample in it (0 when none is lower or higher). After normalisation
// -1 ≤ min ≤ 0 ≤ max ≤ 1. QList's shared storage makes comparing an unchanged envelope cost nothing.
struct WaveformEnvelope {
    float min = 0;
    float max = 0;

    friend bool operator==(const WaveformEnvelope&, const WaveformEnvelope&) = default;
};

using Envelope = QList<WaveformEnvelope>;

// The bin count every screen asks for.
constexpr int kWaveformBins = 1024;

// min(frames, bins) bins of the file's samples over all its channels; a missing, unreadable or empty file, or
// a bin count of 0 or less, gives an empty envelope. A silent file gives its bins all (0, 0).
Envelope loadWaveformEnvelope(const QUrl& fileUrl, int bins);

// The envelope's outline in a w × h rectangle: the upper edge left to right through the bins' centres, the
// lower edge back, closed; +1 at the top, −1 at the bottom. An empty envelope gives an empty path.
QPainterPath waveformPath(const Envelope& envelope, QSizeF size);

}  // namespace velmo::waveform
