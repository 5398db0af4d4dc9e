// The card's edit actions and their popovers.

#include "views/studio/StudioEditActions.h"

#include "playback/MixerController.h"
#include "views/kit/FlowLayout.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/studio/StudioLabels.h"
#include "views/track/CardPopoverSlot.h"
#include "views/track/ChannelEligibility.h"
#include "views/track/MusicEditPopoverContent.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::studio {
namespace {

using kit::StudioButton;
// The studio card and the standard card share one set of edit rules.
using track::sectionEligibilityMessage;
using track::transformEligibilityMessage;
using track::variantsEligibilityMessage;

// Offers four edits of a track's clip and decides, from the track's state, how each button looks
// and what a press does. refresh sets enabling, dimming and tooltips whenever the session or the
// capabilities change. A press reads the state again and either starts the work or goes through
// show, which puts an editor or an explanation into the single popover slot. Separate stands
// apart: it opens no popover here, so its tooltip does the explaining.
constexpr int kEligibilityInset = 12;
// The platform's callout text size.
constexpr qreal kCalloutSize = 12;

StudioButton* makeAction(const QString& title, QWidget* parent) {
    return new StudioButton(StudioButton::Kind::secondary, title, parent);
}

// Made without a parent; show passes it on to the popover slot.
QWidget* eligibilityContent(const QString& text) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kEligibilityInset, kEligibilityInset, kEligibilityInset, kEligibilityInset);
    auto* label = makeStudioLabel(text, kit::studioFont(kit::StudioFace::regular, kCalloutSize),
                                  kit::StudioPalette::primaryText, content);
    label->setWordWrap(true);
    layout->addWidget(label);
    // The fixed width gives the wrapped label a line length, so the height follows from the text.
    content->setFixedWidth(StudioEditActions::kEligibilityWidth);
    return content;
}

}  // namespace

StudioEditActions::StudioEditActions(model::TrackID track, playback::MixerController& controller,
                                     QWidget* parent)
    : QWidget(parent), track_(track), controller_(controller), popovers_(new track::CardPopoverSlot(this)) {
    // Makes the editors for Transform and Edit section. The callback uses this object's track and
    // controller, and the dismiss function it is given lets the editor close its own popover.
    factory_ = [this](MusicEditCardPopover which, std::function<void()> dismiss) {
        return track::makeMusicEditPopoverContent(which, track_, controller_, std::move(dismiss));
    };
    variants_ = makeAction(QStringLiteral("Variants"), this);
    transform_ = makeAction(QStringLiteral("Transform"), this);
    section_ = makeAction(QStringLiteral("Edit section"), this);
    separate_ = makeAction(QStringLiteral("Separate"), this);
    // On a narrow card the actions wrap onto further lines, each kept to the trailing edge.
    auto* layout = new kit::FlowLayout(this, 8, Qt::AlignRight);
    for (auto* button : {variants_, transform_, section_, separate_})
        layout->addWidget(button);

    connect(variants_, &QAbstractButton::clicked, this, &StudioEditActions::requestVariants);
    connect(transform_, &QAbstractButton::clicked, this, &StudioEditActions::requestTransform);
    connect(section_, &QAbstractButton::clicked, this, &StudioEditActions::requestSectionEdit);
    connect(separate_, &QAbstractButton::clicked, this, [this] { controller_.openStemSeparation(track_); });
    connect(&controller_, &playback::MixerController::sessionChanged, this, &StudioEditActions::refresh);
    // Support for separation can change without a session change, and refresh decides from it
    // whether Separate is shown.
    connect(&controller_, &playback::MixerController::capabilitiesChanged, this, &StudioEditActions::refresh);
    refresh();
}

// Variants stands for the whole line, since all four buttons are made alike. The channel card uses
// this height to keep Mute and Solo level with the first line.
int StudioEditActions::lineHeight() const {
    return variants_->sizeHint().height();
}

