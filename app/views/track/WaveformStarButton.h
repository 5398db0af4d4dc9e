#pragma once

// The star chip over a waveform: "star.fill" in the active tint while the item is starred, a white "star"
// otherwise, with the tooltip "Unstar this clip" or "Star this clip". A click emits clicked() once; the
// button never changes its own star, the owner sets the new value when its state changed.
//
// Thread: GUI.

#include "views/track/WaveformChip.h"

namespace velmo::views::track {

class WaveformStarButton : public WaveformChip {
    Q_OBJECT

public:
    explicit WaveformStarButton(QWidget* parent = nullptr);

    void setStarred(bool starred);
    bool isStarred() const { return isActive(); }
};

}  // namespace velmo::views::track
