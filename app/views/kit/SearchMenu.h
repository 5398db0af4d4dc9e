#pragma once

// The searchable chooser behind the instrument and genre menus: a compact pill showing the current value with
// an up-down chevron; pressing it opens a popover below it with a search field (focused, empty at every
// opening) and a list of option rows at most 200 px high that scrolls beyond that. Typing narrows the list at
// once; clicking a row or pressing Return in the field chooses, reports the choice and closes the popover.
// Escape, a click outside or pressing the pill again closes it without a choice.
//
// The keyboard's row is highlighted (the accent fill, white text): it starts on what Return would choose for
// the query (the first match), Up and Down move it through the rows, and Return chooses the highlighted row.
// A query that leaves nothing to choose highlights no row until an arrow key picks one. The pill reached with
// the keyboard draws the kit's focus ring.
//
// The menu is controlled: it shows the value its owner sets and reports choices; it keeps no copy of its own.
//
// Thread: GUI.

#include <QAbstractButton>
#include <QStringList>

#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace velmo::views::kit {

class FocusRing;
class Popover;

// One row of the option list; an absent value is a row that reports "no value" (the instrument menu's
// "None").
struct MenuRow {
    QString text;
    std::optional<QString> value;
    bool selected = false;
};

struct MenuListing {
    std::vector<MenuRow> rows;
    // Shows the "No matches" line under the rows.
    bool noMatches = false;
};

// The query as the menus compare it: trimmed of whitespace and newlines at both ends, lowercased.
QString normalisedMenuQuery(const QString& query);
// The options whose lowercased names contain the normalised query, in their order; all of them for a blank
// query.
QStringList optionsMatching(const QStringList& options, const QString& query);

class SearchMenu : public QAbstractButton {
    Q_OBJECT

public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    bool isOpen() const;
    // The popover's search field and list (created when first opened); for tests and for focus handling.
    QLineEdit* searchField() const { return searchField_; }
    // The texts of the rows shown now, "No matches" included, top to bottom.
    QStringList shownTexts() const;
    // The row widget showing `text`, or null.
    QAbstractButton* rowShowing(const QString& text) const;
    // The text of the row the keyboard has highlighted; empty when none is.
    QString highlightedText() const;
    Popover* popover() const { return popover_; }
    // The label as the pill draws it at its present width: whole at its natural width, ending in an ellipsis
    // when the pill was given less.
    QString shownLabel() const;

protected:
    SearchMenu(const QString& accessibleName, const QString& placeholder, QWidget* parent);

    // What the trigger shows.
    virtual QString triggerText() const = 0;
    // The rows for a query typed in the search field.
    virtual MenuListing listing(const QString& query) const = 0;
    // What Return in the search field chooses for the query before an arrow key moves the highlight (the row
    // the highlight starts on), or none to stay open.
    virtual std::optional<std::optional<QString>> submitted(const QString& query) const = 0;
    // Reports a choice to the owner.
    virtual void report(const std::optional<QString>& value) = 0;

    // Subclasses call this when the value they show changed.
    void valueChanged();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();
    void open();
    void rebuildList();
    void choose(const std::optional<QString>& value);
    void buildPopover();
    // Highlights the row at `index` (-1: none) and scrolls it into view.
    void highlight(int index);
    // Return in the search field.
    void submit();

    QString placeholder_;
    Popover* popover_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    FocusRing* focusRing_;
    // The choosable rows shown now, top to bottom, with the values they report.
    std::vector<std::pair<QAbstractButton*, std::optional<QString>>> rows_;
    int highlighted_ = -1;
};

}  // namespace velmo::views::kit
