/*
 * Supplies the fallback behaviour of the client interface for operations that an implementation
 * does not override. Single-result operations complete with one shared error, capability questions
 * answer false, and stream operations return a stream that fails its slots and then finishes. None
 * of these defaults reads its arguments except for the slot count, so they touch neither the
 * network nor a file. Callers can therefore handle a missing operation through the same paths as a
 * failed request.
 */
#include "gateway/GenerationClient.h"

namespace velmo::gateway {

namespace {

// `T` only sets the success type that the caller's signature needs; no value of it is ever made.
template <typename T>
QCoro::Task<platform::Expected<T, RequestFailure>> unsupported() {
    co_return platform::Unexpected(RequestFailure(GenerationClient::unsupportedOperationError()));
}

QCoro::Task<bool> answerFalse() {
    co_return false;
}

// The QPointer becomes null when the stream is destroyed, so it is tested before each delivery and
// again before finish(). A count of 4 fails slots 0, 1, 2 and 3; a count of 0 or less delivers
// nothing and goes straight to finish().
QCoro::Task<void> failEverySlot(QPointer<VariationUpdateStream> stream, qint64 count) {
    for (qint64 index = 0; index < count && stream; ++index) {
        stream->deliver(VariationUpdate::failedWith(index, GenerationClient::unsupportedOperationError()));
    }
    if (stream) {
        stream->finish();
    }
    co_return;
}

// The work sits in a callback handed to the stream, so the failures are delivered when the stream
// runs it and not while this function runs. `count` is captured by value because the callback
// outlives this call. The cancel token is ignored, as there is no transfer to abort.
std::unique_ptr<VariationUpdateStream> failingStream(qint64 count) {
    return std::make_unique<VariationUpdateStream>(
        [count](QPointer<VariationUpdateStream> stream, platform::CancelToken) {
            return failEverySlot(std::move(stream), count);
        });
}

}  // namespace

// Marked as not retryable, because repeating the call on the same client would give the same
// answer.
GenerationError GenerationClient::unsupportedOperationError() {
    return GenerationError::upstream(QStringLiteral("This generation client does not offer the operation."),
                                     false);
}

// The clip is not rendered and the token is not consulted, so even a cancelled call reports the
// unsupported operation and not a cancellation.
QCoro::Task<platform::Expected<QString, RequestFailure>> GenerationClient::uploadReference(
    model::Clip, platform::CancelToken) const {
    return unsupported<QString>();
}

QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> GenerationClient::transform(
    model::Clip, model::GenerationModel, QString, QString, model::MusicContext, double, QString,
    std::optional<qint64>, bool, ProgressCallback, platform::CancelToken) const {
    return unsupported<GeneratedAudio>();
}

QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> GenerationClient::editSection(
    model::Clip, model::Trim, model::GenerationModel, QString, QString, model::MusicContext, double, QString,
    std::optional<qint64>, bool, ProgressCallback, platform::CancelToken) const {
    return unsupported<GeneratedAudio>();
}

std::unique_ptr<VariationUpdateStream> GenerationClient::variations(QString, QString, QString,
                                                                    model::MusicContext,
                                                                    model::GenerationSettings) const {
    // Four matches the slots 0–3 that the interface promises, so a caller waiting for every slot
    // gets an outcome for each.
    return failingStream(4);
}

std::unique_ptr<VariationUpdateStream> GenerationClient::sectionEditVariants(
    model::Clip, model::GenerationModel, QString, QString, model::Trim, model::MusicContext, double,
    model::GenerationSettings, QString, qint64 count) const {
    // Uses the caller's count, so the failed slots line up with the candidates that were asked
    // for.
    return failingStream(count);
}

QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> GenerationClient::separateStem(
    QString, model::StemPart, double, double, platform::CancelToken) const {
    return unsupported<RemoteAssetAudio>();
}

QCoro::Task<bool> GenerationClient::supportsSectionEdit() const {
    // A plain false and not an error: the task's type has no room for a failure.
    return answerFalse();
}

QCoro::Task<bool> GenerationClient::supportsStemSeparation() const {
    return answerFalse();
}

QCoro::Task<platform::Expected<qint64, RequestFailure>> GenerationClient::fetchCreditBalance(
    platform::CancelToken) const {
    return unsupported<qint64>();
}

QCoro::Task<platform::Expected<RemoteAssetPage, RequestFailure>> GenerationClient::listAssets(
    qint64, qint64, platform::CancelToken) const {
    return unsupported<RemoteAssetPage>();
}

QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> GenerationClient::downloadAsset(
    QString, platform::CancelToken) const {
    return unsupported<RemoteAssetAudio>();
}

QCoro::Task<platform::Expected<platform::Success, RequestFailure>> GenerationClient::setStarred(
    QString, bool, platform::CancelToken) const {
    return unsupported<platform::Success>();
}

}  // namespace velmo::gateway
