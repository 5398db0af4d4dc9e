#pragma once

// Where a track's current generation stands.

#include <QString>

#include <utility>

namespace velmo::model {

class GenerationStatus {
public:
    enum class Case { queued, failed, idle, generating, pendingSwap };

    GenerationStatus() = default;  // idle
    // Place in the gateway's queue.
    static GenerationStatus queued(qint64 position) { return {Case::queued, position, {}}; }
    // The message shown for the failure.
    static GenerationStatus failed(QString message) { return {Case::failed, 0, std::move(message)}; }
    static GenerationStatus idle() { return GenerationStatus(); }
    static GenerationStatus generating() { return {Case::generating, 0, {}}; }
    // A new clip waits in the engine for the playing loop's next swap point.
    static GenerationStatus pendingSwap() { return {Case::pendingSwap, 0, {}}; }

    Case kind() const { return kind_; }
    // Meaningful for queued.
    qint64 position() const { return position_; }
    // Meaningful for failed.
    const QString& message() const { return message_; }
    // queued, generating and pendingSwap keep the track busy.
    bool isBusy() const;

    friend bool operator==(const GenerationStatus&, const GenerationStatus&) = default;

private:
    GenerationStatus(Case kind, qint64 position, QString message)
        : kind_(kind), position_(position), message_(std::move(message)) {}

    Case kind_ = Case::idle;
    qint64 position_ = 0;
    QString message_;
};

}  // namespace velmo::model
