/*
 * Turns edits of existing audio into gateway requests and runs the coroutines that send them. The
 * builder functions only compute JSON or multipart data from a clip and a music context; the tasks
 * at the end add rendering, upload and streaming. With stableAudio3 a transform or section edit is
 * one streamed request, preceded by a render of the loop only when the clip has no asset id. With
 * another model the loop is rendered and uploaded first, and the song id from that reply goes into
 * the streamed request. Each step returns a RequestFailure on error, which ends the chain before
 * the next step starts.
 */
#include "gateway/GatewayEditRequests.h"

#include "gateway/GatewayWholeResponse.h"
#include "platform/BackgroundWork.h"
#include "platform/JsonReaders.h"
#include "platform/LoopRegionRenderer.h"

#include <QUuid>

#include <charconv>
#include <cmath>
#include <memory>

namespace velmo::gateway {

namespace {

// The shift is done on a qint64 because 2^31 does not fit a signed 32-bit int.
constexpr qint64 kSeedModulus = qint64(1) << 31;

// QUuid prints lower-case hex digits, hence the conversion. A fresh value per upload keeps the
// multipart boundary from matching bytes inside the body.
QString upperCaseUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The number of beats of a context as a 64-bit integer product, as the gateway computes it.
double beatCount(qint64 bars, qint64 beatsPerBar) {
    qint64 beats = 0;
    // The builtin reports overflow instead of wrapping, so a product beyond 64 bits falls back to
    // an approximate floating-point one rather than a wrong, possibly negative count. Ordinary
    // input stays exact: 8 bars of 4 beats give 32.
    if (__builtin_mul_overflow(bars, beatsPerBar, &beats)) {
        return static_cast<double>(bars) * static_cast<double>(beatsPerBar);
    }
    return static_cast<double>(beats);
}

// The callers in this file pass seconds, but the zero point differs: "trim" counts from the start
// of the whole clip, "maskRange" and "selectedRange" from the start of the loop.
QJsonObject range(double start, double end) {
    return QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

// These strings are the wire format. The switch has no default, so compilers that check enum
// switches can flag a newly added mode; the return after it covers values outside the enum with a
// null string.
QString modeText(MusicEditMode mode) {
    switch (mode) {
        case MusicEditMode::variation:
            return QStringLiteral("variation");
        case MusicEditMode::transform:
            return QStringLiteral("transform");
        case MusicEditMode::inpaint:
            return QStringLiteral("inpaint");
    }
    return {};
}

// The payload's "duration" comes from the same formula as editLoopDuration, so it equals the end
// of "selectedRange" in a music-edit request. Change the two together.
QJsonObject editMusicContext(const model::MusicContext& music) {
    return musicContextPayload(music.key, music.scale, music.bars, music.beatsPerBar, music.bpm);
}

}  // namespace

// Uses the clip's own context, not the one an edit is made with. 4 bars of 4 beats at 120 bpm are
// 16 beats of 0.5 seconds, so 8 seconds. The bpm is a divisor and must not be zero.
double clipDuration(const model::Clip& clip) {
    return beatCount(clip.context.bars, clip.context.beatsPerBar) * (60.0 / clip.context.bpm);
}

// Same formula on the edit's context, which normally covers the loop only: 2 bars of 4 beats at
// 120 bpm last 4 seconds even when the clip lasts 8.
double editLoopDuration(const model::MusicContext& music) {
    return beatCount(music.bars, music.beatsPerBar) * (60.0 / music.bpm);
}

// Without a seed the result stays empty, so the request builders leave out the "seed" key. The
// addition is done unsigned because signed overflow is undefined in C++.
std::optional<qint64> candidateSeed(std::optional<qint64> seed, qint64 index) {
    if (!seed) {
        return std::nullopt;
    }
    // Two's complement wrap-around, then C++'s remainder, which like the gateway's keeps the dividend's sign.
    const auto sum = static_cast<qint64>(static_cast<quint64>(*seed) + static_cast<quint64>(index));
    // Seed 5 with index 2 gives 7, seed 2147483647 with index 1 wraps to 0, and seed -5 with index
    // 2 stays negative at -3.
    return sum % kSeedModulus;
}

QString shortestDecimalText(double value) {
    char text[64] = {};
    const auto [end, error] = std::to_chars(text, text + sizeof(text), value);
    // 17 significant digits are enough to restore any float64, so the fallback keeps the value
    // even though its text may be longer than needed.
    if (error != std::errc()) {
        return QString::number(value, 'g', 17);
    }
    // to_chars writes no terminating zero; the length comes from the end pointer it returns.
    QString result = QString::fromLatin1(text, end - text);
    // Whole numbers come out bare, so 8 becomes "8.0". Text with an exponent already reads as a
    // floating-point number and stays as it is, as do infinities and NaN, which have no decimal
    // form.
    if (std::isfinite(value) && !result.contains(QLatin1Char('.')) && !result.contains(QLatin1Char('e'))) {
        result += QStringLiteral(".0");
    }
    return result;
}

// Name and value are written verbatim, so neither may contain quotes in the name or a boundary
// line in the value. The callers here pass literal names, a UUID and decimal numbers. The closing
// CR LF puts the next boundary on a line of its own.
void appendMultipartField(const QString& name, const QString& value, QByteArray& body,
                          const QString& boundary) {
    body += (QStringLiteral("--") + boundary + QStringLiteral("\r\nContent-Disposition: form-data; name=\"") +
             name + QStringLiteral("\"\r\n\r\n") + value + QStringLiteral("\r\n"))
                .toUtf8();
}

// With a clip of 8 seconds, a trim from 0.25 to 0.75 and a section from 0.5 to 0.625, the result
// is 2.0 to 3.0. Multiplying without subtracting the trim start would give 4.0 to 5.0, which are
// positions in the whole clip.
QJsonObject sectionRangePayload(const model::Clip& clip, double start, double end) {
    const double duration = clipDuration(clip);
    return range((start - clip.trim.start) * duration, (end - clip.trim.start) * duration);
}

// The trim fields are seconds of the whole clip, although the audio part is expected to hold just
// the loop region, as renderLoopWAV produces it. The boundary in the header must be the very
// string used between the parts.
HttpRequest referenceUploadHttpRequest(const QUrl& baseURL, const model::Clip& clip, const QByteArray& wav,
                                       const QString& boundary) {
    const double duration = clipDuration(clip);
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = gatewayURL(baseURL, QStringLiteral("api/generation/reference"));
    request.headers.append({QByteArrayLiteral("Content-Type"),
                            QByteArrayLiteral("multipart/form-data; boundary=") + boundary.toUtf8()});
    QByteArray& body = request.body;
    // The extra 1024 bytes leave room for the text around the audio, so that appending a large WAV
    // does not force a second allocation and copy.
    body.reserve(wav.size() + 1024);
    appendMultipartField(QStringLiteral("clipId"), clip.id.toString(QUuid::WithoutBraces).toUpper(), body,
                         boundary);
    appendMultipartField(QStringLiteral("trimStart"), shortestDecimalText(clip.trim.start * duration), body,
                         boundary);
    appendMultipartField(QStringLiteral("trimEnd"), shortestDecimalText(clip.trim.end * duration), body,
                         boundary);
    body +=
        (QStringLiteral("--") + boundary +
         QStringLiteral("\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"reference.wav\"\r\n"
                        "Content-Type: audio/wav\r\n\r\n"))
            .toUtf8();
    // Appended as raw bytes; passing the audio through a QString like the text parts would corrupt
    // it.
    body += wav;
    // The leading CR LF belongs to the delimiter and not to the audio. The two dashes after the
    // boundary mark the end of the whole body.
    body += (QStringLiteral("\r\n--") + boundary + QStringLiteral("--\r\n")).toUtf8();
    return request;
}

// `sourceWAV` stays unset, which makes streamGenerationHttpRequest send this as plain JSON instead
// of multipart.
GatewayGenerationClient::EditRequest musicEditRequest(MusicEditMode mode, const QString& songID,
                                                      const QString& prompt, const QString& genre,
                                                      const model::MusicContext& music,
                                                      const QString& conditionStrength,
                                                      const std::optional<QJsonObject>& maskRange,
                                                      std::optional<qint64> seed) {
    GatewayGenerationClient::EditRequest request;
    request.path = QStringLiteral("api/generation/music-edit");
    request.body = QJsonObject{
        {QStringLiteral("mode"), modeText(mode)},
        {QStringLiteral("songId"), songID},
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("genre"), genre},
        {QStringLiteral("musicContext"), editMusicContext(music)},
        {QStringLiteral("conditionStrength"), conditionStrength},
        {QStringLiteral("selectedRange"), range(0.0, editLoopDuration(music))},
    };
    // A missing mask or seed leaves its key out entirely instead of sending a JSON null.
    if (maskRange) {
        request.body.insert(QStringLiteral("maskRange"), *maskRange);
    }
    if (seed) {
        request.body.insert(QStringLiteral("seed"), *seed);
    }
    return request;
}

GatewayGenerationClient::EditRequest variationRequest(const QString& songID, const QString& prompt,
                                                      const QString& genre, const model::MusicContext& music,
                                                      model::VariationAmount amount,
                                                      std::optional<qint64> seed) {
    // Any amount other than subtle takes the transform branch, so a new amount would silently be
    // treated as strong. Mode and strength are chosen from this one flag and stay paired.
    const bool subtle = amount == model::VariationAmount::subtle;
    return musicEditRequest(subtle ? MusicEditMode::variation : MusicEditMode::transform, songID, prompt,
                            genre, music, subtle ? QStringLiteral("xhigh") : QStringLiteral("high"),
                            std::nullopt, seed);
}

// Candidates of one run differ only in their seed: with seed 100, indexes 0, 1 and 2 send 100, 101
// and 102. Pass the run's seed, not one already offset.
GatewayGenerationClient::EditRequest sectionEditRequest(qint64 index, const QString& songID,
                                                        const QString& prompt, const QString& genre,
                                                        const model::MusicContext& music,
                                                        const QString& conditionStrength,
                                                        const QJsonObject& sectionRange,
                                                        std::optional<qint64> seed) {
    return musicEditRequest(MusicEditMode::inpaint, songID, prompt, genre, music, conditionStrength,
                            sectionRange, candidateSeed(seed, index));
}

GatewayGenerationClient::EditRequest transformBodyRequest(
    const model::Clip& clip, const QString& prompt, const QString& genre, const model::MusicContext& music,
    double transformStrength, bool rewritePrompt, const std::optional<QJsonObject>& maskRange,
    std::optional<qint64> seed, const std::optional<QByteArray>& sourceWAV) {
    GatewayGenerationClient::EditRequest request;
    request.path = QStringLiteral("api/generation/transform");
    request.body = QJsonObject{
        {QStringLiteral("model"), model::rawValue(model::GenerationModel::stableAudio3)},
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("genre"), genre},
        {QStringLiteral("musicContext"), editMusicContext(music)},
        {QStringLiteral("transformStrength"), transformStrength},
        {QStringLiteral("rewritePrompt"), rewritePrompt},
    };
    // The request names exactly one source. With an asset id any `sourceWAV` passed in is ignored
    // and no audio travels.
    if (clip.serverAssetID) {
        // The gateway holds the source: it is named, and the loop region is given in seconds of it.
        const double duration = clipDuration(clip);
        request.body.insert(QStringLiteral("assetId"), *clip.serverAssetID);
        request.body.insert(QStringLiteral("trim"),
                            range(clip.trim.start * duration, clip.trim.end * duration));
    } else {
        // The caller must have rendered the loop by now; an empty value here would send a request
        // that has neither an asset id nor audio.
        request.sourceWAV = sourceWAV;
    }
    // The mask counts from the loop start even when "trim" is present. With a trim of 2 to 6
    // seconds, a mask of 2 to 3 means seconds 4 to 5 of the clip.
    if (maskRange) {
        request.body.insert(QStringLiteral("maskRange"), *maskRange);
    }
    if (seed) {
        request.body.insert(QStringLiteral("seed"), *seed);
    }
    return request;
}

