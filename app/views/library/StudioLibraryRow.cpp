// One card of the audio library.

#include "views/library/StudioLibraryRow.h"

#include "views/kit/ActivityIndicator.h"
#include "views/kit/ClampedLabel.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/DraggableFile.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/library/LibraryRowText.h"
#include "views/library/LibraryWaveform.h"
#include "views/library/LoadMenu.h"
#include "views/library/PreviewPlayhead.h"
#include "views/library/StudioTabScreen.h"
#include "views/track/WaveformClipMenu.h"
#include "views/track/WaveformStarButton.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace velmo::views::library {
namespace {

using kit::StudioPalette;

// Gap in pixels between the star and the right and bottom edges of the waveform block.
constexpr int kStarInset = 6;
// The download state never covers the star.
constexpr int kOverlayTrailingInset = 36;

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(kit::monospacedFont(10, QFont::Medium));
    return label;
}

// "Couldn’t load audio · Retry": a plain text button in the caption style.
class PlainTextButton : public QAbstractButton {
public:
    // The button paints its own text, so the font set here has to match the one sizeHint()
    // measures; both read font().
    PlainTextButton(const QString& text, QWidget* parent)
        : QAbstractButton(parent), focusRing_(new kit::FocusRing(this)) {
        setText(text);
        setFont(kit::monospacedFont(10, QFont::Medium));
        kit::usePointingHandCursor(this);
    }
    // The text is drawn centred, so the extra 8 and 6 pixels become 4 on each side and 3 above and
    // below.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is resolved at each paint, so this button needs no entry in the card's colour
        // scheme callback. While pressed it is drawn with 0.6 instead of 1.0.
        painter.setPen(StudioPalette::secondaryText.resolve(kit::currentScheme(), isDown() ? 0.6 : 1.0));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        focusRing_->paint(painter, QRectF(rect()), 4);
    }

private:
    kit::FocusRing* focusRing_;
};

}  // namespace

// Builds the parts first, then wires them, then fills them. refreshState() dereferences widgets
// from every section, including drag_ and the children made by buildWaveformBlock(), so the two
// refresh calls have to stay last.
StudioLibraryRow::StudioLibraryRow(playback::MixerController& controller,
                                   velmo::library::AudioPreviewProgress* progress, QWidget* parent)
    : CardFrame(parent), controller_(controller) {
    QVBoxLayout* left = columnLayout();
    // Both come from the gateway at any length: on a narrow card they share the line and end in "…"
    // rather than widen the card past the screen. Like the prompt they are plain text: markup in them can
    // neither restyle the card nor make it load anything.
    title_ = new kit::ClampedLabel(1, this);
    title_->setFont(kit::studioFont(kit::StudioFace::medium, 13));
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    details_ = new kit::ClampedLabel(1, this);
    details_->setFont(kit::monospacedFont(10, QFont::Medium));
    details_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    details_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    titleLine()->addWidget(title_, 0, Qt::AlignVCenter);
    // The stretch between them pushes the title to the left edge and the details to the right.
    titleLine()->addStretch(1);
    titleLine()->addWidget(details_, 0, Qt::AlignVCenter);

    prompt_ = new kit::ClampedLabel(2, this);
    prompt_->setFont(kit::studioFont(kit::StudioFace::regular, 13));
    left->addWidget(prompt_);

    left->addWidget(buildWaveformBlock(progress));

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    right->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto* rightColumn = new QWidget(this);
    // A fixed width gives the action column the same size on each card, whatever its buttons show.
    rightColumn->setFixedWidth(kActionColumnWidth);
    rightColumn->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    previewButton_ = new kit::StudioButton(kit::StudioButton::Kind::secondary, QString(), rightColumn);
    previewButton_->setSymbol(QStringLiteral("play.fill"));
    loadMenu_ = new LoadMenu(rightColumn);
    infoButton_ = new kit::StudioButton(kit::StudioButton::Kind::secondary, QString(), rightColumn);
    infoButton_->setSymbol(QStringLiteral("info.circle"));
    infoButton_->setToolTip(QStringLiteral("View the prompt Stable Audio 3 received"));
    infoButton_->setAccessibleName(QStringLiteral("View the augmented prompt"));
    right->addWidget(previewButton_, 0, Qt::AlignHCenter);
    right->addWidget(loadMenu_, 0, Qt::AlignHCenter);
    right->addWidget(infoButton_, 0, Qt::AlignHCenter);
    rowLayout()->addWidget(rightColumn);

    drag_ = new kit::DraggableFile(this);

    // Most clicks are forwarded signal to signal: the card changes nothing itself and waits for
    // the screen to hand it a new row or playing flag. The prompt popover is the exception, opened
    // by the card.
    connect(previewButton_, &QAbstractButton::clicked, this, &StudioLibraryRow::previewToggled);
    connect(star_, &QAbstractButton::clicked, this, &StudioLibraryRow::starToggled);
    connect(retryButton_, &QAbstractButton::clicked, this, &StudioLibraryRow::retryRequested);
    connect(loadMenu_, &LoadMenu::trackChosen, this, &StudioLibraryRow::loadRequested);
    connect(infoButton_, &QAbstractButton::clicked, this, &StudioLibraryRow::showPromptPopover);
    // The track names and busy flags follow the controller.
    connect(&controller_, &playback::MixerController::sessionChanged, this,
            &StudioLibraryRow::refreshLoadMenu);

    // The callback uses star_ and preparing_, so it is registered after buildWaveformBlock() has
    // created them. The caption in the preparing line has no member of its own and is reached
    // through findChildren.
    kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        setLabelColor(title_, StudioPalette::primaryText, scheme);
        setLabelColor(details_, StudioPalette::secondaryText, scheme);
        setLabelColor(prompt_, StudioPalette::secondaryText, scheme);
        star_->setActiveTint(StudioPalette::accent.resolve(scheme));
        for (auto* label : preparing_->findChildren<QLabel*>())
            setLabelColor(label, StudioPalette::secondaryText, scheme);
    });
    refreshTexts();
    refreshState();
}

