// The effects section of a channel card.

#include "views/studio/StudioEffectsPanel.h"

#include "model/RawValueEnum.h"
#include "playback/MixerController.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFlatSlider.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"
#include "views/studio/StudioLabels.h"
#include "views/studio/StudioToggle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace velmo::views::studio {
namespace {

using kit::StudioPalette;
using model::ChannelEffect;
using model::EffectKind;

// The veil and rowsOpacity() both read this value, so the opacity reported is the one the veil is
// built with.
constexpr qreal kBypassedOpacity = 0.4;
constexpr qreal kTriangleSize = 8;
constexpr qreal kTriangleGap = 6;

// The disclosure triangle with the section's caption; checked while open.
class DisclosureHeader final : public QAbstractButton {
public:
    explicit DisclosureHeader(QWidget* parent) : QAbstractButton(parent) {
        // Being checkable, the header holds the open state itself: a click flips it and toggled
        // then shows or hides the content. isExpanded() reads the same flag, so no separate copy
        // can drift from it.
        setCheckable(true);
        setFont(statusFont());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        kit::followColorScheme(this);
    }

    // Measured once per caption and font: the card asks for it on every paint, to ring the caption.
    QSize sizeHint() const override {
        // Two things can make the cached size stale. A new caption is caught here by comparing the
        // text, and a new font is caught in changeEvent(), which empties the cache. Any further
        // input to the size needs its own invalidation.
        if (!measured_ || measuredText_ != text()) {
            const QFontMetricsF metrics(font());
            measuredText_ = text();
            measured_ = QSizeF(kTriangleSize + kTriangleGap + metrics.horizontalAdvance(measuredText_),
                               metrics.height() + 2)
                            .toSize();
        }
        return *measured_;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor color = StudioPalette::secondaryText.resolve(kit::currentScheme());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres the triangle's 8-pixel box vertically. At a height of 20, top is 6: the open
        // triangle runs from (0, 7) and (8, 7) down to (4, 13), the closed one from (1, 6) and (1,
        // 14) to its tip at (7, 10).
        const qreal top = (height() - kTriangleSize) / 2;
        QPolygonF triangle;
        if (isChecked())
            triangle << QPointF(0, top + 1) << QPointF(kTriangleSize, top + 1)
                     << QPointF(kTriangleSize / 2, top + kTriangleSize - 1);
        else
            triangle << QPointF(1, top) << QPointF(kTriangleSize - 1, top + kTriangleSize / 2)
                     << QPointF(1, top + kTriangleSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(triangle);
        painter.setFont(font());
        painter.setPen(color);
        // The text starts 14 pixels in, after triangle and gap. The rectangle reaches past the
        // right edge, which does no harm because the text is left-aligned and painting is clipped
        // to the widget.
        painter.drawText(QRectF(kTriangleSize + kTriangleGap, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange)
            measured_.reset();
        QAbstractButton::changeEvent(event);
    }

private:
    mutable QString measuredText_;
    // Mutable because sizeHint() is const yet fills the cache; an empty optional means the size
    // must be measured again.
    mutable std::optional<QSize> measured_;
};

// A one-pixel hairline across the panel.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        kit::followColorScheme(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), StudioPalette::border.resolve(kit::currentScheme()));
    }
};

// Dims what lies under it to `opacity` by covering it with the card colour: the same pixels as drawing the
// rows at that opacity on the card, without a graphics effect (the card has one of its own, and Qt does not
// nest them). It follows its parent's size and lets every click through to nothing (the rows are disabled).
class Veil final : public QWidget {
public:
    Veil(qreal opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The veil is in no layout, so the parent's resize events are its only source of geometry.
        // The parent must not be null, as it is used here unchecked.
        parent->installEventFilter(this);
        kit::followColorScheme(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // Returning false lets the parent handle its own resize as well; the filter only listens.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        // The cover's alpha is the complement of the wanted opacity: for 0.4 the card colour is
        // laid on at 0.6, leaving 0.4 of each row pixel.
        QPainter(this).fillRect(rect(), StudioPalette::card.resolve(kit::currentScheme(), 1.0 - opacity_));
    }

private:
    qreal opacity_;
};

}  // namespace

StudioEffectsPanel::StudioEffectsPanel(model::TrackID track, playback::MixerController& controller,
                                       QWidget* parent)
    : QWidget(parent), track_(track), controller_(controller) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(4);
    header_ = new DisclosureHeader(this);
    layout->addWidget(header_);

