// The Generate capsule and its settings popover.

#include "views/studio/StudioGenerateControl.h"

#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"
#include "views/studio/StudioGenerateSettingsPopover.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;

constexpr qreal kDimmedLabel = 0.55;
constexpr int kDividerHeight = 20;
constexpr qreal kDividerOpacity = 0.3;
constexpr qreal kGearSize = 12;

// A half of the capsule: white content inside its own padding, no chrome; the capsule draws the fill. Reached
// with the keyboard, the half carries the kit's focus ring in white, a pill inside its own rectangle.
class CapsuleHalf final : public QAbstractButton {
public:
    CapsuleHalf(QMargins padding, QWidget* parent)
        : QAbstractButton(parent), padding_(padding), focusRing_(new kit::FocusRing(this)) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The half can be reached with the Tab key but does not take focus when clicked.
        setFocusPolicy(Qt::TabFocus);
        kit::usePointingHandCursor(this);
    }

    void setLabelOpacity(qreal opacity) {
        labelOpacity_ = opacity;
        update();
    }
    qreal labelOpacity() const { return labelOpacity_; }
    // Neither repaints nor asks for a new layout, so set the symbol while building the control,
    // before it is measured and shown.
    void setSymbol(const QString& symbol) { symbol_ = symbol; }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // A symbol replaces the text in the width, but the height below comes from the font either
        // way. Two halves with the same font and vertical padding are therefore equally tall, gear
        // or text. The gear half is 12 + 10 + 10 = 32 wide.
        const qreal content = symbol_.isEmpty() ? metrics.horizontalAdvance(text()) : kGearSize;
        return QSizeF(content + padding_.left() + padding_.right(),
                      metrics.height() + padding_.top() + padding_.bottom())
            .toSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF pill = QRectF(rect()).adjusted(1, 1, -1, -1);
        // Painted before the label opacity is set, so a dimmed label does not dim the ring.
        focusRing_->paint(painter, pill, pill.height() / 2, true);
        painter.setOpacity(labelOpacity_);
        const QRectF content = QRectF(rect()).marginsRemoved(padding_);
        if (!symbol_.isEmpty()) {
            kit::drawSymbol(painter, symbol_,
                            QRectF(content.center().x() - kGearSize / 2, content.center().y() - kGearSize / 2,
                                   kGearSize, kGearSize),
                            Qt::white);
            return;
        }
        painter.setFont(font());
        painter.setPen(Qt::white);
        painter.drawText(content, Qt::AlignCenter, text());
    }

private:
    QMargins padding_;
    kit::FocusRing* focusRing_;
    qreal labelOpacity_ = 1;
    QString symbol_;
};

}  // namespace

StudioGenerateControl::StudioGenerateControl(model::TrackID track, playback::MixerController& controller,
                                             bool showsModelPicker, QWidget* parent)
    : QWidget(parent), track_(track), controller_(controller), showsModelPicker_(showsModelPicker) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Margins run left, top, right, bottom: the label gets 14 on the capsule's rounded end and 12
    // towards the divider.
    auto* generate = new CapsuleHalf(QMargins(14, 7, 12, 7), this);
    generate->setFont(kit::studioFont(kit::StudioFace::medium, 13));
    generate_ = generate;
    auto* settings = new CapsuleHalf(QMargins(10, 7, 10, 7), this);
    // No text is drawn in this half, but its height is measured from this font; it must match the
    // Generate half's.
    settings->setFont(kit::studioFont(kit::StudioFace::medium, 13));
    settings->setSymbol(QStringLiteral("gearshape.fill"));
    // The gear has no text, so assistive tools need a name given explicitly.
    settings->setAccessibleName(QStringLiteral("Generation settings"));
    settings_ = settings;

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);  // the divider is painted in this gap
    layout->addWidget(generate_);
    layout->addWidget(settings_);

    connect(generate_, &QAbstractButton::clicked, this, [this] { controller_.generateClip(track_); });
    connect(settings_, &QAbstractButton::clicked, this, &StudioGenerateControl::openSettings);
    connect(&controller_, &playback::MixerController::sessionChanged, this, &StudioGenerateControl::refresh);
    kit::followColorScheme(this);
    refresh();
}

bool StudioGenerateControl::isShowingSettings() const {
    // The popover is not created until the settings are first opened, hence the null test.
    return popover_ && popover_->isOpen();
}

qreal StudioGenerateControl::generateLabelOpacity() const {
    // The cast holds because the constructor only ever stores a CapsuleHalf in generate_;
    // refresh() depends on the same.
    return static_cast<CapsuleHalf*>(generate_)->labelOpacity();
}

void StudioGenerateControl::refresh() {
    const auto state = controller_.session().trackState(track_);
    const bool generating = state.status.kind() == model::GenerationStatus::Case::generating;
    // Label and enabled state come from separate sources: the track's status picks the text, the
    // controller decides whether a click is possible. The button can thus read "Generate" and
    // still be disabled.
    const bool canGenerate = controller_.canGenerate(track_);
    generate_->setText(generating ? QStringLiteral("Generating…") : QStringLiteral("Generate"));
    generate_->setEnabled(canGenerate);
    static_cast<CapsuleHalf*>(generate_)->setLabelOpacity(canGenerate ? 1.0 : kDimmedLabel);
    // The two labels differ in width, so the capsule must be laid out again.
    generate_->updateGeometry();
}

void StudioGenerateControl::openSettings() {
    // Built once and reused on later openings. The content follows the session through its own
    // connection, so it needs no update here before it is shown.
    if (!popover_) {
        popover_ = new kit::Popover(settings_);
        content_ = new StudioGenerateSettingsPopover(track_, controller_, showsModelPicker_);
        popover_->setContent(content_);
    }
    popover_->open();
}

void StudioGenerateControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const qreal radius = bounds.height() / 2;
    // Stays in force for the divider too, which is filled as a rectangle and not stroked.
    painter.setPen(Qt::NoPen);
    painter.setBrush(StudioPalette::accent.resolve(kit::currentScheme()));
    painter.drawRoundedRect(bounds, radius, radius);
    QColor divider(Qt::white);
    divider.setAlphaF(kDividerOpacity);
    painter.setBrush(divider);
    // QRect::right() is the last pixel inside the rectangle, so one more is the first pixel of the
    // layout's gap. With the Generate half at 0 and 80 wide, right() is 79, the divider takes 80
    // and the gear half starts at 81. Changing the layout's spacing means changing this too.
    const qreal x = generate_->geometry().right() + 1;
    painter.drawRect(QRectF(x, (height() - kDividerHeight) / 2.0, 1, kDividerHeight));
}

}  // namespace velmo::views::studio