// The children overlap, so they have no layout and are placed by layoutWaveformBlock(). The event
// filter calls that function on a resize, and it dereferences all five of them, so they must be
// created here before the block can receive one.
QWidget* StudioLibraryRow::buildWaveformBlock(velmo::library::AudioPreviewProgress* progress) {
    waveformBlock_ = new QWidget(this);
    waveformBlock_->setFixedHeight(WaveformBox::kHeight);
    waveformBlock_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    waveformBlock_->installEventFilter(this);
    waveform_ = new LibraryWaveform(waveformBlock_);
    waveform_->setDimmed(true);
    playhead_ = new PreviewPlayhead(progress, waveformBlock_);
    retryButton_ = new PlainTextButton(QStringLiteral("Couldn’t load audio · Retry"), waveformBlock_);
    preparing_ = new QWidget(waveformBlock_);
    auto* preparingLine = new QHBoxLayout(preparing_);
    preparingLine->setContentsMargins(0, 0, 0, 0);
    preparingLine->setSpacing(6);
    // Equal stretches on both sides keep the spinner and its caption centred in whatever width the
    // line is given.
    preparingLine->addStretch(1);
    preparingLine->addWidget(new kit::ActivityIndicator(16, preparing_));
    preparingLine->addWidget(captionLabel(QStringLiteral("Preparing audio…"), preparing_));
    preparingLine->addStretch(1);
    preparing_->setToolTip(QStringLiteral("Preparing audio…"));
    star_ = new track::WaveformStarButton(waveformBlock_);
    // Without a layout nothing else sizes the star. layoutWaveformBlock() moves it by its current
    // width and height, so the size has to be set beforehand.
    star_->resize(star_->sizeHint());
    return waveformBlock_;
}

// The screen calls this for every card on each store signal, so an equal row returns early and
// costs one comparison.
void StudioLibraryRow::setRow(const velmo::library::AudioLibraryRow& row) {
    if (row == row_)
        return;
    row_ = row;
    refreshTexts();
    refreshState();
}

void StudioLibraryRow::setPlaying(bool playing) {
    if (playing == playing_)
        return;
    playing_ = playing;
    refreshState();
}

// A session change makes the screen recompute the context for all cards; those whose context stays
// the same skip the refresh.
void StudioLibraryRow::setLoadContext(const std::optional<model::MusicContext>& context) {
    if (context == loadContext_)
        return;
    loadContext_ = context;
    refreshState();
}

// Fills in what depends on the asset alone. Without a prompt the label shows a dash while its
// tooltip stays empty. The info button follows whether a final prompt is present, so a present but
// empty one still shows it.
void StudioLibraryRow::refreshTexts() {
    const gateway::RemoteAsset& asset = row_.asset;
    title_->setFullText(operationDisplayName(asset.operationType));
    details_->setFullText(libraryDetailsLine(asset));
    prompt_->setFullText(asset.prompt.value_or(QStringLiteral("—")));
    prompt_->setToolTip(asset.prompt.value_or(QString()));
    infoButton_->setVisible(asset.finalPrompt.has_value());
    star_->setStarred(asset.starred);
}

