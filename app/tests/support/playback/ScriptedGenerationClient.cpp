/*
 * Plays scripted gateway answers and records the arguments of the calls it receives. The request
 * coroutines take their script when called, wait for the event loop, then return a failure or
 * generated audio, while an in-flight count covers them until their frames end. Candidate streams
 * work the other way round: opening one only records it, and the test later pushes updates through
 * the deliver methods by its index in the recorded list. Both routes write their clips through the
 * same sine writer, so they share one list of files.
 */
#include "support/playback/ScriptedGenerationClient.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTimer>

#include <cmath>
#include <numbers>

#include "platform/WavWriter.h"

namespace velmo::test {
namespace {

// Answers on a later turn of the event loop, as the network would.
QCoro::Task<> nextTurn() {
    // The timer lives in the coroutine frame, so it survives the suspension. Nothing resumes until
    // the event loop runs, which lets a test inspect the state between a call and its answer.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
}

// The producer given to each new stream. It returns without delivering anything, so a stream's
// updates come from the deliver methods.
QCoro::Task<void> openUntilDriven(QPointer<gateway::VariationUpdateStream>, platform::CancelToken) {
    co_return;
}

}  // namespace

// Duplicates each sample into a left/right pair: {a, b} becomes {a, a, b, b}. The URL is returned
// whether or not the writer could be opened.
QUrl writeMonoAsStereoFile(const QString& path, const std::vector<float>& mono, double sampleRate) {
    std::vector<float> interleaved(2 * mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        interleaved[2 * i] = mono[i];
        interleaved[2 * i + 1] = mono[i];
    }
    if (auto file = platform::WavWriter::toFile(
            path, {2, static_cast<int>(sampleRate), platform::WavSampleFormat::float32})) {
        // The length is given in frames, not floats: mono.size() covers 2 * mono.size()
        // interleaved values.
        file->write(interleaved.data(), static_cast<qint64>(mono.size()));
        file->finish();
    }
    return QUrl::fromLocalFile(path);
}

QUrl writeSineFile(const QString& path, double frequency, double seconds, double sampleRate,
                   double amplitude) {
    // Rounding to the nearest frame keeps musical lengths exact: four 4/4 bars at 120 bpm last 8
    // s, which is 352800 frames at 44100 Hz.
    std::vector<float> sine(static_cast<std::size_t>(std::llround(seconds * sampleRate)));
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate));
    return writeMonoAsStereoFile(path, sine, sampleRate);
}

QUrl ScriptedGenerationClient::writeSine(double frequency, double seconds) const {
    const QString path =
        folder_ + "/korvandel-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
    const QUrl url = writeSineFile(path, frequency, seconds);
    // Every clip written here is listed, including candidates that are later deleted, so the list
    // can hold URLs whose file is gone.
    files_.push_back(url);
    return url;
}

QCoro::Task<platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>>
ScriptedGenerationClient::answer(model::MusicContext music, gateway::ProgressCallback progress) const {
    // Held in the coroutine frame, so the count drops on every way out. The harness waits for it
    // to reach zero before it lets go of the client, which the resumed code still uses.
    const InFlight inFlight(*this);
    // Taken before the first suspension, so overlapping calls get their scripts in call order.
    // With an empty queue the default script has neither frequency nor failure, and the answer is
    // a timeout.
    Script script = scripts_.empty() ? Script{} : scripts_.front();
    if (!scripts_.empty()) {
        scripts_.pop_front();
    }
    co_await nextTurn();
    if (progress) {
        progress(gateway::GenerationProgress::queued(1));
        progress(gateway::GenerationProgress::running());
    }
    co_await nextTurn();
    if (!script.frequency) {
        co_return platform::Unexpected(script.failure.value_or(gateway::RequestFailure::timedOut()));
    }
    const QUrl url = writeSine(*script.frequency, music.seconds());
    // The number is the file count after the write, so the first clip is asset-1. Delivered
    // candidates count too: after two of them the next generation is asset-3.
    co_return gateway::GeneratedAudio{url, QStringLiteral("asset-%1").arg(files_.size()),
                                      QStringLiteral("final"), false};
}

