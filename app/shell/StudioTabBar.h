#pragma once

// The shell's tab items: one capsule segment per tab, its symbol beside its label, centred above the tab's
// screen. The chosen tab is filled with the accent colour in white; the others are ink on the surface inside
// a hairline capsule. A click on an item or Left and Right while focused asks for that tab with
// tabChosen(); the shell then shows it and sets the bar with setCurrentTab(). While the keyboard has the bar,
// the chosen item carries the kit's focus ring.
//
// Thread: GUI.

#include "shell/StudioTab.h"

#include <QWidget>

namespace velmo::views::kit {
class FocusRing;
}

namespace velmo::shell {

class StudioTabBar final : public QWidget {
    Q_OBJECT

public:
    explicit StudioTabBar(QWidget* parent = nullptr);

    StudioTab currentTab() const { return current_; }
    void setCurrentTab(StudioTab tab);
    // The item's rectangle, in the bar's coordinates.
    QRect itemRect(StudioTab tab) const;

    QSize sizeHint() const override;

signals:
    void tabChosen(velmo::shell::StudioTab tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int itemWidth(StudioTab tab) const;
    QRect capsuleRect() const;

    StudioTab current_ = StudioTab::mixer;
    views::kit::FocusRing* focusRing_;
};

}  // namespace velmo::shell
