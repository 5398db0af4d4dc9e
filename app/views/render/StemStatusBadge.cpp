// Render status captions.

#include "views/render/StemStatusBadge.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"

namespace velmo::views::render {

// Maps a render status to its caption and colour role and keeps a label showing both. The text
// changes with the status alone, while the colour is also set again through the scheme follower,
// because the palette holds a resolved colour and not the role.
QString stemStatusText(StemStatus status) {
    switch (status) {
        case StemStatus::empty:
            return QStringLiteral("EMPTY");
        case StemStatus::needsRender:
            return QStringLiteral("NEEDS RENDER");
        case StemStatus::queued:
            return QStringLiteral("QUEUED");
        case StemStatus::rendering:
            return QStringLiteral("RENDERING");
        case StemStatus::ready:
            return QStringLiteral("READY");
        case StemStatus::failed:
            return QStringLiteral("FAILED");
    }
    return {};
}

// Returns a reference, so a role handed out here must outlive the call, as the namespace constant
// kSystemRed does; a temporary would dangle.
const kit::ColorRole& stemStatusColor(StemStatus status) {
    switch (status) {
        case StemStatus::ready:
            return kit::StudioPalette::accent;
        case StemStatus::failed:
            return kSystemRed;
        default:
            return kit::StudioPalette::secondaryText;
    }
}

StemStatusBadge::StemStatusBadge(QWidget* parent) : QLabel(parent) {
    setFont(kit::monospacedFont(9, QFont::Medium));
    // Set directly because status_ already starts as empty, and setStatus() would return early for
    // that value.
    setText(stemStatusText(status_));
    kit::followColorScheme(this, [this](platform::ColorScheme scheme) { applyColor(scheme); });
}

void StemStatusBadge::setStatus(StemStatus status) {
    if (status == status_)
        return;
    status_ = status;
    setText(stemStatusText(status));
    applyColor(kit::currentScheme());
}

void StemStatusBadge::applyColor(platform::ColorScheme scheme) {
    // Starts from the label's present palette so that only the text colour is replaced.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, stemStatusColor(status_).resolve(scheme));
    setPalette(palette);
}

}  // namespace velmo::views::render
