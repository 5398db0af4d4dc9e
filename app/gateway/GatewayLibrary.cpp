// The plain request/response operations of the client: credits, the asset library, stars, capabilities and
// stem separation. Each sends one request and reads one complete response.

#include "gateway/GatewayGenerationClient.h"
#include "gateway/GatewayWholeResponse.h"
#include "gateway/RemoteAsset.h"
#include "platform/JsonReaders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace velmo::gateway {

namespace {

RequestFailure invalidResponse() {
    return RequestFailure(GenerationError::invalidResponse());
}

HttpRequest getRequest(const QUrl& url) {
    return HttpRequest{QByteArrayLiteral("GET"), url, {}, {}};
}

// "api/assets/" and the identifier as one path segment.
std::optional<QUrl> assetURL(const QUrl& baseURL, const QString& assetID) {
    // An identifier that cannot be made into a segment gives no URL, and the caller then fails
    // without sending anything.
    const auto segment = pathSegment(assetID);
    if (!segment) {
        return std::nullopt;
    }
    return gatewayURL(baseURL, QStringLiteral("api/assets/") + *segment);
}

// A missing content type stays empty instead of becoming an empty string, so callers can tell the
// two apart.
RemoteAssetAudio audioOf(const GatewayWholeResponse& response) {
    RemoteAssetAudio audio{response.body, std::nullopt};
    if (response.contentType) {
        audio.contentType = QString::fromUtf8(*response.contentType);
    }
    return audio;
}

QCoro::Task<platform::Expected<qint64, RequestFailure>> fetchCreditBalanceTask(GatewayGenerationClient client,
                                                                               platform::CancelToken cancel) {
    auto response = co_await sendForValidatedResponse(
        client, getRequest(gatewayURL(client.baseURL(), QStringLiteral("api/me/credits"))), cancel);
    if (!response) {
        co_return platform::Unexpected(response.error());
    }
    const auto object = jsonObjectOfBody(response->body);
    if (!object) {
        co_return platform::Unexpected(object.error());
    }
    // When no integer can be read from the member, the call fails; it does not report a balance of
    // 0, which would look like an account without credits.
    const auto balance = platform::json::truncatedInteger(object->value(QStringLiteral("creditBalance")));
    if (!balance) {
        co_return platform::Unexpected(invalidResponse());
    }
    co_return *balance;
}

// `page` and `pageSize` go into the query as given, without a range check here. They also serve as
// fallbacks for the answer's own values.
QCoro::Task<platform::Expected<RemoteAssetPage, RequestFailure>> listAssetsTask(
    GatewayGenerationClient client, qint64 page, qint64 pageSize, platform::CancelToken cancel) {
    QUrl url = gatewayURL(client.baseURL(), QStringLiteral("api/assets"));
    // Exactly these two items, in this order; any query of the base URL is replaced.
    url.setQuery(QStringLiteral("page=%1&pageSize=%2").arg(page).arg(pageSize));
    if (!url.isValid()) {
        co_return platform::Unexpected(invalidResponse());
    }
    auto response = co_await sendForValidatedResponse(client, getRequest(url), cancel);
    if (!response) {
        co_return platform::Unexpected(response.error());
    }
    const auto object = jsonObjectOfBody(response->body);
    if (!object) {
        co_return platform::Unexpected(object.error());
    }
    const QJsonValue assets = object->value(QStringLiteral("assets"));
    const auto total = platform::json::truncatedInteger(object->value(QStringLiteral("total")));
    // "assets" and "total" are required, while "page" and "pageSize" may be missing.
    if (!assets.isArray() || !total) {
        co_return platform::Unexpected(invalidResponse());
    }
    RemoteAssetPage result;
    // If page 2 with 50 entries was asked for and the answer names neither, the result says 2 and
    // 50.
    result.page = platform::json::truncatedInteger(object->value(QStringLiteral("page"))).value_or(page);
    result.pageSize =
        platform::json::truncatedInteger(object->value(QStringLiteral("pageSize"))).value_or(pageSize);
    result.total = *total;
    // The array is taken whole or not at all; an object that is not an asset is only skipped.
    const QJsonArray elements = assets.toArray();
    // A pass of its own, ahead of any parsing: an array of one asset and the number 5 fails as a
    // whole and does not yield a page with one entry.
    for (const QJsonValue& element : elements) {
        if (!element.isObject()) {
            co_return platform::Unexpected(invalidResponse());
        }
    }
    // Skipped objects are not subtracted from `total`, and can leave the list shorter than the
    // page size. A short list therefore does not prove that this is the last page.
    for (const QJsonValue& element : elements) {
        if (auto asset = parseRemoteAsset(element.toObject())) {
            result.assets.append(std::move(*asset));
        }
    }
    co_return result;
}

QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> downloadAssetTask(
    GatewayGenerationClient client, QString assetID, platform::CancelToken cancel) {
    const auto url = assetURL(client.baseURL(), assetID);
    if (!url) {
        co_return platform::Unexpected(invalidResponse());
    }
    // Asked for as audio because the cap for messages, 1 MiB by default, would refuse most
    // recordings; the audio cap defaults to 256 MiB.
    auto response = co_await sendForValidatedResponse(client, getRequest(*url), cancel, BodyKind::audio);
    if (!response) {
        co_return platform::Unexpected(response.error());
    }
    co_return audioOf(response.value());
}

QCoro::Task<platform::Expected<platform::Success, RequestFailure>> setStarredTask(
    GatewayGenerationClient client, QString assetID, bool starred, platform::CancelToken cancel) {
    // Takes the segment itself and not assetURL, because jsonHttpRequest wants a path and joins it
    // to the base URL on its own.
    const auto segment = pathSegment(assetID);
    if (!segment) {
        co_return platform::Unexpected(invalidResponse());
    }
    // Sends the wanted state, not a toggle, so the caller need not know the current one.
    auto request = jsonHttpRequest(client.baseURL(), QByteArrayLiteral("PATCH"),
                                   QStringLiteral("api/assets/") + *segment,
                                   QJsonObject{{QStringLiteral("starred"), starred}});
    if (!request) {
        co_return platform::Unexpected(request.error());
    }
    auto response = co_await sendForValidatedResponse(client, std::move(request).value(), cancel);
    if (!response) {
        co_return platform::Unexpected(response.error());
    }
    // The validated response is enough: its body is not parsed, and the caller gets no updated
    // asset back.
    co_return platform::Success{};
}

// The identifier travels inside the JSON body here, so unlike in the download it is not turned
// into a path segment. `start` and `end` are passed on as given, without a check of their order.
QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> separateStemTask(
    GatewayGenerationClient client, QString assetID, model::StemPart stem, double start, double end,
    platform::CancelToken cancel) {
    const QJsonObject body{
        {QStringLiteral("assetId"), assetID},
        {QStringLiteral("trim"), QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}}},
        {QStringLiteral("stem"), model::rawValue(stem)},
    };
    auto request = jsonHttpRequest(client.baseURL(), QByteArrayLiteral("POST"),
                                   QStringLiteral("api/generation/stem-separation"), body);
    // Building the request can fail before anything is sent, and that failure goes to the caller
    // unchanged.
    if (!request) {
        co_return platform::Unexpected(request.error());
    }
    // The separated stem comes back as the body of this same answer, so no second download
    // follows; the audio cap applies to it for that reason.
    auto response =
        co_await sendForValidatedResponse(client, std::move(request).value(), cancel, BodyKind::audio);
    if (!response) {
        co_return platform::Unexpected(response.error());
    }
    co_return audioOf(response.value());
}