    content_ = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    bypass_ = new StudioToggle(QStringLiteral("Bypass all"), content_);
    contentLayout->addWidget(bypass_);
    contentLayout->addWidget(new Divider(content_));
    rows_ = new QWidget(content_);
    auto* rowsLayout = new QVBoxLayout(rows_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(8);
    veil_ = new Veil(kBypassedOpacity, rows_);
    veil_->hide();
    contentLayout->addWidget(rows_);
    layout->addWidget(content_);
    // Matches the unchecked header. toggled fires only on a change, so the starting state has to
    // be set by hand.
    content_->setVisible(false);

    connect(header_, &QAbstractButton::toggled, content_, &QWidget::setVisible);
    connect(bypass_, &StudioToggle::switched, this, [this](bool on) {
        controller_.setEffectsBypassed(on, track_);
        // Reading the state back at once makes the toggle and rows show what the controller holds,
        // without relying on a signal from it.
        refresh();
    });
    connect(&controller_, &playback::MixerController::effectsChanged, this, &StudioEffectsPanel::refresh);
    connect(&controller_, &playback::MixerController::bypassedTracksChanged, this,
            &StudioEffectsPanel::refresh);
    refresh();
}

qreal StudioEffectsPanel::rowsOpacity() const {
    // isVisibleTo() is used because isVisible() would be false whenever the section is collapsed
    // or the card is off screen. This asks only whether the veil itself is hidden inside the rows,
    // so the answer holds in a closed section too.
    return veil_->isVisibleTo(rows_) ? kBypassedOpacity : 1.0;
}

bool StudioEffectsPanel::isExpanded() const {
    return header_->isChecked();
}

StudioToggle* StudioEffectsPanel::effectToggle(EffectKind kind) const {
    // Null for a kind the track has no row for. Callers should not keep the pointer: rebuildRows()
    // deletes the toggles when the list of kinds changes.
    return rowWidgets_.contains(kind) ? rowWidgets_.value(kind).toggle : nullptr;
}

kit::StudioFlatSlider* StudioEffectsPanel::effectSlider(EffectKind kind) const {
    return rowWidgets_.contains(kind) ? rowWidgets_.value(kind).slider : nullptr;
}

double StudioEffectsPanel::sliderValue(const ChannelEffect& effect) {
    // The low-pass cutoff is converted to slider travel here, and withSliderValue() converts it
    // back. The two must stay inverse, or the handle would jump when refresh() writes the stored
    // value to the slider after an edit.
    return effect.kind == EffectKind::lowPass ? model::lowPassTravelForFirst(effect.first) : effect.mix;
}

ChannelEffect StudioEffectsPanel::withSliderValue(ChannelEffect effect, double value) {
    if (effect.kind == EffectKind::lowPass)
        effect.first = model::lowPassFirstForTravel(value);
    else
        effect.mix = value;
    return effect;
}

// Looks the effect up in the snapshot of the last refresh. A kind that is not in it yields an
// effect with only the kind set and defaults elsewhere.
ChannelEffect StudioEffectsPanel::shownEffect(EffectKind kind) const {
    for (const auto& effect : shown_) {
        if (effect.kind == kind)
            return effect;
    }
    return ChannelEffect{kind};
}

void StudioEffectsPanel::rebuildRows(const QVector<ChannelEffect>& effects) {
    for (const auto& row : rowWidgets_) {
        // The toggle's parent is the row's line widget, so this one delete also removes the
        // slider, the layout and their connections. It is immediate, so the row handlers, which
        // end in refresh(), rely on an edit leaving the list of kinds unchanged.
        delete row.toggle->parentWidget();
    }
    rowWidgets_.clear();
    for (const auto& effect : effects) {
        const EffectKind kind = effect.kind;
        auto* line = new QWidget(rows_);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        auto* toggle = new StudioToggle(model::rawValue(kind), line);
        auto* slider = new kit::StudioFlatSlider(0, 1, line);
        lineLayout->addWidget(toggle);
        lineLayout->addWidget(slider, 1);
        rows_->layout()->addWidget(line);
        // Widgets are found by kind, so each kind may appear only once in a track's effects.
        rowWidgets_.insert(kind, Row{toggle, slider});
        connect(toggle, &StudioToggle::switched, this, [this, kind](bool on) {
            // The handler captures the kind and not the effect: rows outlive many value changes,
            // and an effect captured when the row was built would write old values back.
            ChannelEffect changed = shownEffect(kind);
            changed.enabled = on;
            controller_.updateEffect(changed, track_);
            refresh();
        });
        connect(slider, &kit::StudioFlatSlider::valueEdited, this, [this, kind](double value) {
            controller_.updateEffect(withSliderValue(shownEffect(kind), value), track_);
            refresh();
        });
    }
    // The toggles share the widest one's width, so the sliders start in one column.
    int widest = 0;
    for (const auto& row : rowWidgets_)
        widest = std::max(widest, row.toggle->sizeHint().width());
    for (const auto& row : rowWidgets_)
        row.toggle->setMinimumWidth(widest);
}

void StudioEffectsPanel::refresh() {
    const QVector<ChannelEffect> effects = controller_.effects().value(track_);
    const bool bypassed = controller_.bypassedTracks().contains(track_);

    // The comparison below includes order, so the same effects in a new order also rebuild the
    // rows.
    QList<EffectKind> kinds;
    for (const auto& effect : effects)
        kinds << effect.kind;
    // Rows are rebuilt only when the kinds change, never under a slider being dragged.
    if (kinds != rowKinds_) {
        rebuildRows(effects);
        rowKinds_ = kinds;
    }
    // Replaced on every refresh, even when the rows stay, because the next edit takes its
    // unchanged fields from here.
    shown_ = effects;
    for (const auto& effect : effects) {
        const Row row = rowWidgets_.value(effect.kind);
        row.toggle->setChecked(effect.enabled);
        row.slider->setValue(sliderValue(effect));
    }

    header_->setText(bypassed ? QStringLiteral("EFFECTS · BYPASSED") : QStringLiteral("EFFECTS"));
    // The caption's width differs between the two texts, so the layout has to ask for the size
    // hint again.
    header_->updateGeometry();
    bypass_->setChecked(bypassed);
    rows_->setEnabled(!bypassed);
    veil_->setVisible(bypassed);
    // Rows made by rebuildRows() are newer children than the veil and so stack above it; without
    // raising it they would be drawn undimmed.
    veil_->raise();
}

}  // namespace velmo::views::studio
