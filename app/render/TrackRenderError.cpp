/*
 * Turns a render failure into user-facing text, taken from its enum case when one is set and from
 * the stored file-system reason otherwise.
 */
#include "render/TrackRenderError.h"

namespace velmo::render {

QString errorDescription(TrackRenderError error) {
    switch (error) {
        case TrackRenderError::unreadableSource:
            return QStringLiteral("Couldn't read the source audio.");
        case TrackRenderError::engineUnavailable:
            return QStringLiteral("Couldn't create the render engine.");
        case TrackRenderError::renderFailed:
            return QStringLiteral("The render engine reported a failure.");
    }
    return {};
}

// The private default constructor leaves error_ empty, and that emptiness is what makes
// description() return the reason.
TrackRenderFailure TrackRenderFailure::fileSystem(QString reason) {
    TrackRenderFailure failure;
    failure.fileSystemReason_ = std::move(reason);
    return failure;
}

QString TrackRenderFailure::description() const {
    return error_ ? errorDescription(*error_) : fileSystemReason_;
}

}  // namespace velmo::render
