#pragma once

// The three gateway operations the library relies on, and nothing else of the client: a page of the asset
// listing, an asset's audio, and an asset's star. The application's generation client stands behind it (see
// libraryClientFor); tests put scripted answers behind it.

#include "gateway/RemoteAsset.h"
#include "gateway/RequestFailure.h"
#include "platform/CancelToken.h"
#include "platform/Expected.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace velmo::library {

class AudioLibraryClient {
public:
    virtual ~AudioLibraryClient() = default;

    // Thread: the GUI thread, for all three. Failures arrive as values: the gateway's refusal, or the
    // transport's, time-out's or cancellation's failure as it is.

    // One page of the library, pages counted from 1.
    virtual QCoro::Task<platform::Expected<gateway::RemoteAssetPage, gateway::RequestFailure>> listAssets(
        qint64 page, qint64 pageSize, platform::CancelToken cancel) const = 0;
    // An asset's audio bytes and the response's content type.
    virtual QCoro::Task<platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure>> downloadAsset(
        QString assetID, platform::CancelToken cancel) const = 0;
    // Stars or unstars an asset.
    virtual QCoro::Task<platform::Expected<platform::Success, gateway::RequestFailure>> setStarred(
        QString assetID, bool starred, platform::CancelToken cancel) const = 0;
};

}  // namespace velmo::library
