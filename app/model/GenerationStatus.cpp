#include "model/GenerationStatus.h"

namespace velmo::model {

GenerationStatus GenerationStatus::queued(qint64 position) {
    GenerationStatus status;
    status.kind_ = Case::queued;
    status.position_ = position;
    return status;
}

GenerationStatus GenerationStatus::failed(QString message) {
    GenerationStatus status;
    status.kind_ = Case::failed;
    status.message_ = std::move(message);
    return status;
}

GenerationStatus GenerationStatus::generating() {
    GenerationStatus status;
    status.kind_ = Case::generating;
    return status;
}

GenerationStatus GenerationStatus::pendingSwap() {
    GenerationStatus status;
    status.kind_ = Case::pendingSwap;
    return status;
}

bool GenerationStatus::isBusy() const {
    return kind_ == Case::queued || kind_ == Case::generating || kind_ == Case::pendingSwap;
}

}  // namespace velmo::model
