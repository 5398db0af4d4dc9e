// A model's radio row.

#include "views/track/ModelRow.h"

namespace velmo::views::track {

// The title is computed from the parameter because the base class is built before model_ is set;
// modelName() is static and needs no finished object.
ModelRow::ModelRow(model::GenerationModel model, QWidget* parent)
    : kit::StudioRadioButton(modelName(model), parent), model_(model) {}

QString ModelRow::modelName(model::GenerationModel model) {
    return model == model::GenerationModel::elevenlabs ? QStringLiteral("ElevenLabs")
                                                       : QStringLiteral("Stable Audio 3");
}

}  // namespace velmo::views::track
