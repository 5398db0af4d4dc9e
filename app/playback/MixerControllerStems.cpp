// Stem separation and stem audition: a clip the gateway holds is split one stem at a time; each stem that
// arrives is written to a file of its own and handed to the stem chooser, which has it heard in place of the
// loop through a queued swap until one is kept or the original put back. What needs the session, the gateway
// or the files is done here; the chooser's own rules are in StemChooser.

#include <QSaveFile>
#include <QUuid>

#include "platform/PrivateTemporaryFolder.h"
#include "playback/MixerController.h"

namespace velmo::playback {

namespace {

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
    stemChooser_.open(track, clip);
}

void MixerController::startStemSeparation(model::StemPart stem) {
    const auto& current = stemChooser_.state().choosingState();
    if (!current) {
        return;
    }
    const std::optional<model::Clip> clip = session_.trackState(current->track).clip;
    if (!clip || !clip->serverAssetID) {
        return;
    }
    const double length = clip->context.seconds();
    stemChooser_.setSlotPhase(stem, model::StemSlotPhase::separating());
    runStemSeparation(QPointer<MixerController>(this), client_, *clip->serverAssetID, stem,
                      clip->trim.start * length, clip->trim.end * length, *clip, stemChooser_.epoch());
}

void MixerController::completeStemSeparation(
    model::StemPart stem, qint64 epoch, const model::Clip& source,
    const platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure>& result) {
    // A result for an earlier chooser, or for none, is dropped before a file is made of it.
    if (!stemChooser_.accepts(epoch)) {
        return;
    }
    if (!result) {
        stemChooser_.setSlotPhase(stem, model::StemSlotPhase::failed(result.error().description()));
        return;
    }
    const auto file = writeStemFile(result->data);
    if (!file) {
        stemChooser_.setSlotPhase(stem, model::StemSlotPhase::failed(file.error()));
        return;
    }
    temporaryURLs_.insert(file.value());
    // The stem covers the loop region that was separated: like an edit of that region it lasts the region's
    // whole bars and plays all of itself.
    model::MusicContext context = source.context;
    context.bars = std::max<qint64>(trimmedBars(source), 1);
    model::Clip separated = model::Clip::make(file.value(), source.sourceBPM, context);
    separated.separatedStem = stem;
    stemChooser_.arrive(stem, separated);
}

void MixerController::auditionStem(model::StemPart stem) {
    stemChooser_.audition(stem);
}

void MixerController::keepStem() {
    stemChooser_.keep([this](const model::Clip& kept, model::TrackID track) { keepChoice(kept, track); });
}

void MixerController::cancelStemAudition() {
    stemChooser_.close();
}

}  // namespace velmo::playback
