#pragma once

// Loads a clip's waveform envelope off the GUI thread and hands it back on the GUI thread. Each load()
// replaces the one before: a result for a file that was replaced meanwhile is dropped, so an old clip's
// picture never replaces the picture of the clip shown now, however the loads finish.
//
// Thread: GUI (the decoding runs on the global thread pool).

#include "waveform/WaveformEnvelope.h"

#include <QObject>

namespace velmo::waveform {

class WaveformLoader : public QObject {
    Q_OBJECT

public:
    explicit WaveformLoader(QObject* parent = nullptr);

    // Empties the envelope at once and starts loading `fileUrl` with `bins` bins; an empty URL only empties.
    void load(const QUrl& fileUrl, int bins = kWaveformBins);
    // Drops whatever is loading; the envelope shown stays.
    void cancel();

    const Envelope& envelope() const { return envelope_; }
    bool isLoading() const { return loading_; }

signals:
    // The envelope changed: emptied by load() or filled by the load that is current.
    void envelopeChanged(const velmo::waveform::Envelope& envelope);

private:
    quint64 generation_ = 0;
    bool loading_ = false;
    Envelope envelope_;
};

}  // namespace velmo::waveform
