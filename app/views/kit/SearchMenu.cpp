// The searchable menu's trigger, popover content, rows and keyboard handling.

#include "views/kit/SearchMenu.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PanelPainting.h"
#include "views/kit/Popover.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioScrollBars.h"
#include "views/kit/StudioSymbols.h"
#include "views/kit/StudioTextField.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace velmo::views::kit {
namespace {

constexpr int kPopoverWidth = 220;
constexpr int kPopoverPadding = 10;
constexpr int kMaximumListHeight = 200;
constexpr qreal kTriggerFontSize = 10;
constexpr qreal kChevronSize = 8;
// The pill's room beside its label: padding on both sides and the chevron after a gap.
constexpr qreal kTriggerPadding = 8;
constexpr qreal kChevronGap = 4;
// Comes to 28 px. The size hints and shownLabel() count with it and paintEvent lays out the same
// parts, so a change to one of them must be made in all.
constexpr qreal kTriggerChrome = 2 * kTriggerPadding + kChevronGap + kChevronSize;

// One choosable row: its text, a checkmark when selected, a tinted background when selected; the accent fill
// with white text while the keyboard highlights it. The whole row is the click target.
class OptionRow : public QAbstractButton {
public:
    // Rows take no focus, so clicking one leaves the keyboard in the search field, where the arrow
    // keys and Return are handled.
    OptionRow(const MenuRow& row, QWidget* parent) : QAbstractButton(parent), selected_(row.selected) {
        setText(row.text);
        setFont(studioFont(StudioFace::regular, 13));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(row.text);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // 8 px of padding on each side, a gap of 8 and the 11 px checkmark: 35 in all, the same 35
        // that paintEvent takes off the width before shortening the text.
        return QSizeF(metrics.horizontalAdvance(text()) + 16 + 8 + 11, metrics.height() + 14).toSize();
    }

    void setHighlighted(bool highlighted) {
        highlighted_ = highlighted;
        update();
    }
    bool isHighlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto scheme = currentScheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (highlighted_ || selected_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(highlighted_ ? StudioPalette::accent.resolve(scheme)
                                          : StudioPalette::accent.resolve(scheme, 0.12));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QColor ink = highlighted_ ? QColor(Qt::white) : StudioPalette::primaryText.resolve(scheme);
        painter.setPen(ink);
        painter.setFont(font());
        // The checkmark's room is kept free in unselected rows too, so a row 200 px wide has 165
        // px for its text whether or not it is selected.
        painter.drawText(QRectF(rect()).adjusted(8, 0, -8 - 11 - 8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, width() - 35));
        if (selected_)
            drawSymbol(painter, QStringLiteral("checkmark"),
                       QRectF(width() - 8 - 11, (height() - 11) / 2.0, 11, 11),
                       highlighted_ ? ink : StudioPalette::accent.resolve(scheme));
    }

private:
    bool selected_;
    bool highlighted_ = false;
};

const QString kNoMatches = QStringLiteral("No matches");

}  // namespace

QString normalisedMenuQuery(const QString& query) {
    return query.trimmed().toLower();
}

// Keeps the options' own order and spelling; only the comparison ignores case. " VI " becomes "vi"
// and finds both "Viola" and "Violin", while a query of blanks alone returns the whole list.
QStringList optionsMatching(const QStringList& options, const QString& query) {
    const auto needle = normalisedMenuQuery(query);
    if (needle.isEmpty())
        return options;
    QStringList matches;
    for (const auto& name : options)
        if (name.toLower().contains(needle))
            matches.append(name);
    return matches;
}

SearchMenu::SearchMenu(const QString& accessibleName, const QString& placeholder, QWidget* parent)
    : QAbstractButton(parent), placeholder_(placeholder), focusRing_(new FocusRing(this)) {
    setAccessibleName(accessibleName);
    setFont(monospacedFont(kTriggerFontSize, QFont::Medium));
    // A pill may be given less than its text needs (a long free-text label in a narrow card): it then ends
    // the text in an ellipsis instead of spilling past its neighbours.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SearchMenu::toggle);
    followColorScheme(this);
}

QSize SearchMenu::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up: a pill a fraction of a pixel short of its label would end it in an ellipsis.
    const auto width = metrics.horizontalAdvance(triggerText()) + kTriggerChrome;
    // The taller of label and chevron, with 5 px above and below it.
    const auto height = qMax(metrics.height(), kChevronSize) + 10;
    return QSize(qCeil(width), qCeil(height));
}

QSize SearchMenu::minimumSizeHint() const {
    const QSize natural = sizeHint();
    const int ellipsisWidth =
        qCeil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("\u2026")) + kTriggerChrome);
    // A label narrower than the ellipsis keeps its natural width, so the minimum never exceeds the
    // size hint.
    return {qMin(ellipsisWidth, natural.width()), natural.height()};
}

