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

class AudioLibraryClient {
public:
    virtual ~AudioLibraryClient() = default;

    // Thread: the GUI thread, for all three. Failures arrive as values: the gateway's refusal, or the
    // transport's, time-out's or cancellation's failure as it is.

    // One page of the library, pages counted from 1.
    virtual QCoro::Task<Expected<RemoteAssetPage, RequestFailure>> listAssets(qint64 page, qint64 pageSize,
                                                                              CancelToken cancel) const = 0;
    // An asset's audio bytes and the response's content type.
    virtual QCoro::Task<Expected<RemoteAssetAudio, RequestFailure>> downloadAsset(
        QString assetID, CancelToken cancel) const = 0;
    // Stars or unstars an asset.
    virtual QCoro::Task<Expected<Success, RequestFailure>> setStarred(QString assetID, bool starred,
                                                                      CancelToken cancel) const = 0;
};
