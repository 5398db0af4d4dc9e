#pragma once

// One message of a candidate stream: a slot's progress, or its final result.

#include "gateway/GenerationError.h"
#include "gateway/GenerationTypes.h"

#include <QUrl>

#include <optional>
#include <variant>

namespace velmo::gateway {

struct VariationUpdate {
    enum class Kind {
        // The slot's request was queued at a position or started running.
        progress,
        // The slot's request ended; sent exactly once per slot.
        finished,
    };

    static VariationUpdate progressOf(qint64 index, GenerationProgress progress) {
        return VariationUpdate{index, Kind::progress, progress, {}};
    }
    static VariationUpdate finishedWith(qint64 index, GeneratedAudio audio) {
        return VariationUpdate{index, Kind::finished, std::nullopt, std::move(audio)};
    }
    static VariationUpdate failedWith(qint64 index, GenerationError error) {
        return VariationUpdate{index, Kind::finished, std::nullopt, std::move(error)};
    }

    // The slot, 0 … count − 1.
    qint64 index = 0;
    Kind kind = Kind::progress;
    // Present for progress.
    std::optional<GenerationProgress> progress;
    // For finished: the downloaded audio (the receiver owns and deletes its file) with the asset the gateway
    // made of it, or the slot's error.
    std::variant<std::monostate, GeneratedAudio, GenerationError> result;

    // For finished.
    const GeneratedAudio* audio() const { return std::get_if<GeneratedAudio>(&result); }
    const QUrl* file() const {
        const GeneratedAudio* made = audio();
        return made ? &made->url : nullptr;
    }
    const GenerationError* error() const { return std::get_if<GenerationError>(&result); }

    friend bool operator==(const VariationUpdate&, const VariationUpdate&) = default;
};

}  // namespace velmo::gateway