// Derives the rest from three inputs: the cached file, the playing flag and the load context. Each
// setter reruns all of it, so the outcome doesn't depend on the order in which the screen calls
// them.
void StudioLibraryRow::refreshState() {
    const bool cached = row_.localURL.has_value();
    waveform_->setFile(row_.localURL);
    waveform_->setDimmed(!playing_);
    playhead_->setVisible(playing_);
    // A cached file shows no download state, whatever an earlier failure says.
    retryButton_->setVisible(!cached && row_.downloadFailed);
    // Together with the line above this gives three cases. Cached shows neither, not cached and
    // failed shows Retry, and not cached without a failure shows the preparing line.
    preparing_->setVisible(!cached && !row_.downloadFailed);
    setHighlighted(playing_);

    previewButton_->setSymbol(playing_ ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    const QString previewHelp =
        playing_ ? QStringLiteral("Stop preview") : QStringLiteral("Preview this loop");
    previewButton_->setToolTip(previewHelp);
    previewButton_->setAccessibleName(previewHelp);
    previewButton_->setEnabled(cached);

    // Loading needs both a file and a context. The tooltip explains the missing file first, so a
    // card lacking both says the audio is still being prepared.
    loadMenu_->setEnabled(cached && loadContext_.has_value());
    if (!cached)
        loadMenu_->setToolTip(QStringLiteral("Still preparing this loop’s audio."));
    else if (!loadContext_)
        loadMenu_->setToolTip(QStringLiteral(
            "This clip’s original tempo wasn’t recorded, so it can’t be placed on the bar grid."));
    else
        loadMenu_->setToolTip(QStringLiteral("Load this loop into a mixer track"));
    refreshLoadMenu();

    // The URL is handed over even when empty, so a card whose cached file goes away stops offering
    // the old one for dragging.
    drag_->setFile(row_.localURL, QStringLiteral("Drag this loop into Ableton or Finder"));
    layoutWaveformBlock();
}

// Rebuilds the whole item list, since names and busy flags can both change with the session. It
// runs on its own for sessionChanged and as part of refreshState(). A busy track is listed with
// false as its last field.
void StudioLibraryRow::refreshLoadMenu() {
    const model::MixerSession& session = controller_.session();
    QList<LoadMenu::Item> items;
    for (const model::TrackID track : model::allCases<model::TrackID>()) {
        // A track the session holds no state for is never busy.
        const auto state = session.tracks.constFind(track);
        const bool busy = state != session.tracks.cend() && state->status.isBusy();
        items.append({track, controller_.displayName(track), !busy});
    }
    loadMenu_->setItems(items);
}

// Does nothing without a final prompt or while a popover is open. A popover that has closed but is
// still waiting for deletion does not block a new one.
void StudioLibraryRow::showPromptPopover() {
    if (!row_.asset.finalPrompt || (promptPopover_ && promptPopover_->isOpen()))
        return;
    promptPopover_ = new kit::Popover(infoButton_);
    promptPopover_->setContent(track::makePromptInfoContent(
        {QStringLiteral("Prompt sent to Stable Audio 3"), *row_.asset.finalPrompt}));
    // The popover deletes itself after closing. promptPopover_ is a QPointer, so it turns null at
    // that point rather than dangling.
    connect(promptPopover_, &kit::Popover::closed, promptPopover_, &QObject::deleteLater);
    promptPopover_->open();
}

// The event is passed on to the base class rather than swallowed, so the block still handles its
// own resize.
bool StudioLibraryRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == waveformBlock_ && event->type() == QEvent::Resize)
        layoutWaveformBlock();
    return CardFrame::eventFilter(watched, event);
}

// Places the overlapping children by hand. The waveform and playhead share the full block, so
// their horizontal positions line up. In a block 400 wide the overlay spans the first 364 pixels,
// and the download state is centred in that part rather than in the whole block.
void StudioLibraryRow::layoutWaveformBlock() {
    const QRect block(QPoint(0, 0), waveformBlock_->size());
    waveform_->setGeometry(block);
    playhead_->setGeometry(block);
    const QRect overlay = block.adjusted(0, 0, -kOverlayTrailingInset, 0);
    const QSize retrySize = retryButton_->sizeHint();
    retryButton_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, retrySize, overlay));
    preparing_->setGeometry(overlay);
    // QRect::right() and bottom() are one less than the width and height for a rectangle at the
    // origin, hence the + 1. For a block 400 wide and a star 22 wide, x is 400 - 6 - 22 = 372.
    star_->move(block.right() + 1 - kStarInset - star_->width(),
                block.bottom() + 1 - kStarInset - star_->height());
    // Keeps the star above the waveform and playhead, which cover the same area and would
    // otherwise be able to take its clicks.
    star_->raise();
}

}  // namespace velmo::views::library
