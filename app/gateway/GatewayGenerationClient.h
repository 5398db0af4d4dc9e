#pragma once

// The application's client of the generation gateway. A plain value: copies share the network session and the
// token provider, and the client holds no mutable state, so copies may run requests concurrently.
//
// Nothing is retried: every request is sent once and its failure goes to the caller.

#include "gateway/GatewayHttp.h"
#include "gateway/GenerationClient.h"
#include "gateway/GenerationTokenProvider.h"
#include "gateway/GenerationTypes.h"
#include "gateway/RequestFailure.h"
#include "model/MusicContext.h"
#include "model/SessionEnums.h"
#include "platform/CancelToken.h"
#include "platform/Expected.h"
#include "platform/NetworkTransfer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmo::gateway {

class GatewayGenerationClient final : public GenerationClient {
public:
    // What a generation request sends.
    struct EditRequest {
        // Below the base URL, e.g. "api/generation/stem".
        QString path;
        // The request's JSON object.
        QJsonObject body;
        // A complete WAV file sent with the request, when the gateway has no copy of the source audio.
        std::optional<QByteArray> sourceWAV;
    };
    using CompletedGeneration = gateway::CompletedGeneration;

    // `limits` bound every request: 60 s without activity, 600 s in total; `bodyCaps` bound every body read
    // whole.
    GatewayGenerationClient(QUrl baseURL, std::shared_ptr<GenerationTokenProvider> tokenProvider,
                            QNetworkAccessManager* session = gatewayNetworkSession(),
                            platform::TransferLimits limits = {}, BodyCaps bodyCaps = {});

    const QUrl& baseURL() const { return baseURL_; }
    QNetworkAccessManager* session() const { return session_; }
    const std::shared_ptr<GenerationTokenProvider>& tokenProvider() const { return tokenProvider_; }
    const platform::TransferLimits& limits() const { return limits_; }
    const BodyCaps& bodyCaps() const { return bodyCaps_; }

    QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> generateStem(
        QString prompt, QString genre, model::MusicContext music, double promptInfluence,
        model::GenerationModel model, bool rewritePrompt, bool enhancePrompt, ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) const override;

    // Edit requests and the reference upload (GatewayEditRequests.cpp).
    QCoro::Task<platform::Expected<QString, RequestFailure>> uploadReference(
        model::Clip clip, platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> transform(
        model::Clip clip, model::GenerationModel model, QString prompt, QString genre,
        model::MusicContext music, double transformStrength, QString conditionStrength,
        std::optional<qint64> seed, bool rewritePrompt, ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> editSection(
        model::Clip clip, model::Trim section, model::GenerationModel model, QString prompt, QString genre,
        model::MusicContext music, double transformStrength, QString conditionStrength,
        std::optional<qint64> seed, bool rewritePrompt, ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) const override;

    // Candidate streams (GatewayCandidateStreams.cpp).
    std::unique_ptr<VariationUpdateStream> variations(QString songID, QString prompt, QString genre,
                                                      model::MusicContext music,
                                                      model::GenerationSettings settings) const override;
    std::unique_ptr<VariationUpdateStream> sectionEditVariants(
        model::Clip clip, model::GenerationModel model, QString prompt, QString genre, model::Trim section,
        model::MusicContext music, double transformStrength, model::GenerationSettings settings,
        QString conditionStrength, qint64 count) const override;

    // Library, credits, capabilities and stem separation (GatewayLibrary.cpp).
    QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> separateStem(
        QString assetID, model::StemPart stem, double start, double end,
        platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<bool> supportsSectionEdit() const override;
    QCoro::Task<bool> supportsStemSeparation() const override;
    QCoro::Task<platform::Expected<qint64, RequestFailure>> fetchCreditBalance(
        platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<platform::Expected<RemoteAssetPage, RequestFailure>> listAssets(
        qint64 page, qint64 pageSize, platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> downloadAsset(
        QString assetID, platform::CancelToken cancel = platform::CancelToken()) const override;
    QCoro::Task<platform::Expected<platform::Success, RequestFailure>> setStarred(
        QString assetID, bool starred, platform::CancelToken cancel = platform::CancelToken()) const override;

private:
    QUrl baseURL_;
    QPointer<QNetworkAccessManager> session_;
    std::shared_ptr<GenerationTokenProvider> tokenProvider_;
    platform::TransferLimits limits_;
    BodyCaps bodyCaps_;
};

// The "musicContext" object of every request body: "bpm", "key", "scale", "bars", "beatsPerBar" and
// "duration" (bars × beatsPerBar, an integer product, × 60 / bpm seconds).
QJsonObject musicContextPayload(model::MusicalKey key, model::MusicalScale scale, qint64 bars,
                                qint64 beatsPerBar, double bpm);

// The stem generation request: "api/generation/stem", no source audio, seven members and no seed.
GatewayGenerationClient::EditRequest stemGenerationRequest(const QString& prompt, const QString& genre,
                                                           const model::MusicContext& music,
                                                           double promptInfluence,
                                                           model::GenerationModel model, bool rewritePrompt,
                                                           bool enhancePrompt);

// The HTTP request that streamGeneration sends: a POST asking for an event stream, with a JSON body, or a
// multipart body of the JSON and the source WAV under `boundary`.
platform::Expected<HttpRequest, RequestFailure> streamGenerationHttpRequest(
    const QUrl& baseURL, const GatewayGenerationClient::EditRequest& request, const QString& boundary);

// Posts the request, reports progress while reading the gateway's event stream and, once it announces the
// finished audio, downloads it. Failures: the GenerationError of the gateway's answer or stream, or the
// transport's, time-out, cancellation, JSON or file failure as it is.
QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> streamGeneration(
    GatewayGenerationClient client, GatewayGenerationClient::EditRequest request, ProgressCallback progress,
    platform::CancelToken cancel);

// Downloads the finished audio (its URL resolved against the base URL; only http and https are fetched) into
// "korvandel-" + UUID + extension in the private temporary folder, written atomically.
QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> downloadCompletedGeneration(
    GatewayGenerationClient client, CompletedGeneration completed, platform::CancelToken cancel);

// "wav", "flac", "aiff" or "mp3" from a "Content-Type" header (plain substring tests, first match wins, "mp3"
// for anything else or no header).
QString fileExtensionForContentType(const std::optional<QByteArray>& contentType);

}  // namespace velmo::gateway
