#pragma once

// Where a track's current generation stands.

#include <QString>

namespace velmo::model {

class GenerationStatus {
public:
    enum class Case { queued, failed, idle, generating, pendingSwap };

    GenerationStatus() = default;  // idle
    // Place in the gateway's queue.
    static GenerationStatus queued(qint64 position);
    // The message shown for the failure.
    static GenerationStatus failed(QString message);
    static GenerationStatus idle() { return GenerationStatus(); }
    static GenerationStatus generating();
    // A new clip waits in the engine for the playing loop's next swap point.
    static GenerationStatus pendingSwap();

    Case kind() const { return kind_; }
    // Meaningful for queued.
    qint64 position() const { return position_; }
    // Meaningful for failed.
    const QString& message() const { return message_; }
    // queued, generating and pendingSwap keep the track busy.
    bool isBusy() const;

    friend bool operator==(const GenerationStatus&, const GenerationStatus&) = default;

private:
    Case kind_ = Case::idle;
    qint64 position_ = 0;
    QString message_;
};

}  // namespace velmo::model
