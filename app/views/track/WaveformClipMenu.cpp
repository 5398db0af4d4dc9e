// The clip options chip, its menu and the prompt-info popover.

#include "views/track/WaveformClipMenu.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::track {

namespace {

// Keeps a copy of the clip and derives the chip's tint, the menu's items and the popover's lines
// from it. New state comes in through setClip(); a click runs openMenu(), whose items lead out to
// toggleStarRequested() or on to openPromptInfo(). promptInfoLines() decides whether there is
// anything to tell, and an empty list keeps the popover from opening or closes an open one.
constexpr int kPromptInfoWidth = 300;
constexpr int kPromptInfoPadding = 14;
constexpr int kPromptInfoSpacing = 8;

// A line of the prompt-info popover, in `role`'s colour for the scheme shown now and after every change.
QLabel* infoLine(const QString& text, const QFont& font, const kit::ColorRole& role) {
    auto* label = new QLabel(text);
    // A prompt is free text: as plain text, characters such as < are shown and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    // `role` is captured by reference and read again at later scheme changes, so it must outlive
    // the label; a temporary would not do.
    kit::followColorScheme(label, [label, &role](kit::ColorScheme scheme) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, role.resolve(scheme));
        label->setPalette(palette);
    });
    return label;
}

}  // namespace

// The widget is returned without a parent, so the caller must give it an owner. The labels belong
// to it through its layout.
QWidget* makePromptInfoContent(const QStringList& lines) {
    const QFont captionFont = kit::monospacedFont(10, QFont::Medium);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kPromptInfoPadding, kPromptInfoPadding, kPromptInfoPadding,
                               kPromptInfoPadding);
    layout->setSpacing(kPromptInfoSpacing);
    layout->addWidget(infoLine(lines[0], captionFont, kit::StudioPalette::secondaryText));
    auto* prompt =
        infoLine(lines[1], kit::studioFont(kit::StudioFace::regular, 12), kit::StudioPalette::primaryText);
    prompt->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(prompt);
    for (const QString& line : lines.mid(2))
        layout->addWidget(infoLine(line, captionFont, kit::StudioPalette::secondaryText));
    // The labels wrap, so this width decides where their lines break: 300 - 2 × 14 leaves 272 px
    // for text.
    content->setFixedWidth(kPromptInfoWidth);
    return content;
}

WaveformClipMenu::WaveformClipMenu(QWidget* parent) : WaveformChip(parent), menu_(new kit::StudioMenu(this)) {
    setSymbol(QStringLiteral("ellipsis"));
    setToolTip(QStringLiteral("Clip options"));
    connect(this, &QAbstractButton::clicked, this, &WaveformClipMenu::openMenu);
}

void WaveformClipMenu::pinToParentCorner() {
    if (auto* host = parentWidget()) {
        host->installEventFilter(this);
        placeInCorner();
    }
}

void WaveformClipMenu::placeInCorner() {
    auto* host = parentWidget();
    resize(sizeHint());
    // The resize has to come first, as the position depends on the chip's own size: in a host of
    // 400 × 54, a chip of 20 × 20 goes to x = 400 - 20 - 6 = 374 and y = 54 - 20 - 6 = 28.
    move(host->width() - width() - kOverlayInset, host->height() - height() - kOverlayInset);
    // Siblings created after the chip would otherwise cover it.
    raise();
}

bool WaveformClipMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeInCorner();
    return WaveformChip::eventFilter(watched, event);
}

void WaveformClipMenu::setClip(const model::Clip& clip) {
    // Taken before clip_ changes, to tell below whether the text differs: a clip that changed only
    // its star leaves an open popover alone.
    const QStringList shown = promptInfoLines(clip_);
    clip_ = clip;
    setActive(clip.starred);
    // An open prompt-info popover speaks of the clip on the track now: a clip that replaced the one it was
    // opened for shows its own prompt, or closes it when it carries none.
    if (isPromptInfoOpen() && promptInfoLines(clip_) != shown) {
        if (promptInfoLines(clip_).isEmpty())
            promptInfo_->close();
        else
            fillPromptInfo();
    }
}

// Hiding the chip does not reset clip_, which keeps the last clip set until one with an asset id
// arrives.
void WaveformClipMenu::showForClip(const std::optional<model::Clip>& clip) {
    const bool fromGateway = clip && clip->serverAssetID.has_value();
    if (fromGateway)
        setClip(*clip);
    else if (isPromptInfoOpen())
        promptInfo_->close();  // the popover belongs to the chip and goes with it
    setVisible(fromGateway);
}

bool WaveformClipMenu::isPromptInfoOpen() const {
    // The pointer is null before the first opening and again once a closed popover has been
    // deleted; between closing and deletion, isOpen() gives the answer.
    return promptInfo_ && promptInfo_->isOpen();
}

// Gives two lines, or three when promptRewritten holds a value. Unset is not the same as false:
// nothing is known of a rewrite then, and no line claims that it was off.
QStringList WaveformClipMenu::promptInfoLines(const model::Clip& clip) {
    if (!clip.finalPrompt)
        return {};
    QStringList lines{QStringLiteral("Prompt sent to Stable Audio 3"), *clip.finalPrompt};
    if (clip.promptRewritten)
        lines << (*clip.promptRewritten
                      ? QStringLiteral("AI rewrite: on")
                      : QStringLiteral("AI rewrite: off — raw prompt (set GROQ_API_KEY to enable)"));
    return lines;
}

void WaveformClipMenu::openMenu() {
    menu_->clear();
    const bool starred = clip_.starred;
    auto* star =
        menu_->addItem(starred ? QStringLiteral("star.slash") : QStringLiteral("star"),
                       starred ? QStringLiteral("Unstar this clip") : QStringLiteral("Star this clip"));
    connect(star, &QAction::triggered, this, &WaveformClipMenu::toggleStarRequested);
    if (clip_.finalPrompt) {
        auto* info = menu_->addItem(QStringLiteral("info.circle"), QStringLiteral("Prompt info"));
        connect(info, &QAction::triggered, this, &WaveformClipMenu::openPromptInfo);
    }
    menu_->popupBelow(this);
}

void WaveformClipMenu::openPromptInfo() {
    // setClip() may have replaced the clip while the menu was open, so the prompt is checked again
    // here.
    if (promptInfoLines(clip_).isEmpty())
        return;
    // Each opening makes a new popover. The former one may still be open or already be waiting for
    // its deletion; a second deleteLater() does no harm.
    if (promptInfo_)
        promptInfo_->deleteLater();
    promptInfo_ = new kit::Popover(this);
    connect(promptInfo_, &kit::Popover::closed, promptInfo_, &QObject::deleteLater);
    fillPromptInfo();
    promptInfo_->open();
}

void WaveformClipMenu::fillPromptInfo() {
    // The popover drops the content it replaces later; hidden, it takes no room until then.
    if (auto* shown = promptInfo_->content())
        shown->hide();
    promptInfo_->setContent(makePromptInfoContent(promptInfoLines(clip_)));
}

}  // namespace velmo::views::track
