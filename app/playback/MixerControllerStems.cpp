// Stem separation and stem audition: a clip the gateway holds is split one stem at a time; each stem that
// arrives is heard in place of the loop through a queued swap, and one is kept or the original put back.

#include <QSaveFile>
#include <QUuid>

#include "platform/PrivateTemporaryFolder.h"
#include "playback/MixerController.h"

namespace velmo::playback {

namespace {

std::optional<model::Clip> readyStem(const model::StemSeparationState::Choosing& state,
                                     model::StemPart stem) {
    for (const model::StemSlot& slot : state.stemSlots) {
        if (slot.stem == stem) {
            return slot.phase.kind() == model::StemSlotPhase::Case::ready ? slot.phase.clip() : std::nullopt;
        }
    }
    return std::nullopt;
}

// The stem's bytes, whatever their content type, as "korvandel-stem-<UUID>.wav" in the private temporary
// folder, written atomically; the error is the text for the slot.
platform::Expected<QUrl, QString> writeStemFile(const QByteArray& data) {
    const auto folder = platform::privateTemporaryFolder();
    if (!folder) {
        return platform::Unexpected(folder.error());
    }
    const QString path = folder.value() + QStringLiteral("/korvandel-stem-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        return platform::Unexpected(file.errorString());
    }
    return QUrl::fromLocalFile(path);
}

QCoro::Task<> runStemSeparation(QPointer<MixerController> controller,
                                std::shared_ptr<gateway::GenerationClient> client, QString assetID,
                                model::StemPart stem, double start, double end, model::Clip source,
                                qint64 epoch) {
    auto result = co_await client->separateStem(assetID, stem, start, end);
    if (controller == nullptr) {
        co_return;
    }
    controller->completeStemSeparation(stem, epoch, source, result);
}

}  // namespace

void MixerController::setStemSeparation(model::StemSeparationState separation) {
    stemSeparation_ = std::move(separation);
    emit stemSeparationChanged(stemSeparation_);
}

void MixerController::setStemSlotPhase(model::StemPart stem, model::StemSlotPhase phase) {
    auto& current = stemSeparation_.choosingState();
    if (!current) {
        return;
    }
    model::StemSeparationState::Choosing next = *current;
    for (model::StemSlot& slot : next.stemSlots) {
        if (slot.stem == stem) {
            slot.phase = std::move(phase);
            setStemSeparation(model::StemSeparationState::choosing(std::move(next)));
            return;
        }
    }
}

void MixerController::openStemSeparation(model::TrackID track) {
    const auto entry = session_.tracks.find(track);
    if (entry == session_.tracks.end() || !entry->clip || !entry->clip->serverAssetID) {
        return;
    }
    // Stems queue swaps on the track: not while a new clip waits there or candidates are auditioned on it.
    const auto& audition = session_.audition.choosingState();
    if (isBusy(track) || (audition && audition->track == track)) {
        return;
    }
    const model::Clip clip = *entry->clip;
    // A chooser still open puts its own track's original back before it is replaced.
    cancelStemAudition();
    ++stemEpoch_;
    stemSwap_.forget();
    setStemSeparation(model::StemSeparationState::begin(track, clip));
}

void MixerController::startStemSeparation(model::StemPart stem) {
    const auto& current = stemSeparation_.choosingState();
    if (!current) {
        return;
    }
    const std::optional<model::Clip> clip = session_.trackState(current->track).clip;
    if (!clip || !clip->serverAssetID) {
        return;
    }
    const double length = clip->context.seconds();
    setStemSlotPhase(stem, model::StemSlotPhase::separating());
    runStemSeparation(QPointer<MixerController>(this), client_, *clip->serverAssetID, stem,
                      clip->trim.start * length, clip->trim.end * length, *clip, stemEpoch_);
}

void MixerController::completeStemSeparation(
    model::StemPart stem, qint64 epoch, const model::Clip& source,
    const platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure>& result) {
    // A result for an earlier chooser, or for none, is dropped before a file is made of it.
    if (epoch != stemEpoch_ || !stemSeparation_.isChoosing()) {
        return;
    }
    if (!result) {
        setStemSlotPhase(stem, model::StemSlotPhase::failed(result.error().description()));
        return;
    }
    const auto file = writeStemFile(result->data);
    if (!file) {
        setStemSlotPhase(stem, model::StemSlotPhase::failed(file.error()));
        return;
    }
    temporaryURLs_.insert(file.value());
    // The stem covers the loop region that was separated: like an edit of that region it lasts the region's
    // whole bars and plays all of itself.
    model::MusicContext context = source.context;
    context.bars = std::max<qint64>(trimmedBars(source), 1);
    const model::Clip stemClip = model::Clip::make(file.value(), source.sourceBPM, context);
    const auto& before = stemSeparation_.choosingState();
    const bool replacesHeardStem = before->active == stem || before->queued == stem;
    setStemSlotPhase(stem, model::StemSlotPhase::ready(stemClip));
    if (replacesHeardStem) {
        // A newer take of the stem that plays (or waits): it goes into the engine as well.
        queueStem(stem, stemClip);
    } else {
        auditionStem(stem);
    }
}

void MixerController::auditionStem(model::StemPart stem) {
    pollStemSwap();
    const auto& current = stemSeparation_.choosingState();
    if (!current) {
        return;
    }
    const std::optional<model::Clip> clip = readyStem(*current, stem);
    if (!clip) {
        return;
    }
    if (current->active == stem) {
        if (current->queued) {
            // Another stem waiting would replace the one chosen again.
            model::StemSeparationState::Choosing next = *current;
            stemSwap_.withdraw(next.track);
            next.queued.reset();
            stemSwap_.forget();
            setStemSeparation(model::StemSeparationState::choosing(std::move(next)));
        }
        return;
    }
    queueStem(stem, *clip);
}

void MixerController::queueStem(model::StemPart stem, const model::Clip& clip) {
    const auto& current = stemSeparation_.choosingState();
    if (!current) {
        return;
    }
    model::StemSeparationState::Choosing next = *current;
    if (next.queued && next.queued != stem) {
        stemSwap_.withdraw(next.track);
        next.queued.reset();
        stemSwap_.forget();
    }
    switch (stemSwap_.queue(clip, next.track)) {
        case SwapOutcome::queued:
            next.queued = stem;
            break;
        case SwapOutcome::loaded:
            next.active = stem;
            next.queued.reset();
            break;
        case SwapOutcome::failed:
            next.queued.reset();
            break;
    }
    setStemSeparation(model::StemSeparationState::choosing(std::move(next)));
}

void MixerController::pollStemSwap() {
    const auto& current = stemSeparation_.choosingState();
    if (!current) {
        return;
    }
    if (auto next = stemSwap_.afterLanding(*current)) {
        setStemSeparation(model::StemSeparationState::choosing(std::move(*next)));
    }
}

void MixerController::keepStem() {
    pollStemSwap();
    const auto& current = stemSeparation_.choosingState();
    if (!current) {
        return;
    }
    const std::optional<model::StemPart> stem = current->active ? current->active : current->queued;
    const std::optional<model::Clip> clip = stem ? readyStem(*current, *stem) : std::nullopt;
    if (!clip) {
        cancelStemAudition();
        return;
    }
    const model::TrackID track = current->track;
    if (current->queued && current->queued != stem) {
        // The kept stem plays; another one waiting would take its place after the choice.
        stemSwap_.withdraw(track);
    }
    keepChoice(*clip, track);
    stemSwap_.forget();
    setStemSeparation(model::StemSeparationState::inactive());
}

void MixerController::cancelStemAudition() {
    if (!stemSeparation_.isChoosing()) {
        return;
    }
    pollStemSwap();
    const model::StemSeparationState::Choosing state = *stemSeparation_.choosingState();
    stemSwap_.close(state.original, state.track, state.active.has_value(), state.queued.has_value());
    setStemSeparation(model::StemSeparationState::inactive());
}

}  // namespace velmo::playback
