#pragma once

// One generation model in the edit popovers' model lists: a radio mark (filled in the accent colour when the
// model is the chosen one), the model's name and an optional caption that says why it cannot be chosen or
// what it does. The whole row is clickable; a disabled row ignores the pointer and is drawn faded.
//
// Thread: GUI.

#include "model/SessionEnums.h"

#include <QAbstractButton>

#include <optional>

namespace velmo::views::mixer {

class ModelRow : public QAbstractButton {
    Q_OBJECT

public:
    ModelRow(model::GenerationModel model, QWidget* parent = nullptr);

    model::GenerationModel model() const { return model_; }
    void setChosen(bool chosen);
    bool isChosen() const { return chosen_; }
    void setCaption(const std::optional<QString>& caption);
    const std::optional<QString>& caption() const { return caption_; }

    // "ElevenLabs" or "Stable Audio 3".
    static QString modelName(model::GenerationModel model);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The width the popovers give a row, for the size hint before the row is laid out.
    static constexpr int kPreferredWidth = 276;

    QRect captionRect(int width) const;

    model::GenerationModel model_;
    bool chosen_ = false;
    std::optional<QString> caption_;
};

}  // namespace velmo::views::mixer