QString SearchMenu::shownLabel() const {
    // A pill 100 px wide leaves 72 px for the text. Painting goes through here as well, so this is
    // the text on screen.
    return QFontMetricsF(font()).elidedText(triggerText(), Qt::ElideRight, width() - kTriggerChrome);
}

bool SearchMenu::isOpen() const {
    // The popover is built at the first opening; until then there is none and the menu counts as
    // closed.
    return popover_ && popover_->isOpen();
}

// Reads the layout rather than `rows_`, so the "No matches" label is included. Before the first
// opening there is no list and the result is empty.
QStringList SearchMenu::shownTexts() const {
    QStringList texts;
    if (!listLayout_)
        return texts;
    for (int i = 0; i < listLayout_->count(); ++i) {
        const auto* widget = listLayout_->itemAt(i)->widget();
        if (const auto* row = qobject_cast<const QAbstractButton*>(widget))
            texts.append(row->text());
        else if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts.append(label->text());
    }
    return texts;
}

QString SearchMenu::highlightedText() const {
    // -1 stands for no highlight; any other value must be a valid index into `rows_`.
    return highlighted_ >= 0 ? rows_[highlighted_].first->text() : QString();
}

QAbstractButton* SearchMenu::rowShowing(const QString& text) const {
    if (!listLayout_)
        return nullptr;
    for (int i = 0; i < listLayout_->count(); ++i) {
        // The cast gives null for the "No matches" label, so that text never finds a row. Rows
        // replaced by a rebuild are already out of the layout, even if not yet deleted.
        auto* row = qobject_cast<QAbstractButton*>(listLayout_->itemAt(i)->widget());
        if (row && row->text() == text)
            return row;
    }
    return nullptr;
}

void SearchMenu::valueChanged() {
    // A new value can change the label's width, so the layout has to ask for the size hint again;
    // a repaint alone would keep the old width.
    updateGeometry();
    update();
}

void SearchMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPanel(painter, rect(), 8, currentScheme());
    // Drawn after the panel, on the same half-pixel inset as its border, so the ring lies over the
    // border line.
    focusRing_->paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    const auto color = StudioPalette::secondaryText.current();
    const QFontMetricsF metrics(font());
    const auto shown = shownLabel();
    const auto textWidth = metrics.horizontalAdvance(shown);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRectF(kTriggerPadding, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     shown);
    // The chevron follows the shown text, not the pill's right edge, so it moves with the label's
    // measured width.
    drawSymbol(painter, QStringLiteral("chevron.up.chevron.down"),
               QRectF(kTriggerPadding + textWidth + kChevronGap, (height() - kChevronSize) / 2, kChevronSize,
                      kChevronSize),
               color);
}

void SearchMenu::toggle() {
    if (isOpen())
        popover_->close();
    else
        open();
}

// Runs once, from the first open(); later openings reuse these widgets and only refill the list.
// The popover is a child of the trigger and owns the content, so nothing here needs deleting by
// hand.
void SearchMenu::buildPopover() {
    popover_ = new Popover(this);
    auto* content = new QWidget;
    content->setFixedWidth(kPopoverWidth);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kPopoverPadding, kPopoverPadding, kPopoverPadding, kPopoverPadding);
    layout->setSpacing(8);

    auto* field = new StudioTextField;
    field->setLeadingSymbol(QStringLiteral("magnifyingglass"));
    searchField_ = field->lineEdit();
    searchField_->setPlaceholderText(placeholder_);
    layout->addWidget(field);

    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(2);
    listLayout_->setAlignment(Qt::AlignTop);
    scrollArea_ = new QScrollArea;
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setWidget(list_);
    // Neither the viewport nor the list fills its background, so the surface the popover paints
    // shows through behind the rows.
    scrollArea_->viewport()->setAutoFillBackground(false);
    useStudioScrollBars(scrollArea_);
    // Has to come after setWidget(), which turns this property on for the widget it is given.
    list_->setAutoFillBackground(false);
    layout->addWidget(scrollArea_);
    popover_->setContent(content);

    // Typing goes straight to a rebuild, so the rows and the highlight follow each change of the
    // text.
    connect(searchField_, &QLineEdit::textChanged, this, &SearchMenu::rebuildList);
    connect(searchField_, &QLineEdit::returnPressed, this, &SearchMenu::submit);
    // The arrow keys move the highlight; the field keeps every other key.
    searchField_->installEventFilter(this);
}

