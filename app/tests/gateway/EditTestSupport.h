#pragma once

// Shared pieces of the edit, candidate and library tests: a multipart body reader, clips over audio files
// made at test time, event streams that finish with a download, and waiting on the event loop.

#include "fakes/gateway/FakeGateway.h"
#include "support/gateway/GatewayTestSupport.h"
#include "support/platform/AudioFixtures.h"

#include "model/Clip.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>

#include <unistd.h>

namespace velmo::gateway {

namespace fake {

struct MultipartPart {
    // The header lines of the part, as sent.
    QList<QByteArray> headers;
    QByteArray body;
};

// Splits a multipart/form-data body at its boundary. Empty when the body is not framed by the boundary
// exactly
// ("--B" CR LF at the start, CR LF "--B--" CR LF at the end).
inline QList<MultipartPart> multipartParts(const QByteArray& body, const QByteArray& boundary) {
    const QByteArray opening = "--" + boundary + "\r\n";
    const QByteArray separator = "\r\n--" + boundary + "\r\n";
    const QByteArray closing = "\r\n--" + boundary + "--\r\n";
    if (!body.startsWith(opening) || !body.endsWith(closing)) {
        return {};
    }
    const QByteArray inner = body.mid(opening.size(), body.size() - opening.size() - closing.size());
    QList<MultipartPart> parts;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = inner.indexOf(separator, start);
        const QByteArray raw = inner.mid(start, end < 0 ? -1 : end - start);
        const qsizetype headEnd = raw.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return {};
        }
        parts.append(MultipartPart{raw.left(headEnd).split('\n'), raw.mid(headEnd + 4)});
        for (QByteArray& header : parts.last().headers) {
            header = header.trimmed();
        }
        if (end < 0) {
            break;
        }
        start = end + separator.size();
    }
    return parts;
}

// The boundary of a request's "multipart/form-data; boundary=Korvandel-<UUID>" header; empty otherwise.
inline QByteArray multipartBoundary(const RecordedRequest& request) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^multipart/form-data; boundary=(Korvandel-[0-9A-F]{8}-[0-9A-F]{4}-"
                                          "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"))
            .match(QString::fromLatin1(request.header("Content-Type")));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// A clip of `bars` bars of 4/4 at 120 BPM over a sine file of exactly that length (22,050 Hz mono).
inline model::Clip clipOverTone(const QString& directory, const QString& name, qint64 bars = 4) {
    const double seconds = static_cast<double>(bars * 4) * 0.5;
    const QString path = directory + QLatin1Char('/') + name;
    const auto frames = static_cast<std::int64_t>(seconds * 22'050.0);
    if (!platform::fixtures::writeSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22'050,
                                          {platform::fixtures::sine(frames, 330.0, 22'050.0)})) {
        qFatal("cannot write the test clip %s", qPrintable(path));
    }
    return model::Clip::make(
        QUrl::fromLocalFile(path), 120.0,
        model::MusicContext{120.0, model::MusicalKey::a, model::MusicalScale::minor, bars, 4});
}

// A generation stream that queues, runs and finishes with the audio at `audioPath`, naming the asset made of
// it when `assetID` is given.
inline Response finishingStream(const QByteArray& audioPath, int pieceDelayMs = 15,
                                const QByteArray& assetID = {}) {
    const QByteArray asset = assetID.isEmpty() ? QByteArray() : ",\"assetId\":\"" + assetID + "\"";
    Response response = Response::eventStream({
        "event: queued\ndata: {\"position\":2}\n\n",
        "event: running\ndata: {}\n\n",
        "event: done\ndata: {\"audioUrl\":\"" + audioPath + "\"" + asset + "}\n\n",
    });
    response.pieceDelayMs = pieceDelayMs;
    return response;
}

// Runs the event loop until `condition` holds or `milliseconds` pass.
template <typename Condition>
bool eventually(Condition condition, int milliseconds = 10'000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// Files in the private temporary folder below the test's temporary directory.
inline QStringList privateTemporaryFiles(const TemporaryDirectoryScope& temporary) {
    return QDir(temporary.path() + QStringLiteral("/korvandel-") + QString::number(::getuid()))
        .entryList(QDir::Files | QDir::Hidden);
}

}  // namespace fake

}  // namespace velmo::gateway
