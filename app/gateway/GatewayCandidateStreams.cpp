/*
 * Builds the candidate streams and runs the work behind them. The two client methods at the end
 * capture their arguments in a function that starts a coroutine with the stream and a cancel
 * token. That coroutine prepares the requests where needed, then runCandidateGroup runs one
 * runCandidateRequest for each and finishes the stream after the last. Failures become updates of
 * their slot instead of leaving the coroutine as a result. The stream is held by QPointer, which
 * turns null when the stream is destroyed, so it is tested again after each wait.
 */
#include "gateway/GatewayCandidateStreams.h"

#include "gateway/GatewayEditRequests.h"

#include <QFile>

#include <vector>

namespace velmo::gateway {

GenerationError normalizeCandidateError(const RequestFailure& failure) {
    // Tested first, so an error that is already a GenerationError keeps its own kind and its
    // retryable mark instead of being wrapped as `upstream`.
    if (const auto& error = failure.generationError()) {
        return *error;
    }
    if (failure.kind() == RequestFailure::Kind::cancelled) {
        return GenerationError::cancelled();
    }
    // A time-out included: it stays a failure to retry, never a cancellation.
    return GenerationError::upstream(failure.description(), true);
}

// The parameters are taken by value because the coroutine outlives the call that starts it: its
// frame keeps its own copies across each wait, where a reference could dangle.
QCoro::Task<void> runCandidateRequest(QPointer<VariationUpdateStream> stream, qint64 index,
                                      GatewayGenerationClient client,
                                      GatewayGenerationClient::EditRequest request,
                                      platform::CancelToken cancel) {
    // Captures the guarded pointer, so progress that arrives after the stream was destroyed is
    // dropped.
    const ProgressCallback progress = [stream, index](const GenerationProgress& value) {
        if (stream) {
            stream->deliver(VariationUpdate::progressOf(index, value));
        }
    };
    auto result = co_await streamGeneration(client, request, progress, cancel);
    if (result) {
        // Copied before the result is handed on, so the path is still at hand if the stream does
        // not take the update.
        const QUrl file = result->url;
        // The asset travels with the file: a kept candidate is a clip of the gateway's like any generation.
        if (!stream || !stream->deliver(VariationUpdate::finishedWith(index, *result))) {
            // Nobody will own this file.
            QFile::remove(file.toLocalFile());
        }
        co_return;
    }
    if (stream) {
        stream->deliver(VariationUpdate::failedWith(index, normalizeCandidateError(result.error())));
    }
}

QCoro::Task<void> runCandidateGroup(QPointer<VariationUpdateStream> stream, GatewayGenerationClient client,
                                    QList<GatewayGenerationClient::EditRequest> requests,
                                    platform::CancelToken cancel) {
    // Tested before any child exists: starting one would already send its request, with nobody to
    // receive the outcome.
    if (!stream || !stream->isOpen()) {
        co_return;
    }
    // Each child starts at once and runs until its first wait, so all requests are in flight together.
    std::vector<QCoro::Task<void>> children;
    children.reserve(static_cast<std::size_t>(requests.size()));
    for (qsizetype index = 0; index < requests.size(); ++index) {
        children.push_back(runCandidateRequest(stream, index, client, requests[index], cancel));
    }
    // Waiting in slot order holds nothing back: if slot 2 ends before slot 0, its update has
    // already been delivered. The loop only makes sure that finish() comes after every slot's last
    // update.
    for (QCoro::Task<void>& child : children) {
        co_await child;
    }
    if (stream) {
        stream->finish();
    }
}

namespace {

QCoro::Task<void> sectionEditVariantsTask(QPointer<VariationUpdateStream> stream,
                                          GatewayGenerationClient client, model::Clip clip,
                                          model::GenerationModel model, QString prompt, QString genre,
                                          QJsonObject sectionRange, model::MusicContext music,
                                          double transformStrength, model::GenerationSettings settings,
                                          QString conditionStrength, qint64 count,
                                          platform::CancelToken cancel) {
    // A negative count becomes 0; no slot then gets a request or a failure, and the stream is
    // finished without an update.
    const qint64 slotCount = std::max<qint64>(count, 0);
    QList<GatewayGenerationClient::EditRequest> requests;
    std::optional<RequestFailure> preparationFailure;
    if (model == model::GenerationModel::stableAudio3) {
        // One rendering serves every candidate.
        std::optional<QByteArray> sourceWAV;
        // A clip that already has a server asset is not rendered; `sourceWAV` stays empty and the
        // requests are built from the clip alone.
        if (!clip.serverAssetID) {
            auto wav = co_await renderLoopWAV(clip);
            if (wav) {
                sourceWAV = std::move(wav).value();
            } else {
                preparationFailure = wav.error();
            }
        }
        // A failed rendering skips the loop, so no request is built without its source.
        for (qint64 index = 0; !preparationFailure && index < slotCount; ++index) {
            requests.append(transformRequest(index, clip, prompt, genre, music, transformStrength,
                                             settings.rewritePrompt, sectionRange, settings.seed, sourceWAV));
        }
    } else {
        // One upload serves all slots: the requests differ by index but name the same song. It has
        // to end before the first of them can be built.
        auto songID = co_await client.uploadReference(clip, cancel);
        if (songID) {
            for (qint64 index = 0; index < slotCount; ++index) {
                requests.append(sectionEditRequest(index, songID.value(), prompt, genre, music,
                                                   conditionStrength, sectionRange, settings.seed));
            }
        } else {
            preparationFailure = songID.error();
        }
    }
    // Rendering or uploading may have taken a while; if the stream went meanwhile, no generation
    // request is sent.
    if (!stream) {
        co_return;
    }
    // The preparation is shared, so its failure is every slot's failure: with a count of 3, slots
    // 0, 1 and 2 each receive the same error, and then the stream is finished.
    if (preparationFailure) {
        const GenerationError error = normalizeCandidateError(*preparationFailure);
        // The pointer is tested on every turn because a receiver of the update may destroy the
        // stream.
        for (qint64 index = 0; index < slotCount && stream; ++index) {
            stream->deliver(VariationUpdate::failedWith(index, error));
        }
        if (stream) {
            stream->finish();
        }
        co_return;
    }
    co_await runCandidateGroup(stream, client, requests, cancel);
}

}  // namespace

std::unique_ptr<VariationUpdateStream> GatewayGenerationClient::variations(
    QString songID, QString prompt, QString genre, model::MusicContext music,
    model::GenerationSettings settings) const {
    QList<EditRequest> requests;
    for (int index = 0; index < 4; ++index) {
        // The four share one seed: the gateway varies them by itself.
        requests.append(
            variationRequest(songID, prompt, genre, music, settings.variationAmount, settings.seed));
    }
    // A copy, so the work does not depend on this client object still existing when it runs.
    const GatewayGenerationClient client = *this;
    // The function is no coroutine itself; it passes its captures by value to one, so the running
    // work does not refer back to the closure.
    return std::make_unique<VariationUpdateStream>(
        [client, requests](QPointer<VariationUpdateStream> stream, platform::CancelToken cancel) {
            return runCandidateGroup(std::move(stream), client, requests, std::move(cancel));
        });
}

std::unique_ptr<VariationUpdateStream> GatewayGenerationClient::sectionEditVariants(
    model::Clip clip, model::GenerationModel model, QString prompt, QString genre, model::Trim section,
    model::MusicContext music, double transformStrength, model::GenerationSettings settings,
    QString conditionStrength, qint64 count) const {
    // Worked out here, before any waiting, so both kinds of request carry the same range.
    const QJsonObject sectionRange = sectionRangePayload(clip, section.start, section.end);
    const GatewayGenerationClient client = *this;
    return std::make_unique<VariationUpdateStream>(
        [client, clip, model, prompt, genre, sectionRange, music, transformStrength, settings,
         conditionStrength, count](QPointer<VariationUpdateStream> stream, platform::CancelToken cancel) {
            return sectionEditVariantsTask(std::move(stream), client, clip, model, prompt, genre,
                                           sectionRange, music, transformStrength, settings,
                                           conditionStrength, count, std::move(cancel));
        });
}

}  // namespace velmo::gateway
