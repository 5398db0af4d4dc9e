#pragma once

// Why a stem render failed: the renderer's own closed cases, each with the text the user sees, or the file
// system's reason when the stem's folder cannot be made.

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace velmo::render {

enum class TrackRenderError { unreadableSource, engineUnavailable, renderFailed };

// The user-facing text of a render error.
QString errorDescription(TrackRenderError error);

inline size_t qHash(TrackRenderError error, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(error), seed);
}

class TrackRenderFailure {
public:
    TrackRenderFailure(TrackRenderError error) : error_(error) {}
    // The stem's folder could not be created; `reason` is the file system's own description.
    static TrackRenderFailure fileSystem(QString reason);

    // None for a file-system failure.
    std::optional<TrackRenderError> error() const { return error_; }
    // What the user is shown: the error's own description, or the file system's reason.
    QString description() const;

    friend bool operator==(const TrackRenderFailure&, const TrackRenderFailure&) = default;

private:
    TrackRenderFailure() = default;

    std::optional<TrackRenderError> error_;
    QString fileSystemReason_;
};

}  // namespace velmo::render