QCoro::Task<platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>>
ScriptedGenerationClient::generateStem(QString prompt, QString genre, model::MusicContext music,
                                       double promptInfluence, model::GenerationModel model,
                                       bool rewritePrompt, bool enhancePrompt,
                                       gateway::ProgressCallback progress, platform::CancelToken) const {
    // Recorded before the coroutine starts, so the test sees the request as soon as the call
    // returns. The cancel token is not consulted; a cancelled request still runs through its
    // script.
    requests_.push_back({prompt, genre, music, model, promptInfluence, rewritePrompt, enhancePrompt});
    return answer(music, std::move(progress));
}

QCoro::Task<platform::Expected<QString, gateway::RequestFailure>> ScriptedGenerationClient::uploadReference(
    model::Clip clip, platform::CancelToken) const {
    const InFlight inFlight(*this);
    uploads_.push_back(clip);
    std::optional<gateway::RequestFailure> failure;
    if (!uploadFailures_.empty()) {
        failure = uploadFailures_.front();
        uploadFailures_.pop_front();
    }
    // Fixed before the wait, so overlapping uploads keep distinct numbers. A failing upload uses
    // one up as well: if the first fails, the second gets song-2.
    const QString songID = QStringLiteral("song-%1").arg(uploads_.size());
    co_await nextTurn();
    if (failure) {
        co_return platform::Unexpected(*failure);
    }
    co_return songID;
}

QCoro::Task<platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>>
ScriptedGenerationClient::transform(model::Clip clip, model::GenerationModel model, QString prompt,
                                    QString genre, model::MusicContext music, double transformStrength,
                                    QString conditionStrength, std::optional<qint64> seed, bool rewritePrompt,
                                    gateway::ProgressCallback progress, platform::CancelToken) const {
    // An empty section marks this entry as a transform. Whether a progress callback was given must
    // be noted here, before the callback is moved away below.
    edits_.push_back({clip, std::nullopt, model, prompt, genre, music, transformStrength, conditionStrength,
                      seed, rewritePrompt, static_cast<bool>(progress)});
    return answer(music, std::move(progress));
}

QCoro::Task<platform::Expected<gateway::GeneratedAudio, gateway::RequestFailure>>
ScriptedGenerationClient::editSection(model::Clip clip, model::Trim section, model::GenerationModel model,
                                      QString prompt, QString genre, model::MusicContext music,
                                      double transformStrength, QString conditionStrength,
                                      std::optional<qint64> seed, bool rewritePrompt,
                                      gateway::ProgressCallback progress, platform::CancelToken) const {
    edits_.push_back({clip, section, model, prompt, genre, music, transformStrength, conditionStrength, seed,
                      rewritePrompt, static_cast<bool>(progress)});
    return answer(music, std::move(progress));
}

std::unique_ptr<gateway::VariationUpdateStream> ScriptedGenerationClient::openStream(StreamCall call) const {
    auto stream = std::make_unique<gateway::VariationUpdateStream>(&openUntilDriven);
    // A non-owning QPointer: the caller owns the stream, and the pointer turns null once the
    // stream is destroyed, which the deliver methods check before using it.
    call.stream = stream.get();
    streams_.push_back(std::move(call));
    return stream;
}

std::unique_ptr<gateway::VariationUpdateStream> ScriptedGenerationClient::variations(
    QString songID, QString prompt, QString genre, model::MusicContext music,
    model::GenerationSettings settings) const {
    StreamCall call;
    call.songID = songID;
    call.prompt = prompt;
    call.genre = genre;
    call.music = music;
    call.settings = settings;
    return openStream(std::move(call));
}

std::unique_ptr<gateway::VariationUpdateStream> ScriptedGenerationClient::sectionEditVariants(
    model::Clip clip, model::GenerationModel model, QString prompt, QString genre, model::Trim section,
    model::MusicContext music, double transformStrength, model::GenerationSettings settings,
    QString conditionStrength, qint64 count) const {
    StreamCall call;
    // Tells this run apart from a variations run, which leaves the flag false and the clip and
    // section empty.
    call.sectionVariants = true;
    call.clip = clip;
    call.model = model;
    call.prompt = prompt;
    call.genre = genre;
    call.section = section;
    call.music = music;
    call.transformStrength = transformStrength;
    call.settings = settings;
    call.conditionStrength = conditionStrength;
    call.count = count;
    return openStream(std::move(call));
}

void ScriptedGenerationClient::deliverProgress(std::size_t call, qint64 index,
                                               gateway::GenerationProgress progress) {
    // An index that was never opened throws std::out_of_range, while a stream already destroyed is
    // skipped silently.
    if (const auto& stream = streams_.at(call).stream) {
        stream->deliver(gateway::VariationUpdate::progressOf(index, progress));
    }
}

