#pragma once

// How a clip was made, when the music can make it again sample for sample: composed from a request, or one
// candidate of its variations (the music gives the same samples for the same request and seed). The library
// keeps the recipe beside the clip's one audio file instead of the clip's stems, and separation makes the
// stems again when asked.
//
// Thread: any.

#include "local_studio/music/ClipMaking.h"

#include <QJsonObject>

#include <optional>

namespace velmo::local_studio {

struct Recipe {
    music::ClipRequest request;
    // A variation: its departure (the candidate number, or a further departure of it: see music::vary) and
    // amount; none for a composed clip.
    std::optional<int> candidate;
    music::VariationAmount amount = music::VariationAmount::subtle;
};

QJsonObject recipeJson(const Recipe& recipe);
// None for an empty object or one that is not a recipe.
std::optional<Recipe> recipeFrom(const QJsonObject& object);

// The clip made again.
music::RenderOutcome remake(const Recipe& recipe);

}  // namespace velmo::local_studio
