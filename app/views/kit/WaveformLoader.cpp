// Background envelope loads with stale results dropped.

#include "views/kit/WaveformLoader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace velmo::views::kit {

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
    // The result comes back through the application object, which outlives any loader; the loader itself may
    // be gone by then, which the guard tells.
    QPointer<WaveformLoader> guard(this);
    QThreadPool::globalInstance()->start([guard, generation, fileUrl, bins] {
        auto envelope = loadWaveformEnvelope(fileUrl, bins);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, generation, envelope = std::move(envelope)] {
                if (!guard || guard->generation_ != generation)
                    return;
                guard->loading_ = false;
                guard->envelope_ = envelope;
                emit guard->envelopeChanged(guard->envelope_);
            },
            Qt::QueuedConnection);
    });
}

void WaveformLoader::cancel() {
    ++generation_;
    loading_ = false;
}

}  // namespace velmo::views::kit