// One capability flag: "stableAudio3" inside `section` of the capabilities document. Sent without
// credentials; anything but a 200 answer holding the flag as true (or 1) reads as false.
QCoro::Task<bool> capabilityTask(GatewayGenerationClient client, QString section) {
    // The fresh CancelToken is not connected to any caller, so a capability query cannot be
    // cancelled from outside; it ends with its answer or its failure.
    auto response = co_await sendForWholeResponse(
        client, getRequest(gatewayURL(client.baseURL(), QStringLiteral("api/capabilities"))),
        Authorization::none, platform::CancelToken());
    // A network failure also lands here, so false means "not known to be supported" and not that
    // the gateway denied it. Nothing is remembered: the next call asks again.
    if (!response || response->status != 200) {
        co_return false;
    }
    // Text that is not valid JSON gives a null document, which the isObject test below turns into
    // false, so the parse error needs no check of its own.
    const QJsonDocument document = QJsonDocument::fromJson(response->body);
    if (!document.isObject()) {
        co_return false;
    }
    // A missing section reads as an undefined value, which is not an object and so gives false as
    // well.
    const QJsonValue group = document.object().value(section);
    if (!group.isObject()) {
        co_return false;
    }
    const QJsonValue flag = group.toObject().value(QStringLiteral("stableAudio3"));
    // The string "true" and the number 2 both read as false.
    co_return flag.isBool() ? flag.toBool() : (flag.isDouble() && flag.toDouble() == 1.0);
}

}  // namespace

// This and the members below are plain functions that start a free coroutine with a copy of the
// client. A member coroutine would hold only `this`, which could dangle if the client were
// destroyed while the request was waiting; the copy lives in the coroutine until it ends. Keep
// this pattern when adding an operation.
QCoro::Task<platform::Expected<qint64, RequestFailure>> GatewayGenerationClient::fetchCreditBalance(
    platform::CancelToken cancel) const {
    return fetchCreditBalanceTask(*this, std::move(cancel));
}

QCoro::Task<platform::Expected<RemoteAssetPage, RequestFailure>> GatewayGenerationClient::listAssets(
    qint64 page, qint64 pageSize, platform::CancelToken cancel) const {
    return listAssetsTask(*this, page, pageSize, std::move(cancel));
}

// The identifier is moved into the coroutine, which owns it from then on, so the caller's string
// need not outlive the call.
QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> GatewayGenerationClient::downloadAsset(
    QString assetID, platform::CancelToken cancel) const {
    return downloadAssetTask(*this, std::move(assetID), std::move(cancel));
}

QCoro::Task<platform::Expected<platform::Success, RequestFailure>> GatewayGenerationClient::setStarred(
    QString assetID, bool starred, platform::CancelToken cancel) const {
    return setStarredTask(*this, std::move(assetID), starred, std::move(cancel));
}

QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> GatewayGenerationClient::separateStem(
    QString assetID, model::StemPart stem, double start, double end, platform::CancelToken cancel) const {
    return separateStemTask(*this, std::move(assetID), stem, start, end, std::move(cancel));
}

// Asks for the same document as supportsStemSeparation but reads another section; calling both
// sends two requests.
QCoro::Task<bool> GatewayGenerationClient::supportsSectionEdit() const {
    return capabilityTask(*this, QStringLiteral("sectionEdit"));
}

QCoro::Task<bool> GatewayGenerationClient::supportsStemSeparation() const {
    return capabilityTask(*this, QStringLiteral("stemSeparation"));
}

}  // namespace velmo::gateway
