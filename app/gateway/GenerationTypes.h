#pragma once

// The values a generation request reports and returns.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmo::gateway {

// Progress of one request, as the gateway's event stream reports it.
class GenerationProgress {
public:
    enum class Case { queued, running };

    static GenerationProgress queued(qint64 position) { return GenerationProgress(Case::queued, position); }
    static GenerationProgress running() { return GenerationProgress(Case::running, 0); }

    Case kind() const { return kind_; }
    // Place in the gateway's queue; meaningful for queued.
    qint64 position() const { return position_; }

    friend bool operator==(const GenerationProgress&, const GenerationProgress&) = default;

private:
    GenerationProgress(Case kind, qint64 position) : kind_(kind), position_(position) {}

    Case kind_;
    qint64 position_;
};

// Called synchronously on the GUI thread, once per progress event and in stream order; it must not block.
using ProgressCallback = std::function<void(const GenerationProgress&)>;

// The payload of a stream's "done" event.
struct CompletedGeneration {
    // Never empty.
    QString audioURL;
    // Never empty when present.
    std::optional<QString> assetID;
    std::optional<QString> finalPrompt;
    std::optional<bool> promptRewritten;

    friend bool operator==(const CompletedGeneration&, const CompletedGeneration&) = default;
};

// A generation's result. The file belongs to the caller, who deletes it.
struct GeneratedAudio {
    // The downloaded audio in the private temporary folder.
    QUrl url;
    // The gateway's asset id of the result.
    std::optional<QString> assetID;
    // The prompt the gateway finally used.
    std::optional<QString> finalPrompt;
    // Whether the gateway rewrote the prompt.
    std::optional<bool> promptRewritten;

    friend bool operator==(const GeneratedAudio&, const GeneratedAudio&) = default;
};

}  // namespace velmo::gateway
