#pragma once

// The seam through which the application reaches the generation gateway. GatewayGenerationClient is the
// implementation; tests of the callers put their own behind it.

#include "gateway/GenerationTypes.h"
#include "gateway/RemoteAsset.h"
#include "gateway/RequestFailure.h"
#include "gateway/VariationUpdateStream.h"
#include "model/Clip.h"
#include "model/GenerationSettings.h"
#include "model/MusicContext.h"
#include "model/SessionEnums.h"
#include "model/Trim.h"
#include "platform/CancelToken.h"
#include "platform/Expected.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmo::gateway {

class GenerationClient {
public:
    virtual ~GenerationClient() = default;

    // Thread: the GUI thread. Generates one stem from a prompt and downloads it. `prompt` is the track's
    // effective stem prompt; `music` is the session's context with the track's loop bars as its bars.
    // Progress is reported while the gateway queues and runs the request. Cancelling `cancel` aborts the
    // transfer.
    virtual QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> generateStem(
        QString prompt, QString genre, model::MusicContext music, double promptInfluence,
        model::GenerationModel model, bool rewritePrompt, bool enhancePrompt, ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) const = 0;

    // The operations below have a default that fails (or answers false, or fails every slot of a stream), so
    // a stand-in client for tests implements only what it is asked for; GatewayGenerationClient implements
    // all.
    static GenerationError unsupportedOperationError();

    // Edits take the edit's music context from the caller: the loop region's bars, the clip's beats per bar,
    // its source tempo, and a key and scale. `prompt` is the track's effective stem prompt. "stable-audio-3"
    // uses `transformStrength`; "elevenlabs" uses `conditionStrength` ("high", "medium" or "low").

    // Thread: the GUI thread. Renders the clip's loop region and uploads it as "reference.wav"; returns the
    // gateway's song id. Fails with the renderer's error before anything is sent, or like any request.
    virtual QCoro::Task<platform::Expected<QString, RequestFailure>> uploadReference(
        model::Clip clip, platform::CancelToken cancel = platform::CancelToken()) const;

    // Thread: the GUI thread. A new version of the clip's loop region, as one result.
    virtual QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> transform(
        model::Clip clip, model::GenerationModel model, QString prompt, QString genre,
        model::MusicContext music, double transformStrength, QString conditionStrength,
        std::optional<qint64> seed, bool rewritePrompt, ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) const;

    // Thread: the GUI thread. The loop region regenerated around `section` (fractions of the clip), as one
    // result: "stable-audio-3" masks the section, "elevenlabs" regenerates the loop guided by it.
    virtual QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> editSection(
        model::Clip clip, model::Trim section, model::GenerationModel model, QString prompt, QString genre,
        model::MusicContext music, double transformStrength, QString conditionStrength,
        std::optional<qint64> seed, bool rewritePrompt, ProgressCallback progress = {},
        platform::CancelToken cancel = platform::CancelToken()) const;

    // Thread: the GUI thread. Four whole-loop variations of an uploaded reference song, as slots 0–3 of one
    // stream; the settings' seed and variation amount are used. Returned unstarted: connect, then start().
    virtual std::unique_ptr<VariationUpdateStream> variations(QString songID, QString prompt, QString genre,
                                                              model::MusicContext music,
                                                              model::GenerationSettings settings) const;

    // Thread: the GUI thread. `count` section-edit candidates as slots 0 … count − 1 of one stream. The
    // source is prepared first (a reference upload for "elevenlabs", the loop WAV for a "stable-audio-3" clip
    // without an asset id); when that fails, every slot finishes with the same error. The settings' seed
    // (candidate i sends (seed + i) mod 2^31) and rewrite flag are used. Returned unstarted: connect, then
    // start().
    virtual std::unique_ptr<VariationUpdateStream> sectionEditVariants(
        model::Clip clip, model::GenerationModel model, QString prompt, QString genre, model::Trim section,
        model::MusicContext music, double transformStrength, model::GenerationSettings settings,
        QString conditionStrength, qint64 count) const;

    // Thread: the GUI thread. One stem of an asset's range (`start` and `end` in seconds of the asset's
    // audio).
    virtual QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> separateStem(
        QString assetID, model::StemPart stem, double start, double end,
        platform::CancelToken cancel = platform::CancelToken()) const;

    // Thread: the GUI thread. Whether the gateway offers section edits, or stem separation, with
    // "stable-audio-3". Asked without credentials; false on any failure.
    virtual QCoro::Task<bool> supportsSectionEdit() const;
    virtual QCoro::Task<bool> supportsStemSeparation() const;

    // Thread: the GUI thread. The account's credit balance.
    virtual QCoro::Task<platform::Expected<qint64, RequestFailure>> fetchCreditBalance(
        platform::CancelToken cancel = platform::CancelToken()) const;

    // Thread: the GUI thread. One page of the library (pages count from 1); assets the gateway describes
    // incompletely are left out.
    virtual QCoro::Task<platform::Expected<RemoteAssetPage, RequestFailure>> listAssets(
        qint64 page, qint64 pageSize, platform::CancelToken cancel = platform::CancelToken()) const;

    // Thread: the GUI thread. An asset's audio bytes and content type.
    virtual QCoro::Task<platform::Expected<RemoteAssetAudio, RequestFailure>> downloadAsset(
        QString assetID, platform::CancelToken cancel = platform::CancelToken()) const;

    // Thread: the GUI thread. Stars or unstars an asset.
    virtual QCoro::Task<platform::Expected<platform::Success, RequestFailure>> setStarred(
        QString assetID, bool starred, platform::CancelToken cancel = platform::CancelToken()) const;
};

}  // namespace velmo::gateway