void ScriptedGenerationClient::deliverFailure(std::size_t call, qint64 index,
                                              gateway::GenerationError error) {
    if (const auto& stream = streams_.at(call).stream) {
        stream->deliver(gateway::VariationUpdate::failedWith(index, std::move(error)));
    }
}

QUrl ScriptedGenerationClient::deliverSine(std::size_t call, qint64 index, double frequency) {
    const StreamCall& run = streams_.at(call);
    const QUrl url = writeSine(frequency, run.music.seconds());
    // Each candidate is an asset of the gateway's, as a generation is.
    const gateway::GeneratedAudio audio{url, QStringLiteral("candidate-%1-%2").arg(call).arg(index),
                                        QStringLiteral("final"), false};
    // The file is removed if the stream is gone or refuses the update. Once accepted, it is left
    // for the receiver.
    if (run.stream == nullptr || !run.stream->deliver(gateway::VariationUpdate::finishedWith(index, audio))) {
        QFile::remove(url.toLocalFile());
    }
    return url;
}

void ScriptedGenerationClient::finishStream(std::size_t call) {
    if (const auto& stream = streams_.at(call).stream) {
        stream->finish();
    }
}

QCoro::Task<platform::Expected<gateway::RemoteAssetAudio, gateway::RequestFailure>>
ScriptedGenerationClient::separateStem(QString assetID, model::StemPart stem, double start, double end,
                                       platform::CancelToken) const {
    const InFlight inFlight(*this);
    stemCalls_.push_back({assetID, stem, start, end});
    StemScript script = stemScripts_.empty() ? StemScript{} : stemScripts_.front();
    if (!stemScripts_.empty()) {
        stemScripts_.pop_front();
    }
    co_await nextTurn();
    // Counted after the wait and before the outcome is chosen, so failures count as answers too.
    ++stemAnswersGiven_;
    if (!script.frequency) {
        co_return platform::Unexpected(script.failure.value_or(gateway::RequestFailure::timedOut()));
    }
    // The bytes travel in memory; the scratch file lies outside the private folder and goes at once.
    const QString scratch =
        QDir::tempPath() + "/scratch-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav";
    // The length comes from the script, not from the requested start and end, which are only
    // recorded.
    writeSineFile(scratch, *script.frequency, script.seconds);
    QFile file(scratch);
    file.open(QIODevice::ReadOnly);
    gateway::RemoteAssetAudio audio{file.readAll(), QStringLiteral("audio/mpeg")};
    // Closed before removal, because some platforms refuse to delete an open file.
    file.close();
    QFile::remove(scratch);
    co_return audio;
}

QCoro::Task<platform::Expected<platform::Success, gateway::RequestFailure>>
ScriptedGenerationClient::setStarred(QString assetID, bool starred, platform::CancelToken) const {
    const InFlight inFlight(*this);
    starCalls_.push_back({assetID, starred});
    // Read before the pop below. Without a scripted answer the update succeeds.
    const bool succeeds = starAnswers_.empty() || starAnswers_.front();
    if (!starAnswers_.empty()) {
        starAnswers_.pop_front();
    }
    co_await nextTurn();
    ++starAnswersGiven_;
    if (!succeeds) {
        co_return platform::Unexpected(gateway::RequestFailure(
            gateway::GenerationError::upstream(QStringLiteral("star refused"), false)));
    }
    co_return platform::Success{};
}

QCoro::Task<bool> ScriptedGenerationClient::supportsSectionEdit() const {
    const InFlight inFlight(*this);
    // Logging on both sides of the wait shows how questions and answers interleave. The capability
    // itself is read after the wait, so a change made in between decides the answer.
    capabilityLog_.push_back(QStringLiteral("ask sectionEdit"));
    co_await nextTurn();
    capabilityLog_.push_back(QStringLiteral("answer sectionEdit"));
    co_return sectionEdit_;
}

QCoro::Task<bool> ScriptedGenerationClient::supportsStemSeparation() const {
    const InFlight inFlight(*this);
    capabilityLog_.push_back(QStringLiteral("ask stemSeparation"));
    co_await nextTurn();
    capabilityLog_.push_back(QStringLiteral("answer stemSeparation"));
    co_return stemSeparation_;
}

}  // namespace velmo::test
