// The studio menu's rows, drawing, pointer and keyboard handling.

#include "views/kit/StudioMenu.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PanelPainting.h"
#include "views/kit/PopupPlacement.h"
#include "views/kit/PopupPress.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"

#include <QAction>
#include <QActionEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>

namespace velmo::views::kit {
namespace {

// The panel's border and the room between it and the rows.
constexpr int kPanelPadding = 5;
constexpr qreal kCornerRadius = 10;
constexpr qreal kHighlightRadius = 6;
constexpr int kTextInset = 10;
constexpr int kSymbolSize = 14;
constexpr int kSymbolGap = 8;
constexpr int kCheckSize = 11;
constexpr int kCheckGap = 10;
constexpr int kSeparatorHeight = 9;
// Wide enough for the longest item the screens use; an e-mail address longer than the widest menu is cut.
constexpr int kMinimumWidth = 180;
constexpr int kMaximumWidth = 300;
constexpr int kGapToAnchor = 4;
// A disabled item stays readable (the Link menu explains a failure in one) yet plainly not choosable.
constexpr qreal kDisabledOpacity = 0.6;

// The dynamic property that holds an item's symbol name: addItem() writes it and symbolOf() reads
// it, so a plain QAction can carry a symbol.
const char* const kSymbolProperty = "studioMenuSymbol";

QFont itemFont() {
    return studioFont(StudioFace::regular, 13);
}

QFont headerFont() {
    return studioFont(StudioFace::medium, 11);
}

int itemHeight() {
    // The text is centred vertically in its row, so the extra 10 px leave about 5 above and 5
    // below.
    return qCeil(QFontMetricsF(itemFont()).height()) + 10;
}

int headerTextHeight() {
    return qCeil(QFontMetricsF(headerFont()).height()) + 8;
}

// A header also counts as a separator, so code that treats the two differently has to ask this
// first.
bool isHeader(const QAction* action) {
    return action->isSeparator() && !action->text().isEmpty();
}

}  // namespace

bool isChoosable(const QAction* action) {
    // Separators need their own test, because a separator action is enabled by default.
    return action->isVisible() && action->isEnabled() && !action->isSeparator();
}

StudioMenu::StudioMenu(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    // Lets the corners outside the rounded panel show what lies behind the menu.
    setAttribute(Qt::WA_TranslucentBackground);
    // The menu passes the press that closes it on itself (see PopupPress.h).
    setAttribute(Qt::WA_NoMouseReplay);
    // Without tracking, moves would arrive only while a button is held and the highlight would not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    followColorScheme(this);
}

QAction* StudioMenu::addItem(const QString& text) {
    auto* action = new QAction(text, this);
    addAction(action);
    return action;
}

QAction* StudioMenu::addItem(const QString& symbolName, const QString& text) {
    auto* action = new QAction(text, this);
    // Set before addAction(), because adding a row to an open menu resizes it at once and the
    // width depends on whether any item has a symbol.
    action->setProperty(kSymbolProperty, symbolName);
    addAction(action);
    return action;
}

QAction* StudioMenu::addHeader(const QString& text) {
    auto* action = new QAction(text, this);
    action->setSeparator(true);
    addAction(action);
    return action;
}

QAction* StudioMenu::addSeparator() {
    auto* action = new QAction(this);
    action->setSeparator(true);
    addAction(action);
    return action;
}

// Works on the list actions() returned, so removing rows does not disturb the loop. Only actions
// parented to the menu are deleted; those belonging to other owners are just taken out. Each
// removal also passes through actionEvent(), which drops the highlight if it was on that row.
void StudioMenu::clear() {
    for (QAction* action : actions()) {
        removeAction(action);
        // Later: the action being triggered now may be the one whose slot cleared the menu.
        if (action->parent() == this)
            action->deleteLater();
    }
}

QString StudioMenu::symbolOf(const QAction* action) {
    return action->property(kSymbolProperty).toString();
}

// One item with a symbol gives every item the symbol column, so the labels stay aligned. Hidden
// actions count too.
bool StudioMenu::hasSymbols() const {
    const auto all = actions();
    return std::any_of(all.begin(), all.end(),
                       [](const QAction* action) { return !symbolOf(action).isEmpty(); });
}

bool StudioMenu::hasChecks() const {
    const auto all = actions();
    return std::any_of(all.begin(), all.end(), [](const QAction* action) { return action->isCheckable(); });
}

int StudioMenu::menuWidth() const {
    const QFontMetricsF items(itemFont());
    const QFontMetricsF headers(headerFont());
    qreal widest = 0;
    for (const QAction* action : actions()) {
        if (!action->isVisible())
            continue;
        if (isHeader(action))
            widest = std::max(widest, headers.horizontalAdvance(action->text()));
        else if (!action->isSeparator())
            widest = std::max(widest, items.horizontalAdvance(action->text()));
    }
    // A widest text of 120 px gives 120 + 20 + 10 = 150, raised to the minimum of 180. With a
    // symbol column (22) and a check column (21) it gives 193. Beyond the maximum, paintRow() cuts
    // the text.
    auto width = widest + 2 * kTextInset + 2 * kPanelPadding;
    if (hasSymbols())
        width += kSymbolSize + kSymbolGap;
    if (hasChecks())
        width += kCheckSize + kCheckGap;
    return std::clamp(qCeil(width), kMinimumWidth, kMaximumWidth);
}

// Computed afresh on each call and used for size, hit testing and drawing alike, so the three
// cannot disagree after a row changes. Rows follow the order of actions() without gaps, and hidden
// ones take no space. A header's row holds both its caption band and its divider.
std::vector<StudioMenu::Row> StudioMenu::layoutRows() const {
    std::vector<Row> rows;
    const int width = menuWidth() - 2 * kPanelPadding;
    int y = kPanelPadding;
    for (QAction* action : actions()) {
        if (!action->isVisible())
            continue;
        const int height = isHeader(action)        ? headerTextHeight() + kSeparatorHeight
                           : action->isSeparator() ? kSeparatorHeight
                                                   : itemHeight();
        rows.push_back({action, QRect(kPanelPadding, y, width, height)});
        y += height;
    }
    return rows;
}

QSize StudioMenu::sizeHint() const {
    const auto rows = layoutRows();
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the added 1. A menu
    // without visible rows is just its padding, 10 px high.
    const int bottom = rows.empty() ? kPanelPadding : rows.back().rect.bottom() + 1;
    return {menuWidth(), bottom + kPanelPadding};
}

QRect StudioMenu::actionGeometry(QAction* action) const {
    for (const Row& row : layoutRows())
        if (row.action == action)
            return row.rect;
    return {};
}

// Returns separators, headers and disabled items too, so callers check isChoosable() themselves.
// The padding around the rows belongs to none and gives null.
QAction* StudioMenu::actionAt(const QPoint& position) const {
    for (const Row& row : layoutRows())
        if (row.rect.contains(position))
            return row.action;
    return nullptr;
}

void StudioMenu::popupBelow(QWidget* anchor) {
    const QPoint bottomLeft = anchor->mapToGlobal(QPoint(0, anchor->height() + kGapToAnchor));
    popup(bottomLeft, anchor->mapToGlobal(QPoint(0, -kGapToAnchor)).y());
    // Set after popup(), which clears the anchor. mousePressEvent() needs it to recognise a press
    // on the control the menu opened under.
    if (isVisible())
        anchor_ = anchor;
}

void StudioMenu::popup(const QPoint& globalPosition, int flipAbove) {
    if (isVisible())
        return;
    anchor_ = nullptr;
    // Emitted before the size is taken, so rows that slots add, remove or rename here are already
    // counted in sizeHint() and in the placement.
    emit aboutToShow();
    active_ = nullptr;
    resize(sizeHint());
    // The top edge for a menu placed above. With the flip line at 496 and a height of 120 it is
    // 376, so the menu ends at 496. A negative flipAbove means none was given, and the menu then
    // ends at the requested position.
    const int above = (flipAbove >= 0 ? flipAbove : globalPosition.y()) - height();
    move(placePopup(popupArea(parentWidget(), globalPosition), globalPosition, size(), above));
    show();
    // Gives the menu the keyboard, so that arrows, Return and Escape reach keyPressEvent().
    setFocus(Qt::PopupFocusReason);
}

void StudioMenu::actionEvent(QActionEvent* event) {
    QWidget::actionEvent(event);
    // The highlight is a plain pointer, so it must be dropped when its action leaves the menu, or
    // it could outlive the action.
    if (event->type() == QEvent::ActionRemoved && event->action() == active_)
        active_ = nullptr;
    // An item that is disabled or hidden while highlighted loses the highlight, which keeps to
    // rows that can be chosen.
    if (event->type() == QEvent::ActionChanged && active_ && !isChoosable(active_))
        active_ = nullptr;
    // An open menu grows or shrinks with its rows but keeps its position.
    if (isVisible())
        resize(sizeHint());
    update();
}

void StudioMenu::setActive(QAction* action) {
    if (action == active_)
        return;
    active_ = action;
    update();
}

void StudioMenu::moveActive(int step) {
    std::vector<QAction*> choosable;
    for (QAction* action : actions())
        if (isChoosable(action))
            choosable.push_back(action);
    if (choosable.empty())
        return;
    const auto count = static_cast<int>(choosable.size());
    const auto found = std::find(choosable.begin(), choosable.end(), active_);
    int index;
    // With nothing highlighted, Down starts at the first choosable item and Up at the last.
    if (found == choosable.end())
        index = step > 0 ? 0 : count - 1;
    else
        index = (static_cast<int>(found - choosable.begin()) + step + count) % count;
    setActive(choosable.at(index));
}

// Accepts null, so callers can pass the result of actionAt() or the highlight unchecked; the menu
// then stays open.
void StudioMenu::choose(QAction* action) {
    if (!action || !isChoosable(action))
        return;
    // Slots of closed() or triggered() may delete the action, for instance by rebuilding the menu.
    // The guarded pointer turns null in that case and the trigger is skipped. Closing comes first,
    // so whatever the action opens does not appear beneath a menu that is still up.
    QPointer<QAction> chosen = action;
    close();
    emit triggered(chosen);
    if (chosen)
        chosen->trigger();
}

void StudioMenu::mousePressEvent(QMouseEvent* event) {
    // Worked out before the base class runs, since that call may close the menu. The test
    // afterwards then tells a press that closed it from one that did not.
    const bool outside = !rect().contains(event->position().toPoint());
    // Closes the menu when the press lies outside.
    QWidget::mousePressEvent(event);
    if (outside && !isVisible())
        passPressOn(*event, anchor_);
}

void StudioMenu::mouseMoveEvent(QMouseEvent* event) {
    QAction* under = actionAt(event->position().toPoint());
    // Over a divider, a header, a disabled item or the padding nothing is highlighted, which also
    // ends a highlight set from the keyboard.
    setActive(under && isChoosable(under) ? under : nullptr);
}

// Items are chosen on release, so a press can still be dragged to another row or off the menu. A
// release outside the menu or with another button does nothing.
void StudioMenu::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    choose(actionAt(event->position().toPoint()));
}

