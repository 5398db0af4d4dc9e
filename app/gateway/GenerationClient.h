#pragma once

// The seam through which the application reaches the generation gateway. GatewayGenerationClient is the
// implementation; tests of the callers put their own behind it.

#include "gateway/GenerationTypes.h"
#include "gateway/RequestFailure.h"
#include "model/MusicContext.h"
#include "model/SessionEnums.h"
#include "platform/CancelToken.h"
#include "platform/Expected.h"

#include <QString>

#include <QCoro/QCoroTask>

class GenerationClient {
public:
    virtual ~GenerationClient() = default;

    // Thread: the GUI thread. Generates one stem from a prompt and downloads it. `prompt` is the track's
    // effective stem prompt; `music` is the session's context with the track's loop bars as its bars.
    // Progress is reported while the gateway queues and runs the request. Cancelling `cancel` aborts the
    // transfer.
    virtual QCoro::Task<Expected<GeneratedAudio, RequestFailure>> generateStem(
        QString prompt, QString genre, MusicContext music, double promptInfluence, GenerationModel model,
        bool rewritePrompt, bool enhancePrompt, ProgressCallback progress = {},
        CancelToken cancel = CancelToken()) const = 0;
};