bool SearchMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int last = static_cast<int>(rows_.size()) - 1;
        if (key == Qt::Key_Down && last >= 0) {
            // The highlight stops at the ends instead of wrapping. With five rows, Down goes from
            // none (-1) to 0 and stays at 4 once there; Up goes from none to 4 and stays at 0.
            // With no rows both keys are left to the field.
            highlight(std::min(highlighted_ + 1, last));
            return true;
        }
        if (key == Qt::Key_Up && last >= 0) {
            highlight(highlighted_ < 0 ? last : std::max(highlighted_ - 1, 0));
            return true;
        }
    }
    return QAbstractButton::eventFilter(watched, event);
}

void SearchMenu::highlight(int index) {
    // The old row is reached through `rows_`, so the highlight must be moved while that list still
    // holds it. The cast relies on rebuildList() putting only OptionRow objects there.
    if (highlighted_ >= 0)
        static_cast<OptionRow*>(rows_[highlighted_].first)->setHighlighted(false);
    highlighted_ = index;
    if (highlighted_ < 0)
        return;
    auto* row = static_cast<OptionRow*>(rows_[highlighted_].first);
    row->setHighlighted(true);
    scrollArea_->ensureWidgetVisible(row, 0, 0);
}

void SearchMenu::submit() {
    // With nothing highlighted, Return does nothing and the menu stays open.
    if (highlighted_ >= 0)
        choose(rows_[highlighted_].second);
}

void SearchMenu::open() {
    if (!popover_)
        buildPopover();
    // Every opening starts with an empty search that has the keyboard focus.
    searchField_->clear();
    // Called even though clear() may already have led here: the field reports a change only when
    // it held text, and the rows must be fresh at every opening. It precedes the popover's open(),
    // which sizes the panel to its content.
    rebuildList();
    popover_->open();
    searchField_->setFocus(Qt::PopupFocusReason);
}

void SearchMenu::rebuildList() {
    // Rows go later, not now: the row being clicked may be the one whose signal led here.
    while (auto* item = listLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Deletion waits for the event loop, and until then the old row is still a child of
            // the list; hiding it keeps it from showing among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller. Deleting it leaves the widget alone, which
        // is why that is dealt with separately above.
        delete item;
    }
    rows_.clear();
    // Set directly, not through highlight(-1), which would look up the old row in the list just
    // emptied.
    highlighted_ = -1;
    const auto shown = listing(searchField_->text());
    for (const auto& row : shown.rows) {
        auto* button = new OptionRow(row, list_);
        // The value is copied into the handler, so a click does not depend on `rows_` still
        // holding the entry.
        connect(button, &QAbstractButton::clicked, this, [this, value = row.value] { choose(value); });
        listLayout_->addWidget(button);
        rows_.emplace_back(button, row.value);
    }
    if (shown.noMatches) {
        auto* label = new QLabel(kNoMatches, list_);
        label->setFont(studioFont(StudioFace::regular, 12));
        label->setContentsMargins(8, 10, 8, 10);
        followColorScheme(label, [label](platform::ColorScheme scheme) {
            label->setStyleSheet(
                QStringLiteral("color: %1").arg(StudioPalette::secondaryText.resolve(scheme).name()));
        });
        listLayout_->addWidget(label);
    }
    list_->adjustSize();
    // Adds up the preferred heights with the 2 px spacing between entries. Seven rows of 30 px
    // come to 222, so the area is held at 200 and may show its scroll bar; three come to 94 and
    // the area is exactly that high without one.
    auto height = 0;
    for (int i = 0; i < listLayout_->count(); ++i)
        height +=
            listLayout_->itemAt(i)->widget()->sizeHint().height() + (i > 0 ? listLayout_->spacing() : 0);
    scrollArea_->setFixedHeight(qMin(kMaximumListHeight, height));
    scrollArea_->setVerticalScrollBarPolicy(height > kMaximumListHeight ? Qt::ScrollBarAsNeeded
                                                                        : Qt::ScrollBarAlwaysOff);
    // The highlight starts on what Return would choose for this query: the first match.
    if (const auto choice = submitted(searchField_->text())) {
        // Matched by value, not by shown text. When no row carries the submitted value, nothing is
        // highlighted and Return has no effect.
        const auto first =
            std::find_if(rows_.begin(), rows_.end(), [&](const auto& row) { return row.second == *choice; });
        if (first != rows_.end())
            highlight(static_cast<int>(first - rows_.begin()));
    }
}

void SearchMenu::choose(const std::optional<QString>& value) {
    // Must come before the field is cleared: from submit(), `value` may refer to an entry of
    // `rows_`, and clearing a typed query rebuilds the list and empties `rows_`.
    report(value);
    searchField_->clear();
    popover_->close();
}

}  // namespace velmo::views::kit