void StudioMenu::leaveEvent(QEvent*) {
    setActive(nullptr);
}

void StudioMenu::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down:
            moveActive(1);
            break;
        case Qt::Key_Up:
            moveActive(-1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            choose(active_);
            break;
        case Qt::Key_Escape:
            close();
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

void StudioMenu::hideEvent(QHideEvent* event) {
    // Each way of closing ends in a hide, so closed() is emitted here and not by the separate
    // handlers. The highlight is cleared first, so slots already see no active row. The anchor is
    // kept, because mousePressEvent() still needs it after the close.
    QWidget::hideEvent(event);
    active_ = nullptr;
    emit closed();
}

void StudioMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPanel(painter, rect(), kCornerRadius, currentScheme());
    for (const Row& row : layoutRows())
        paintRow(painter, row);
}

void StudioMenu::paintRow(QPainter& painter, const Row& row) const {
    const auto scheme = currentScheme();
    const QAction* action = row.action;
    const QRectF rect(row.rect);
    auto drawDivider = [&](qreal centreY) {
        painter.setPen(QPen(StudioPalette::border.resolve(scheme), 1));
        // Centres the 1 px line on a pixel row, so antialiasing does not smear it over two. A
        // separator row from y = 40, 9 px high, has its centre at 44.5 and the line fills exactly
        // 44 to 45.
        const qreal y = std::floor(centreY) + 0.5;
        painter.drawLine(QPointF(rect.left() + kTextInset / 2.0, y),
                         QPointF(rect.right() - kTextInset / 2.0, y));
    };
    if (isHeader(action)) {
        // The caption keeps to its own band above the divider, cut short rather than running into it.
        const QRectF band(rect.left() + kTextInset, rect.top(), rect.width() - 2 * kTextInset,
                          headerTextHeight());
        painter.setFont(headerFont());
        painter.setPen(StudioPalette::secondaryText.resolve(scheme));
        painter.drawText(
            band, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(headerFont()).elidedText(action->text(), Qt::ElideRight, band.width()));
        // The divider sits in the middle of the last 9 px of the row, below the caption's band.
        drawDivider(rect.bottom() - kSeparatorHeight / 2.0);
        return;
    }
    if (action->isSeparator()) {
        drawDivider(rect.center().y());
        return;
    }

    const bool highlighted = action == active_;
    if (highlighted) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(StudioPalette::accent.resolve(scheme));
        painter.drawRoundedRect(rect, kHighlightRadius, kHighlightRadius);
    }
    // The highlight wins over the other states, since the normal text colour is not meant for the
    // accent fill.
    const QColor ink = highlighted           ? QColor(Qt::white)
                       : action->isEnabled() ? StudioPalette::primaryText.resolve(scheme)
                                             : StudioPalette::secondaryText.resolve(scheme);
    // Keeps a disabled item's opacity to this row; without the restore below, the rows after it
    // would be faded as well.
    painter.save();
    if (!action->isEnabled())
        painter.setOpacity(kDisabledOpacity);
    qreal x = rect.left() + kTextInset;
    if (hasSymbols()) {
        const QString symbol = symbolOf(action);
        if (!symbol.isEmpty())
            drawSymbol(painter, symbol,
                       QRectF(x, rect.center().y() - kSymbolSize / 2.0, kSymbolSize, kSymbolSize), ink);
        // Moves on even when this item has no symbol, so its label lines up with the others.
        x += kSymbolSize + kSymbolGap;
    }
    qreal right = rect.right() - kTextInset;
    if (hasChecks()) {
        if (action->isChecked())
            drawSymbol(
                painter, QStringLiteral("checkmark"),
                QRectF(right - kCheckSize, rect.center().y() - kCheckSize / 2.0, kCheckSize, kCheckSize),
                highlighted ? ink : StudioPalette::accent.resolve(scheme));
        // The column is reserved for unchecked rows too, so a label does not change its room when
        // the item is toggled.
        right -= kCheckSize + kCheckGap;
    }
    painter.setFont(itemFont());
    painter.setPen(ink);
    // The label gets what the columns leave. In a menu at its full 300 px the row is 290, the
    // insets leave 270, and symbol and check columns bring that to 227; longer text ends in an
    // ellipsis.
    painter.drawText(QRectF(x, rect.top(), right - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(itemFont()).elidedText(action->text(), Qt::ElideRight, right - x));
    painter.restore();
}

}  // namespace velmo::views::kit
