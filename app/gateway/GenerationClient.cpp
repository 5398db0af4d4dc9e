#include "gateway/GenerationClient.h"

namespace {

template <typename T>
QCoro::Task<Expected<T, RequestFailure>> unsupported() {
    co_return Unexpected(RequestFailure(GenerationClient::unsupportedOperationError()));
}

QCoro::Task<bool> answerFalse() {
    co_return false;
}

QCoro::Task<void> failEverySlot(QPointer<VariationUpdateStream> stream, qint64 count) {
    for (qint64 index = 0; index < count && stream; ++index) {
        stream->deliver(VariationUpdate::failedWith(index, GenerationClient::unsupportedOperationError()));
    }
    if (stream) {
        stream->finish();
    }
    co_return;
}

std::unique_ptr<VariationUpdateStream> failingStream(qint64 count) {
    return std::make_unique<VariationUpdateStream>(
        [count](QPointer<VariationUpdateStream> stream, CancelToken) {
            return failEverySlot(std::move(stream), count);
        });
}

}  // namespace

GenerationError GenerationClient::unsupportedOperationError() {
    return GenerationError::upstream(QStringLiteral("This generation client does not offer the operation."),
                                     false);
}

QCoro::Task<Expected<QString, RequestFailure>> GenerationClient::uploadReference(Clip, CancelToken) const {
    return unsupported<QString>();
}

QCoro::Task<Expected<GeneratedAudio, RequestFailure>> GenerationClient::transform(
    Clip, GenerationModel, QString, QString, MusicContext, double, QString, std::optional<qint64>, bool,
    ProgressCallback, CancelToken) const {
    return unsupported<GeneratedAudio>();
}

QCoro::Task<Expected<GeneratedAudio, RequestFailure>> GenerationClient::editSection(
    Clip, Trim, GenerationModel, QString, QString, MusicContext, double, QString, std::optional<qint64>, bool,
    ProgressCallback, CancelToken) const {
    return unsupported<GeneratedAudio>();
}

std::unique_ptr<VariationUpdateStream> GenerationClient::variations(QString, QString, QString, MusicContext,
                                                                    GenerationSettings) const {
    return failingStream(4);
}

std::unique_ptr<VariationUpdateStream> GenerationClient::sectionEditVariants(Clip, GenerationModel, QString,
                                                                             QString, Trim, MusicContext,
                                                                             double, GenerationSettings,
                                                                             QString, qint64 count) const {
    return failingStream(count);
}

QCoro::Task<Expected<RemoteAssetAudio, RequestFailure>> GenerationClient::separateStem(QString, StemPart,
                                                                                       double, double,
                                                                                       CancelToken) const {
    return unsupported<RemoteAssetAudio>();
}

QCoro::Task<bool> GenerationClient::supportsSectionEdit() const {
    return answerFalse();
}

QCoro::Task<bool> GenerationClient::supportsStemSeparation() const {
    return answerFalse();
}

QCoro::Task<Expected<qint64, RequestFailure>> GenerationClient::fetchCreditBalance(CancelToken) const {
    return unsupported<qint64>();
}

QCoro::Task<Expected<RemoteAssetPage, RequestFailure>> GenerationClient::listAssets(qint64, qint64,
                                                                                    CancelToken) const {
    return unsupported<RemoteAssetPage>();
}

QCoro::Task<Expected<RemoteAssetAudio, RequestFailure>> GenerationClient::downloadAsset(QString,
                                                                                        CancelToken) const {
    return unsupported<RemoteAssetAudio>();
}

QCoro::Task<Expected<Success, RequestFailure>> GenerationClient::setStarred(QString, bool,
                                                                            CancelToken) const {
    return unsupported<Success>();
}
