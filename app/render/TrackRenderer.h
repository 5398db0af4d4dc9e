#pragma once

// The seam between the stem render store and whatever writes stems. The store calls `render` on a background
// thread, one track at a time; an implementation must not touch the GUI thread's objects.

#include <QUrl>

#include "platform/Expected.h"
#include "render/TrackRenderError.h"
#include "render/TrackRenderSnapshot.h"

namespace velmo::render {

class TrackRenderer {
public:
    virtual ~TrackRenderer() = default;

    // Thread: any but the GUI thread; blocks until the stem is written. Calls share nothing, so several may
    // run at once. The file lies alone in a fresh folder of its own, which passes to the caller.
    virtual platform::Expected<QUrl, TrackRenderFailure> render(
        const TrackRenderSnapshot& snapshot) const = 0;
};

}  // namespace velmo::render
