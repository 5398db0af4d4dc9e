#pragma once

// A menu-style picker: the chosen option's text with an up-down chevron; pressing it pops up the options
// with a check mark at the chosen one, and choosing one reports its index through chosen(). The owner sets
// the options and the shown choice; the picker keeps no copy of the owner's value. Its title is the
// accessible name (it is not shown). Reached with the keyboard it draws the kit's focus ring.
//
// Thread: GUI.

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>

#include "views/kit/FocusRing.h"
#include "views/kit/StudioMenu.h"

namespace velmo::views::studio {

class StudioMenuPicker final : public QAbstractButton {
    Q_OBJECT

public:
    StudioMenuPicker(const QString& title, const QFont& font, QWidget* parent = nullptr);

    // `current` may be -1: nothing chosen (the trigger then shows `fallback`).
    void setOptions(const QStringList& options, int current, const QString& fallback = {});
    QStringList options() const { return options_; }
    int currentIndex() const { return current_; }
    QString shownText() const;
    // The options menu while it is open or closing, else null.
    kit::StudioMenu* menu() const { return menu_; }

    QSize sizeHint() const override;

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void popUp();

    QStringList options_;
    int current_ = -1;
    QString fallback_;
    QPointer<kit::StudioMenu> menu_;
    kit::FocusRing* focusRing_;
};

}  // namespace velmo::views::studio
