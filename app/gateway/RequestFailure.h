#pragma once

// Why a gateway request failed. Gateway refusals are GenerationErrors; the transport's own failures,
// time-outs, cancellation, file writes and JSON encoding or parsing reach the caller as what they are, so a
// caller can tell a time-out from a cancellation and both from the gateway's answer.

#include "gateway/GenerationError.h"
#include "platform/LoopRegionRenderer.h"

#include <QNetworkReply>
#include <QString>

#include <optional>

namespace velmo::gateway {

class RequestFailure {
public:
    enum class Kind {
        // The gateway answered, and its answer maps to a GenerationError.
        generation,
        // The network layer failed (no connection, TLS, connection closed, refused redirect …).
        transport,
        // No activity for too long, or the whole request took too long. Never reported as a cancellation.
        timedOut,
        // The caller cancelled the work.
        cancelled,
        // A downloaded file could not be written.
        file,
        // A body could not be encoded or decoded as JSON.
        json,
        // The loop audio a request carries could not be rendered.
        rendering,
    };

    // Implicit: a gateway refusal is a request failure as it stands.
    RequestFailure(GenerationError error);
    static RequestFailure transport(QNetworkReply::NetworkError code, QString description);
    static RequestFailure timedOut();
    static RequestFailure cancelled();
    static RequestFailure file(QString description);
    static RequestFailure json(QString description);
    static RequestFailure rendering(platform::LoopRegionRenderer::RenderFailure failure);

    Kind kind() const { return kind_; }
    // Present exactly for generation.
    const std::optional<GenerationError>& generationError() const { return generationError_; }
    // Present exactly for rendering.
    const std::optional<platform::LoopRegionRenderer::RenderFailure>& renderFailure() const {
        return renderFailure_;
    }
    // Meaningful for transport.
    QNetworkReply::NetworkError networkError() const { return networkError_; }
    // The text for the user: the GenerationError's description, or the platform's text of the failure.
    QString description() const;

    friend bool operator==(const RequestFailure&, const RequestFailure&) = default;

private:
    explicit RequestFailure(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<GenerationError> generationError_;
    std::optional<platform::LoopRegionRenderer::RenderFailure> renderFailure_;
    QNetworkReply::NetworkError networkError_ = QNetworkReply::NoError;
    QString description_;
};

}  // namespace velmo::gateway
