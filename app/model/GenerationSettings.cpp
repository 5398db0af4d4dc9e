/*
 * Converts generation options to and from a JSON object. Reading is all or nothing: one missing or
 * unreadable required value rejects the whole object instead of falling back to a default, and
 * only the seed may be absent.
 */
#include "model/GenerationSettings.h"

#include "platform/JsonReaders.h"

namespace velmo::model {

QJsonObject GenerationSettings::toJson() const {
    QJsonObject object{
        {QStringLiteral("promptInfluence"), promptInfluence},
        {QStringLiteral("variationAmount"), rawValue(variationAmount)},
        {QStringLiteral("rewritePrompt"), rewritePrompt},
        {QStringLiteral("enhancePrompt"), enhancePrompt},
    };
    if (seed) {
        object.insert(QStringLiteral("seed"), *seed);
    }
    return object;
}

std::optional<GenerationSettings> GenerationSettings::fromJson(const QJsonObject& object) {
    const auto promptInfluence = platform::json::number(object.value(QStringLiteral("promptInfluence")));
    // The namespace qualifier is needed because this class's own fromJson hides the template of
    // the same name.
    const auto variationAmount =
        model::fromJson<VariationAmount>(object.value(QStringLiteral("variationAmount")));
    const auto rewritePrompt = platform::json::boolean(object.value(QStringLiteral("rewritePrompt")));
    const auto enhancePrompt = platform::json::boolean(object.value(QStringLiteral("enhancePrompt")));
    if (!promptInfluence || !variationAmount || !rewritePrompt || !enhancePrompt) {
        return std::nullopt;
    }
    std::optional<qint64> seed;
    if (object.contains(QStringLiteral("seed"))) {
        // Present means it must be a whole number; an explicit null counts as no seed.
        const QJsonValue value = object.value(QStringLiteral("seed"));
        if (!value.isNull()) {
            seed = platform::json::integer(value);
            // A seed that is present but unreadable fails the whole read, so it is not silently
            // taken as "no seed".
            if (!seed) {
                return std::nullopt;
            }
        }
    }
    // Matched by position: the seed comes second, as in the struct.
    return GenerationSettings{*promptInfluence, seed, *variationAmount, *rewritePrompt, *enhancePrompt};
}

}  // namespace velmo::model
