/*
 * Builds a failure of one kind per factory, with the constructor covering gateway refusals; each
 * sets only the members its kind needs, so networkError_ stays NoError for generation, file, json
 * and rendering.
 */
#include "gateway/RequestFailure.h"

namespace velmo::gateway {

// Leaves description_ empty, since description() asks the stored error for its text.
RequestFailure::RequestFailure(GenerationError error)
    : kind_(Kind::generation), generationError_(std::move(error)) {}

// The code is stored as given and does not choose the kind: TimeoutError passed here still yields
// Kind::transport, so callers must pick timedOut() or cancelled() themselves.
RequestFailure RequestFailure::transport(QNetworkReply::NetworkError code, QString description) {
    RequestFailure failure(Kind::transport);
    failure.networkError_ = code;
    failure.description_ = std::move(description);
    return failure;
}

RequestFailure RequestFailure::timedOut() {
    RequestFailure failure(Kind::timedOut);
    failure.networkError_ = QNetworkReply::TimeoutError;
    failure.description_ = QStringLiteral("The request timed out.");
    return failure;
}

RequestFailure RequestFailure::cancelled() {
    RequestFailure failure(Kind::cancelled);
    failure.networkError_ = QNetworkReply::OperationCanceledError;
    failure.description_ = QStringLiteral("The request was cancelled.");
    return failure;
}

RequestFailure RequestFailure::file(QString description) {
    RequestFailure failure(Kind::file);
    failure.description_ = std::move(description);
    return failure;
}

RequestFailure RequestFailure::json(QString description) {
    RequestFailure failure(Kind::json);
    failure.description_ = std::move(description);
    return failure;
}

RequestFailure RequestFailure::rendering(platform::LoopRegionRenderer::RenderFailure failure) {
    RequestFailure result(Kind::rendering);
    // Read before the move below, which may leave failure without its text.
    result.description_ = failure.description();
    result.renderFailure_ = std::move(failure);
    return result;
}

QString RequestFailure::description() const {
    if (generationError_) {
        return generationError_->errorDescription();
    }
    // Every kind but generation filled this in its factory.
    return description_;
}

}  // namespace velmo::gateway
