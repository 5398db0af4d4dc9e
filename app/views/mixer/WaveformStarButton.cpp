// The star chip.

#include "views/mixer/WaveformStarButton.h"

namespace velmo::views::mixer {

// Keeps the chip's active state, symbol and tooltip in step through setStarred(), which the
// constructor calls so a new chip starts complete and unstarred.
WaveformStarButton::WaveformStarButton(QWidget* parent) : WaveformChip(parent) {
    setStarred(false);
}

void WaveformStarButton::setStarred(bool starred) {
    setActive(starred);
    setSymbol(starred ? QStringLiteral("star.fill") : QStringLiteral("star"));
    setToolTip(starred ? QStringLiteral("Unstar this clip") : QStringLiteral("Star this clip"));
}

}  // namespace velmo::views::mixer