GatewayGenerationClient::EditRequest transformRequest(
    qint64 index, const model::Clip& clip, const QString& prompt, const QString& genre,
    const model::MusicContext& music, double transformStrength, bool rewritePrompt,
    const QJsonObject& sectionRange, std::optional<qint64> seed, const std::optional<QByteArray>& sourceWAV) {
    return transformBodyRequest(clip, prompt, genre, music, transformStrength, rewritePrompt, sectionRange,
                                candidateSeed(seed, index), sourceWAV);
}

QCoro::Task<platform::Expected<QByteArray, RequestFailure>> renderLoopWAV(model::Clip clip) {
    using Rendered = platform::Expected<QByteArray, platform::LoopRegionRenderer::RenderFailure>;
    // Reading and converting the file blocks; the GUI thread only waits for the result.
    const QUrl file = clip.fileURL;
    const double duration = clipDuration(clip);
    const model::Trim trim = clip.trim;
    // Captures copies of just the three values the renderer needs, so the worker thread shares no
    // data with the suspended coroutine.
    auto render = [file, duration, trim] {
        return platform::LoopRegionRenderer::renderTrimToWAV(file, duration, trim.start, trim.end);
    };
    QCoro::Task<Rendered> rendering = platform::runInBackground<Rendered>(std::move(render));
    const Rendered rendered = co_await rendering;
    if (!rendered) {
        co_return platform::Unexpected(RequestFailure::rendering(rendered.error()));
    }
    co_return rendered.value();
}

