#pragma once

// The studio's pop-up menu: a rounded panel in the surface colour inside a hairline border, rows in Space
// Grotesk, drawn by the kit in both schemes and repainted when the scheme changes while it is open.
//
// Its rows are the widget's actions (QWidget::actions()), so callers keep the QAction they know: an item
// triggers its action (a checkable one toggles and shows a check mark), a disabled item is drawn faded and
// never chosen, a separator is a hairline divider, and a header (a separator action that has text, as
// QMenu::addSection makes it) is a caption row of its own, cut with an ellipsis at the menu's widest, with
// its divider below it so the two never meet.
//
// The row under the pointer is highlighted in the accent colour. Up and Down move the highlight over the
// items that can be chosen (wrapping at the ends), Return, Enter or Space chooses the highlighted one, and
// Escape or a click outside closes the menu without a choice. That click also reaches what it lands on,
// except the control the menu opened under: pressing it closes the menu without opening it again. Choosing
// closes the menu first, then triggers the action. The menu opens without a nested event loop.
//
// Thread: GUI.

#include <QPointer>
#include <QWidget>

class QAction;

namespace velmo::views::kit {

class StudioMenu : public QWidget {
    Q_OBJECT

public:
    explicit StudioMenu(QWidget* parent = nullptr);

    QAction* addItem(const QString& text);
    // An item with a drawn symbol (see StudioSymbols) before its text.
    QAction* addItem(const QString& symbolName, const QString& text);
    QAction* addHeader(const QString& text);
    QAction* addSeparator();
    // Removes and deletes every row.
    void clear();

    // Opens with its top-left corner at `globalPosition`, moved to stay inside its parent's window (see
    // PopupPlacement.h); above `flipAbove` (a global y) when there is no room below. Does nothing while it is
    // open.
    void popup(const QPoint& globalPosition, int flipAbove = -1);
    // Opens under `anchor`'s bottom-left corner, or above the anchor when the window has no room below.
    void popupBelow(QWidget* anchor);
    bool isOpen() const { return isVisible(); }

    // Where a row is drawn, in the menu's coordinates; empty for an action that is not a row of this menu.
    QRect actionGeometry(QAction* action) const;
    // The row under `position` (menu coordinates), or null.
    QAction* actionAt(const QPoint& position) const;
    // The highlighted row (by the pointer or the keyboard), or null.
    QAction* activeAction() const { return active_; }

    QSize sizeHint() const override;

    // The symbol an item shows, or an empty name.
    static QString symbolOf(const QAction* action);

signals:
    // Before the menu is laid out and shown: the moment to bring its rows up to date.
    void aboutToShow();
    // The menu closed, whichever way (a choice, Escape, a click outside, close()).
    void closed();
    // An item was chosen (after the menu closed, before its own triggered()).
    void triggered(QAction* action);

protected:
    void actionEvent(QActionEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QAction* action;
        QRect rect;
    };

    std::vector<Row> layoutRows() const;
    int menuWidth() const;
    bool hasSymbols() const;
    bool hasChecks() const;
    void setActive(QAction* action);
    void moveActive(int step);
    void choose(QAction* action);
    void paintRow(QPainter& painter, const Row& row) const;

    QAction* active_ = nullptr;
    QPointer<QWidget> anchor_;
};

// Whether a row of a studio menu can be highlighted and chosen.
bool isChoosable(const QAction* action);

}  // namespace velmo::views::kit
