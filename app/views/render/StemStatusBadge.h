#pragma once

// A render row's status as a bare upper-case caption: "EMPTY", "NEEDS RENDER", "QUEUED", "RENDERING" in the
// secondary text colour, "READY" in the accent, "FAILED" in red.
//
// Thread: GUI.

#include "render/RenderOutput.h"
#include "views/kit/StudioPalette.h"

#include <QLabel>

namespace velmo::views::render {

using StemStatus = velmo::render::RenderOutput::Status::Kind;

QString stemStatusText(StemStatus status);
const kit::ColorRole& stemStatusColor(StemStatus status);

// The desktop's red, for failures.
inline constexpr kit::ColorRole kSystemRed{QColor(255, 59, 48), QColor(255, 69, 58)};

class StemStatusBadge : public QLabel {
    Q_OBJECT

public:
    explicit StemStatusBadge(QWidget* parent = nullptr);

    void setStatus(StemStatus status);
    StemStatus status() const { return status_; }

private:
    void applyColor(platform::ColorScheme scheme);

    StemStatus status_ = StemStatus::empty;
};

}  // namespace velmo::views::render
