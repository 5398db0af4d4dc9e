#pragma once

// What the transform and section-edit popovers share: a title and a description, the "Prompt" field, the
// model list, the creativity control, and the Cancel and confirm buttons, 300 px wide. Both read the track's
// clip, loop region, section, prompt and status from the controller's published session whenever it
// changes, so their rows and buttons follow the session while they are open.
//
// Their own values (prompt, model, strengths, the variants switch) are seeded when they open and live as long
// as they do: the typed prompt reaches the track only on confirm, which writes it into the session, calls the
// controller, then asks to be dismissed. Cancel only asks to be dismissed.
//
// The confirm button is enabled while the track is not generating, the prompt is not blank and the chosen
// model is available; when the available models change and lose the chosen one, the popover chooses its
// preferred model if available, else the first one.
//
// Thread: GUI.

#include "model/SessionEnums.h"
#include "playback/MixerController.h"
#include "views/kit/CreativityControl.h"
#include "views/track/MusicEditCardPopover.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velmo::views::kit {
class StudioButton;
}

namespace velmo::views::track {

class ModelRow;

class MusicEditPopoverContent : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
    static constexpr double kInitialStrength = 0.5;

    model::TrackID track() const { return track_; }
    QString prompt() const;
    model::GenerationModel model() const { return model_; }
    double strength() const { return strength_; }
    model::ElevenLabsStrength elevenLabsStrength() const { return elevenLabsStrength_; }
    // The models that may be chosen now, elevenlabs before stable-audio-3.
    QList<model::GenerationModel> availableModels() const;
    bool isGenerating() const;
    bool canConfirm() const;

    QLineEdit* promptField() const { return promptField_; }
    ModelRow* modelRow(model::GenerationModel model) const { return rows_.at(model); }
    kit::CreativityControl* creativityControl() const { return creativity_; }
    kit::StudioButton* confirmButton() const { return confirm_; }
    kit::StudioButton* cancelButton() const { return cancel_; }
    QString description() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Close the popover (the card owns it).
    void dismissRequested();

protected:
    MusicEditPopoverContent(model::TrackID track, playback::MixerController& controller, const QString& title,
                            kit::CreativityControl::Usage usage, QWidget* parent);

    // Builds the controls and seeds the model; called by each popover once its own members exist.
    void build();
    // The models the rules allow for a track state, measured as they are at construction when `seeding`.
    virtual QList<model::GenerationModel> modelsFor(const model::TrackState* state, bool seeding) const = 0;
    // The model chosen when the list allows it.
    virtual model::GenerationModel preferredModel() const = 0;
    virtual std::optional<QString> rowCaption(model::GenerationModel model, bool available) const = 0;
    virtual QString descriptionFor(model::GenerationModel model) const = 0;
    virtual QString confirmTitle() const = 0;
    // Where a popover puts its own controls, between the creativity control and the buttons.
    virtual void addExtraControls(QVBoxLayout* layout);
    // Calls the controller with the popover's values.
    virtual void submit() = 0;
    // Refreshes everything that follows the session or the popover's values.
    virtual void refresh();

    playback::MixerController& controller() const { return *controller_; }
    const model::TrackState* trackState() const;
    void setModel(model::GenerationModel model);
    QLabel* captionLabel(const QString& text, double size);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void confirm();
    void followAvailableModels();

    model::TrackID track_;
    QPointer<playback::MixerController> controller_;
    QString title_;
    kit::CreativityControl::Usage usage_;
    model::GenerationModel model_ = model::GenerationModel::elevenlabs;
    double strength_ = kInitialStrength;
    model::ElevenLabsStrength elevenLabsStrength_ = model::ElevenLabsStrength::balanced;
    QList<model::GenerationModel> lastAvailable_;

    QLabel* description_ = nullptr;
    QLineEdit* promptField_ = nullptr;
    std::map<model::GenerationModel, ModelRow*> rows_;
    kit::CreativityControl* creativity_ = nullptr;
    kit::StudioButton* cancel_ = nullptr;
    kit::StudioButton* confirm_ = nullptr;
    QList<QLabel*> secondaryLabels_;
};

// "Transform": reshapes the track's clip under the prompt, keeping its tempo and length.
class TransformPopoverContent : public MusicEditPopoverContent {
    Q_OBJECT

public:
    TransformPopoverContent(model::TrackID track, playback::MixerController& controller,
                            QWidget* parent = nullptr);

protected:
    QList<model::GenerationModel> modelsFor(const model::TrackState* state, bool seeding) const override;
    model::GenerationModel preferredModel() const override { return model::GenerationModel::elevenlabs; }
    std::optional<QString> rowCaption(model::GenerationModel model, bool available) const override;
    QString descriptionFor(model::GenerationModel model) const override;
    QString confirmTitle() const override { return QStringLiteral("Transform"); }
    void submit() override;
};

// "Edit section": regenerates the highlighted bars (stable-audio-3 masks them) or the loop guided by them
// (elevenlabs), as one take swapped in or as four variants to audition.
class SectionEditPopoverContent : public MusicEditPopoverContent {
    Q_OBJECT

public:
    SectionEditPopoverContent(model::TrackID track, playback::MixerController& controller,
                              QWidget* parent = nullptr);

    bool wantsVariants() const { return wantsVariants_; }
    QAbstractButton* variantsToggle() const { return variantsToggle_; }
    QString creditText() const;

protected:
    QList<model::GenerationModel> modelsFor(const model::TrackState* state, bool seeding) const override;
    model::GenerationModel preferredModel() const override { return model::GenerationModel::stableAudio3; }
    std::optional<QString> rowCaption(model::GenerationModel model, bool available) const override;
    QString descriptionFor(model::GenerationModel model) const override;
    QString confirmTitle() const override;
    void addExtraControls(QVBoxLayout* layout) override;
    void submit() override;
    void refresh() override;

private:
    bool wantsVariants_ = false;
    QAbstractButton* variantsToggle_ = nullptr;
    QLabel* credits_ = nullptr;
};

// The track's transform popover for `which` = transform, its section-edit popover for `which` = section (the
// card's other popovers are messages, not built here); it calls `dismiss` on Cancel and after starting its
// edit.
MusicEditPopoverContent* makeMusicEditPopoverContent(MusicEditCardPopover which, model::TrackID track,
                                                     playback::MixerController& controller,
                                                     std::function<void()> dismiss);

}  // namespace velmo::views::track