namespace {

QCoro::Task<platform::Expected<QString, RequestFailure>> uploadReferenceTask(GatewayGenerationClient client,
                                                                             model::Clip clip,
                                                                             platform::CancelToken cancel) {
    // The audio is rendered before anything else: a clip that cannot be rendered sends nothing.
    auto wav = co_await renderLoopWAV(clip);
    if (!wav) {
        co_return platform::Unexpected(wav.error());
    }
    // Rendering takes no cancel token, so a cancel made during it is noticed here, before the
    // upload starts.
    if (cancel.isCancelled()) {
        co_return platform::Unexpected(RequestFailure::cancelled());
    }
    const QString boundary = QStringLiteral("Korvandel-") + upperCaseUuid();
    HttpRequest request = referenceUploadHttpRequest(client.baseURL(), clip, wav.value(), boundary);
    auto response = co_await sendForValidatedResponse(client, std::move(request), cancel);
    if (!response) {
        co_return platform::Unexpected(response.error());
    }
    const auto object = jsonObjectOfBody(response->body);
    if (!object) {
        co_return platform::Unexpected(object.error());
    }
    // The song id is the only thing the edit needs from this reply. If it cannot be read as a
    // string, the upload counts as failed even though the HTTP status was fine.
    const auto songID = platform::json::string(object->value(QStringLiteral("songId")));
    if (!songID) {
        co_return platform::Unexpected(RequestFailure(GenerationError::invalidResponse()));
    }
    co_return *songID;
}

// A transform or a single section edit: `maskRange` is the section for an edit, none for a transform.
QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> editTask(
    GatewayGenerationClient client, model::Clip clip, std::optional<QJsonObject> maskRange,
    model::GenerationModel model, QString prompt, QString genre, model::MusicContext music,
    double transformStrength, QString conditionStrength, std::optional<qint64> seed, bool rewritePrompt,
    ProgressCallback progress, platform::CancelToken cancel) {
    // The model decides which strength counts: this route sends `transformStrength` and
    // `rewritePrompt`, the upload route below sends `conditionStrength` instead.
    if (model == model::GenerationModel::stableAudio3) {
        std::optional<QByteArray> sourceWAV;
        // A clip the gateway already holds skips the render, so its local file is not read at all.
        if (!clip.serverAssetID) {
            auto wav = co_await renderLoopWAV(clip);
            if (!wav) {
                co_return platform::Unexpected(wav.error());
            }
            sourceWAV = std::move(wav).value();
        }
        const auto request = transformBodyRequest(clip, prompt, genre, music, transformStrength,
                                                  rewritePrompt, maskRange, seed, sourceWAV);
        auto generated = co_await streamGeneration(client, request, progress, cancel);
        co_return generated;
    }
    // The upload must finish first, as the edit request refers to the audio by the song id it
    // returns. Each call uploads again; no song id is kept between edits.
    auto songID = co_await uploadReferenceTask(client, clip, cancel);
    if (!songID) {
        co_return platform::Unexpected(songID.error());
    }
    const auto request =
        musicEditRequest(maskRange ? MusicEditMode::inpaint : MusicEditMode::transform, songID.value(),
                         prompt, genre, music, conditionStrength, maskRange, seed);
    auto generated = co_await streamGeneration(client, request, progress, cancel);
    co_return generated;
}

}  // namespace

