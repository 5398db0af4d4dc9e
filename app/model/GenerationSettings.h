#pragma once

// A track's generation options.

#include "model/SessionEnums.h"

#include <QJsonObject>

#include <optional>

namespace velmo::model {

struct GenerationSettings {
    // How strongly the prompt steers a generation.
    double promptInfluence = 0.3;
    // A fixed seed; none lets the gateway choose.
    std::optional<qint64> seed;
    VariationAmount variationAmount = VariationAmount::subtle;
    bool rewritePrompt = true;
    bool enhancePrompt = true;

    // Keyed form: "promptInfluence", "seed", "variationAmount", "rewritePrompt", "enhancePrompt"; "seed" is
    // left out when there is none and read as none when absent, every other key is required.
    QJsonObject toJson() const;
    static std::optional<GenerationSettings> fromJson(const QJsonObject& object);

    friend bool operator==(const GenerationSettings&, const GenerationSettings&) = default;
};

}  // namespace velmo::model