void StudioEditActions::refresh() {
    const auto state = controller_.session().trackState(track_);
    const bool usable = state.clip && !state.status.isBusy();
    const bool hasAsset = state.clip && state.clip->serverAssetID;

    // These three ask only for a clip and an idle track. A clip that fails an edit's own rules
    // leaves its button dimmed but enabled, because the press is what brings up the explanation.
    variants_->setEnabled(usable);
    transform_->setEnabled(usable);
    section_->setEnabled(usable);
    // With no explanation to open, Separate is disabled outright when the clip has no server
    // asset.
    separate_->setEnabled(usable && hasAsset);
    variants_->setContentOpacity(variantsEligibilityMessage(state) ? kIneligibleOpacity : 1.0);
    transform_->setContentOpacity(transformEligibilityMessage(state) ? kIneligibleOpacity : 1.0);
    section_->setContentOpacity(sectionEligibilityMessage(state) ? kIneligibleOpacity : 1.0);
    separate_->setContentOpacity(hasAsset ? 1.0 : kIneligibleOpacity);

    separate_->setVisible(controller_.supportsStemSeparation());
    // The missing clip has to be tested first, as the next branch looks inside the clip. After
    // that the narrower reason, a separated stem, comes before the general one.
    if (!state.clip)
        separate_->setToolTip(QStringLiteral("Load a clip first"));
    else if (!hasAsset && state.clip->separatedStem)
        separate_->setToolTip(QStringLiteral("A separated stem has no server audio of its own to separate"));
    else if (!hasAsset)
        separate_->setToolTip(QStringLiteral("Generate this clip while signed in to separate it"));
    else
        separate_->setToolTip(QStringLiteral("Isolate stems (drums, bass, vocals, other) from this clip"));
}

// Unlike the other two requests, an eligible press opens nothing and starts the generation at
// once.
void StudioEditActions::requestVariants() {
    const auto state = controller_.session().trackState(track_);
    if (variantsEligibilityMessage(state))
        show(MusicEditCardPopover::variantsEligibility, variants_);
    else
        controller_.generateVariations(track_);
}

void StudioEditActions::requestTransform() {
    const auto state = controller_.session().trackState(track_);
    // The same button anchors both outcomes; only the kind of popover differs.
    show(transformEligibilityMessage(state) ? MusicEditCardPopover::transformEligibility
                                            : MusicEditCardPopover::transform,
         transform_);
}

void StudioEditActions::requestSectionEdit() {
    const auto state = controller_.session().trackState(track_);
    show(sectionEligibilityMessage(state) ? MusicEditCardPopover::sectionEligibility
                                          : MusicEditCardPopover::section,
         section_);
}

void StudioEditActions::show(MusicEditCardPopover which, QWidget* anchor) {
    // Closes whatever is open before anything new is made, so popovers do not pile up. It happens
    // even if no content follows.
    dismissPopover();
    // The texts are computed when shown, from the clip as it is now.
    const auto state = controller_.session().trackState(track_);
    QWidget* content = nullptr;
    if (which == MusicEditCardPopover::transform || which == MusicEditCardPopover::section) {
        // Without a factory, or if it returns null, content stays null and nothing opens.
        if (factory_)
            content = factory_(which, [this] { dismissPopover(); });
    } else {
        // The message is worked out again here and may be absent by now; the popover then gets an
        // empty text.
        content = eligibilityContent(track::eligibilityMessage(which, state).value_or(QString()));
    }
    if (content)
        popovers_->open(which, anchor, content);
}

std::optional<MusicEditCardPopover> StudioEditActions::activePopover() const {
    return popovers_->active();
}

kit::Popover* StudioEditActions::openPopover() const {
    return popovers_->popover();
}

// Also serves as the dismiss callback handed to the editors, so closing from inside and from
// outside takes the same path.
void StudioEditActions::dismissPopover() {
    popovers_->close();
}

}  // namespace velmo::views::studio
