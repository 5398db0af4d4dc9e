#pragma once

// What the library and render screens share as tabs of the studio: the canvas colour behind everything, a
// vertical scroll view whose column is inset 24 px and spaces its children 14 px apart, and the explicit
// hooks the shell calls when its tab is shown and left. Showing such a tab stops a playing mixer.
//
// Thread: GUI.

#include "platform/Appearance.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velmo::views::kit {
struct ColorRole;
}

namespace velmo::views::library {

class StudioTabScreen : public QWidget {
    Q_OBJECT

public:
    // The tab was shown, or left.
    virtual void activated() = 0;
    virtual void deactivated() = 0;

    QScrollArea* scrollArea() const { return scroll_; }

protected:
    explicit StudioTabScreen(QWidget* parent = nullptr);

    // The scrolling column the screen fills.
    QWidget* content() const { return content_; }
    QVBoxLayout* column() const { return column_; }

    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* column_;
};

// Sets the label's text colour to the role in `scheme`.
void setLabelColor(QLabel* label, const kit::ColorRole& role, platform::ColorScheme scheme);

}  // namespace velmo::views::library