// Passes a copy of the client into the coroutine, so the task does not depend on this object once
// it is suspended.
QCoro::Task<platform::Expected<QString, RequestFailure>> GatewayGenerationClient::uploadReference(
    model::Clip clip, platform::CancelToken cancel) const {
    return uploadReferenceTask(*this, std::move(clip), std::move(cancel));
}

// The empty mask is what makes editTask produce a whole-loop transform rather than a section edit.
QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> GatewayGenerationClient::transform(
    model::Clip clip, model::GenerationModel model, QString prompt, QString genre, model::MusicContext music,
    double transformStrength, QString conditionStrength, std::optional<qint64> seed, bool rewritePrompt,
    ProgressCallback progress, platform::CancelToken cancel) const {
    return editTask(*this, std::move(clip), std::nullopt, model, std::move(prompt), std::move(genre), music,
                    transformStrength, std::move(conditionStrength), seed, rewritePrompt, std::move(progress),
                    std::move(cancel));
}

QCoro::Task<platform::Expected<GeneratedAudio, RequestFailure>> GatewayGenerationClient::editSection(
    model::Clip clip, model::Trim section, model::GenerationModel model, QString prompt, QString genre,
    model::MusicContext music, double transformStrength, QString conditionStrength,
    std::optional<qint64> seed, bool rewritePrompt, ProgressCallback progress,
    platform::CancelToken cancel) const {
    // Must be computed before the clip is moved into the task on the next line, since it reads the
    // clip's trim and context.
    const QJsonObject maskRange = sectionRangePayload(clip, section.start, section.end);
    return editTask(*this, std::move(clip), maskRange, model, std::move(prompt), std::move(genre), music,
                    transformStrength, std::move(conditionStrength), seed, rewritePrompt, std::move(progress),
                    std::move(cancel));
}

}  // namespace velmo::gateway
