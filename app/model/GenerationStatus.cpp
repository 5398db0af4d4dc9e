/*
 * Derives the busy state from the case alone; idle and failed leave the track free.
 */
#include "model/GenerationStatus.h"

namespace velmo::model {

bool GenerationStatus::isBusy() const {
    return kind_ == Case::queued || kind_ == Case::generating || kind_ == Case::pendingSwap;
}

}  // namespace velmo::model
