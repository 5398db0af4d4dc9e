#pragma once

// Reading a generation's server-sent event stream: raw bytes become lines, lines become progress reports, the
// finished generation, or the gateway's error.
//
// The gateway's streams are read line by line: "event: " names the next data line, and every "data: " line is
// interpreted on its own as soon as it arrives (data lines are never joined; a blank line dispatches
// nothing).

#include "gateway/GenerationError.h"
#include "gateway/GenerationTypes.h"
#include "platform/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace velmo::gateway {

// Splits bytes into lines at LF, CR LF or CR, wherever the reads happen to divide them: a CR that ends one
// chunk and an LF that starts the next are one line end. Line ends are not part of the line.
class EventStreamLineSplitter {
public:
    // No single line of a generation stream comes near this; a longer one means a runaway stream, and the
    // bytes would otherwise pile up in memory without end.
    static constexpr qsizetype kMaximumLineLength = 4 * 1024 * 1024;

    // Appends the lines that `chunk` completes. False when a line grew past the limit (nothing more is
    // split).
    bool feed(QByteArrayView chunk, QList<QByteArray>& lines);
    // The last line, when the stream ended without a line end after it.
    std::optional<QByteArray> finish();

private:
    QByteArray pending_;
    bool afterCarriageReturn_ = false;
    bool overflowed_ = false;
};

// Interprets one data line under the current event name: "queued"/"position" and "running" report progress,
// "done" yields the completed generation, "error" fails with the mapped error, anything else is ignored.
// `data` is the line's text after "data: ", in UTF-8; text that is not a JSON object counts as an empty
// object.
platform::Expected<std::optional<CompletedGeneration>, GenerationError> parseStreamEvent(
    const QString& eventName, const QByteArray& data, const ProgressCallback& progress);

// Follows the current event name across lines.
class EventStreamReader {
public:
    // The completed generation once "done" arrives; none while the stream goes on.
    platform::Expected<std::optional<CompletedGeneration>, GenerationError> readLine(
        const QByteArray& line, const ProgressCallback& progress);
    const QString& eventName() const { return eventName_; }

private:
    QString eventName_;
};

// The failure of a stream that closed before its "done" event.
GenerationError streamEndedEarlyError();

}  // namespace velmo::gateway
