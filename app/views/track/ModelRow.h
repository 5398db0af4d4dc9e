#pragma once

// One generation model in the edit popovers' model lists: a studio radio row titled with the model's name,
// with an optional caption that says why it cannot be chosen or what it does.
//
// Thread: GUI.

#include "model/SessionEnums.h"
#include "views/kit/StudioRadioButton.h"

namespace velmo::views::track {

class ModelRow : public kit::StudioRadioButton {
    Q_OBJECT

public:
    explicit ModelRow(model::GenerationModel model, QWidget* parent = nullptr);

    model::GenerationModel model() const { return model_; }

    // "ElevenLabs" or "Stable Audio 3".
    static QString modelName(model::GenerationModel model);

private:
    model::GenerationModel model_;
};

}  // namespace velmo::views::track
