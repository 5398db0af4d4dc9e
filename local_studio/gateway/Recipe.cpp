/*
 * Carries a recipe to JSON and back, and renders the clip from it again. The presence of a
 * candidate decides everything: it is written only for a variation, its key tells recipeFrom which
 * kind it reads, and remake picks between music::vary and music::compose by it. A key renamed in
 * one direction must be renamed in the other, or stored recipes lose that value.
 */
#include "local_studio/gateway/Recipe.h"

namespace velmo::local_studio {

QJsonObject recipeJson(const Recipe& recipe) {
    const music::ClipRequest& request = recipe.request;
    QJsonObject object{{QStringLiteral("prompt"), QString::fromStdString(request.prompt)},
                       {QStringLiteral("genre"), QString::fromStdString(request.genre)},
                       {QStringLiteral("key"), QString::fromStdString(request.key)},
                       {QStringLiteral("scale"), QString::fromStdString(request.scale)},
                       {QStringLiteral("bars"), static_cast<qint64>(request.bars)},
                       {QStringLiteral("beatsPerBar"), static_cast<qint64>(request.beatsPerBar)},
                       {QStringLiteral("bpm"), request.bpm},
                       {QStringLiteral("seed"), static_cast<qint64>(request.seed)}};
    // Tested for presence, not value, so candidate 0 is still written and read back as a
    // variation.
    if (recipe.candidate) {
        object.insert(QStringLiteral("candidate"), *recipe.candidate);
        object.insert(QStringLiteral("strong"), recipe.amount == music::VariationAmount::strong);
    }
    return object;
}

std::optional<Recipe> recipeFrom(const QJsonObject& object) {
    // A numeric tempo and seed are what mark an object as a recipe. The other fields are not
    // checked: missing text reads as empty and a missing count as 0.
    if (!object.value(QStringLiteral("bpm")).isDouble() || !object.value(QStringLiteral("seed")).isDouble()) {
        return std::nullopt;
    }
    Recipe recipe;
    music::ClipRequest& request = recipe.request;
    request.prompt = object.value(QStringLiteral("prompt")).toString().toStdString();
    request.genre = object.value(QStringLiteral("genre")).toString().toStdString();
    request.key = object.value(QStringLiteral("key")).toString().toStdString();
    request.scale = object.value(QStringLiteral("scale")).toString().toStdString();
    request.bars = object.value(QStringLiteral("bars")).toInteger();
    request.beatsPerBar = object.value(QStringLiteral("beatsPerBar")).toInteger();
    request.bpm = object.value(QStringLiteral("bpm")).toDouble();
    // Goes through 64 bits because a seed can exceed a signed 32-bit int; 4294967295 comes back
    // unchanged.
    request.seed = static_cast<std::uint32_t>(object.value(QStringLiteral("seed")).toInteger());
    if (object.contains(QStringLiteral("candidate"))) {
        recipe.candidate = static_cast<int>(object.value(QStringLiteral("candidate")).toInteger());
        recipe.amount = object.value(QStringLiteral("strong")).toBool() ? music::VariationAmount::strong
                                                                        : music::VariationAmount::subtle;
    }
    return recipe;
}

music::RenderOutcome remake(const Recipe& recipe) {
    return recipe.candidate ? music::vary(recipe.request, *recipe.candidate, recipe.amount)
                            : music::compose(recipe.request);
}

}  // namespace velmo::local_studio
