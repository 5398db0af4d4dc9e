// The star chip.

#include "views/track/WaveformStarButton.h"

namespace velmo::views::track {

// One boolean sets the chip's tint, symbol and tooltip together, and the constructor passes false
// so that all three agree from the start.
WaveformStarButton::WaveformStarButton(QWidget* parent) : WaveformChip(parent) {
    setStarred(false);
}

void WaveformStarButton::setStarred(bool starred) {
    setActive(starred);
    setSymbol(starred ? QStringLiteral("star.fill") : QStringLiteral("star"));
    setToolTip(starred ? QStringLiteral("Unstar this clip") : QStringLiteral("Star this clip"));
}

}  // namespace velmo::views::track
