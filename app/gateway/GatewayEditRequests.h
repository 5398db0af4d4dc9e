#pragma once

// The bodies of the gateway's edit requests and the reference upload.
//
// Two models edit audio in two ways. "elevenlabs" works on a reference song that is first uploaded to
// "api/generation/reference" and then named by its song id in "api/generation/music-edit". "stable-audio-3"
// works through "api/generation/transform" and names its source by the clip's asset id, or, for a clip the
// gateway does not hold, carries the loop region itself as WAV data.
//
// Durations: a clip lasts D = (bars × beatsPerBar) × (60 / bpm) seconds of its own context; trim and section
// positions are fractions of it. An edit's music context is the caller's (the loop region's bars at the
// clip's source tempo); its loop lasts L = (bars × beatsPerBar) × (60 / bpm).

#include "gateway/GatewayGenerationClient.h"
#include "gateway/RequestFailure.h"
#include "model/Clip.h"
#include "model/MusicContext.h"
#include "platform/CancelToken.h"
#include "platform/Expected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo::gateway {

// D(c): the whole clip file's length in seconds at its own music context.
double clipDuration(const model::Clip& clip);

// L: the loop length of an edit's music context, in seconds.
double editLoopDuration(const model::MusicContext& music);

// The seed of candidate `index`: (seed + index), wrapping in 64 bits, then the remainder of signed division
// by 2^31 (a negative sum gives a remainder in −2,147,483,647…0). None without a seed.
std::optional<qint64> candidateSeed(std::optional<qint64> seed, qint64 index);

// A float64 as the shortest decimal text that reads back to the same value, with at least one digit after the
// point ("2.0", "0.1", "1e-05").
QString shortestDecimalText(double value);

// Appends one text field of a multipart body: "--" boundary CR LF, the Content-Disposition line with the
// name, an empty line, the value and CR LF.
void appendMultipartField(const QString& name, const QString& value, QByteArray& body,
                          const QString& boundary);

// A section of the clip (fractions of the clip) in seconds from the start of the loop region, which is where
// the uploaded reference and the rendered loop begin: {"start": (s − trim start) × D, "end": (e − trim start)
// × D}.
QJsonObject sectionRangePayload(const model::Clip& clip, double start, double end);

// The reference upload: multipart "clipId", "trimStart", "trimEnd" and the part "audio" named
// "reference.wav".
HttpRequest referenceUploadHttpRequest(const QUrl& baseURL, const model::Clip& clip, const QByteArray& wav,
                                       const QString& boundary);

// The modes of "api/generation/music-edit".
enum class MusicEditMode { variation, transform, inpaint };

// A music-edit request: "mode", "songId", "prompt", "genre", "musicContext", "conditionStrength",
// "selectedRange" {0, L}, "maskRange" when given and "seed" when given (sent as given). No source audio.
GatewayGenerationClient::EditRequest musicEditRequest(MusicEditMode mode, const QString& songID,
                                                      const QString& prompt, const QString& genre,
                                                      const model::MusicContext& music,
                                                      const QString& conditionStrength,
                                                      const std::optional<QJsonObject>& maskRange,
                                                      std::optional<qint64> seed);

// A whole-loop variation: mode "variation" with "xhigh" for subtle, "transform" with "high" for strong; the
// seed as given (the candidates of one run share it).
GatewayGenerationClient::EditRequest variationRequest(const QString& songID, const QString& prompt,
                                                      const QString& genre, const model::MusicContext& music,
                                                      model::VariationAmount amount,
                                                      std::optional<qint64> seed);

// Section-edit candidate `index` for "elevenlabs": mode "inpaint" with the section as "maskRange" and the
// candidate's seed.
GatewayGenerationClient::EditRequest sectionEditRequest(qint64 index, const QString& songID,
                                                        const QString& prompt, const QString& genre,
                                                        const model::MusicContext& music,
                                                        const QString& conditionStrength,
                                                        const QJsonObject& sectionRange,
                                                        std::optional<qint64> seed);

// A "stable-audio-3" transform request: "model", "prompt", "genre", "musicContext", "transformStrength",
// "rewritePrompt", then "assetId" and "trim" (the loop region in seconds) when the clip has an asset id,
// otherwise `sourceWAV` as the request's audio; "maskRange" when given; "seed" when given (sent as given).
GatewayGenerationClient::EditRequest transformBodyRequest(
    const model::Clip& clip, const QString& prompt, const QString& genre, const model::MusicContext& music,
    double transformStrength, bool rewritePrompt, const std::optional<QJsonObject>& maskRange,
    std::optional<qint64> seed, const std::optional<QByteArray>& sourceWAV);

// Section-edit candidate `index` for "stable-audio-3": the transform request with "maskRange" and the
// candidate's seed.
GatewayGenerationClient::EditRequest transformRequest(
    qint64 index, const model::Clip& clip, const QString& prompt, const QString& genre,
    const model::MusicContext& music, double transformStrength, bool rewritePrompt,
    const QJsonObject& sectionRange, std::optional<qint64> seed, const std::optional<QByteArray>& sourceWAV);

// Thread: the GUI thread. Renders the clip's loop region to WAV data on a worker thread (it reads and
// converts the file) and resumes here. A failure is `rendering` with the renderer's error.
QCoro::Task<platform::Expected<QByteArray, RequestFailure>> renderLoopWAV(model::Clip clip);

}  // namespace velmo::gateway
