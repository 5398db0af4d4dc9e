// Background envelope loads with stale results dropped.

#include "waveform/WaveformLoader.h"

#include "platform/BackgroundWork.h"

namespace velmo::waveform {

WaveformLoader::WaveformLoader(QObject* parent) : QObject(parent) {}

void WaveformLoader::load(const QUrl& fileUrl, int bins) {
    const auto generation = ++generation_;
    loading_ = !fileUrl.isEmpty();
    if (!envelope_.isEmpty() || fileUrl.isEmpty()) {
        envelope_.clear();
        emit envelopeChanged(envelope_);
    }
    if (fileUrl.isEmpty())
        return;
    // A loader that is gone by the time the envelope is made takes no result.
    platform::runInBackground(
        this, [fileUrl, bins] { return loadWaveformEnvelope(fileUrl, bins); },
        [this, generation](Envelope envelope) {
            if (generation_ != generation)
                return;
            loading_ = false;
            envelope_ = std::move(envelope);
            emit envelopeChanged(envelope_);
        });
}

void WaveformLoader::cancel() {
    ++generation_;
    loading_ = false;
}

}  // namespace velmo::waveform
