/*
 * Turns the raw chunks of a generation stream into lines and the lines into outcomes. The splitter
 * keeps the bytes of an unfinished line between calls, so chunks must be fed in order and finish()
 * called after the last one. The reader remembers the latest event name and hands each data line
 * to parseStreamEvent under it. An empty optional means the stream goes on, a filled one carries
 * the finished generation, and an error ends it.
 */
#include "gateway/EventStream.h"

#include "gateway/GatewayResponses.h"
#include "platform/JsonReaders.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmo::gateway {

bool EventStreamLineSplitter::feed(QByteArrayView chunk, QList<QByteArray>& lines) {
    if (overflowed_) {
        return false;
    }
    // `start` is the first byte of this chunk not yet taken into a line. Fed "ab\r" and then
    // "\ncd\n", the first call yields "ab" and sets the flag; the second skips the LF at index 0,
    // moves `start` to 1 and yields "cd", with no empty line between them.
    qsizetype start = 0;
    for (qsizetype index = 0; index < chunk.size(); ++index) {
        const char byte = chunk[index];
        if (afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            if (byte == '\n') {
                // The LF of a CR LF pair, possibly split across two reads.
                start = index + 1;
                continue;
            }
        }
        if (byte != '\n' && byte != '\r') {
            continue;
        }
        // Checked before the bytes are copied: a line of exactly the limit passes, one byte more
        // stops the splitter for good. Lines completed earlier in the same chunk are already in
        // `lines` when this returns false.
        if (pending_.size() + (index - start) > kMaximumLineLength) {
            overflowed_ = true;
            return false;
        }
        pending_.append(chunk.sliced(start, index - start));
        lines.append(pending_);
        pending_.clear();
        start = index + 1;
        afterCarriageReturn_ = byte == '\r';
    }
    // Keeps the unfinished tail for the next call. When the chunk ended in a line end, `start`
    // equals its size and nothing is added.
    pending_.append(chunk.sliced(start));
    if (pending_.size() > kMaximumLineLength) {
        overflowed_ = true;
        return false;
    }
    return true;
}

std::optional<QByteArray> EventStreamLineSplitter::finish() {
    // After an overflow the pending bytes are only part of a line, so they are withheld.
    if (overflowed_ || pending_.isEmpty()) {
        return std::nullopt;
    }
    QByteArray last = pending_;
    pending_.clear();
    return last;
}

platform::Expected<std::optional<CompletedGeneration>, GenerationError> parseStreamEvent(
    const QString& eventName, const QByteArray& data, const ProgressCallback& progress) {
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // With an empty object every lookup below finds nothing: "queued" then reports place 0, while
    // "done" fails for want of an audio URL.
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();

    if (eventName == QStringLiteral("queued") || eventName == QStringLiteral("position")) {
        const QJsonValue position = object.value(QStringLiteral("position"));
        const qint64 place = position.isDouble() ? *platform::json::truncatedInteger(position) : 0;
        if (progress) {
            progress(GenerationProgress::queued(place));
        }
        return std::optional<CompletedGeneration>();
    }
    if (eventName == QStringLiteral("running")) {
        if (progress) {
            progress(GenerationProgress::running());
        }
        return std::optional<CompletedGeneration>();
    }
    if (eventName == QStringLiteral("done")) {
        const auto audioURL = platform::json::string(object.value(QStringLiteral("audioUrl")));
        // A "done" without a usable URL must be an error: an empty optional would tell the caller
        // that the stream goes on.
        if (!audioURL || audioURL->isEmpty()) {
            return platform::Unexpected(GenerationError::invalidResponse());
        }
        CompletedGeneration completed;
        completed.audioURL = *audioURL;
        const auto assetID = platform::json::string(object.value(QStringLiteral("assetId")));
        // An empty id is left out, so a set `assetID` is never blank.
        if (assetID && !assetID->isEmpty()) {
            completed.assetID = assetID;
        }
        completed.finalPrompt = platform::json::string(object.value(QStringLiteral("finalPrompt")));
        completed.promptRewritten = platform::json::boolean(object.value(QStringLiteral("promptRewritten")));
        return std::optional<CompletedGeneration>(completed);
    }
    if (eventName == QStringLiteral("error")) {
        const auto code = platform::json::string(object.value(QStringLiteral("code")));
        const QString message = platform::json::string(object.value(QStringLiteral("message")))
                                    .value_or(QStringLiteral("Generation failed."));
        const bool retryable =
            platform::json::boolean(object.value(QStringLiteral("retryable"))).value_or(false);
        return platform::Unexpected(generationErrorForCode(code, message, retryable));
    }
    return std::optional<CompletedGeneration>();
}

platform::Expected<std::optional<CompletedGeneration>, GenerationError> EventStreamReader::readLine(
    const QByteArray& line, const ProgressCallback& progress) {
    static const QByteArray eventField = QByteArrayLiteral("event: ");
    static const QByteArray dataField = QByteArrayLiteral("data: ");

    if (line.startsWith(eventField)) {
        eventName_ = QString::fromUtf8(line.sliced(eventField.size()));
        return std::optional<CompletedGeneration>();
    }
    if (line.startsWith(dataField)) {
        auto outcome = parseStreamEvent(eventName_, line.sliced(dataField.size()), progress);
        // Only an event that leaves the stream going clears the name; after the completed
        // generation or an error, eventName() still tells which event ended it.
        if (outcome && !outcome->has_value()) {
            // A data line consumes its event name: a second data line of the same event is read without one.
            eventName_.clear();
        }
        return outcome;
    }
    // Blank lines, comments, other fields and fields without the blank after the colon change nothing.
    return std::optional<CompletedGeneration>();
}

GenerationError streamEndedEarlyError() {
    return GenerationError::upstream(QStringLiteral("The generation stream ended before it finished."), true);
}

}  // namespace velmo::gateway
