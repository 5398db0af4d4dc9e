#pragma once

// One track's stem state as the render store keeps it and the render screen shows it.

#include <QString>
#include <QUrl>

#include <optional>

namespace velmo::render {

struct RenderOutput {
    class Status {
    public:
        enum class Kind {
            // The last render of this fingerprint failed; the message is the error's description.
            failed,
            // The track holds no clip; nothing to render.
            empty,
            // The track has a clip and no current stem.
            needsRender,
            // A render of this fingerprint waits in the queue.
            queued,
            // The worker is rendering this fingerprint.
            rendering,
            // The output's file holds the stem of this fingerprint.
            ready,
        };

        Status(Kind kind = Kind::empty) : kind_(kind) {}
        static Status failed(QString message) {
            Status status(Kind::failed);
            status.message_ = std::move(message);
            return status;
        }

        Kind kind() const { return kind_; }
        // Meaningful for failed.
        const QString& message() const { return message_; }

        friend bool operator==(const Status&, const Status&) = default;

    private:
        Kind kind_ = Kind::empty;
        QString message_;
    };

    Status status;
    // The fingerprint of the snapshot the status refers to; none for an empty output.
    std::optional<QString> fingerprint;
    // The stem file; present only while ready.
    std::optional<QUrl> fileURL;
    // The stem's length: its frames ÷ 44,100; 0 for an empty output.
    double durationSeconds = 0.0;

    friend bool operator==(const RenderOutput&, const RenderOutput&) = default;
};

}  // namespace velmo::render
