// Arrow keys across a column of radio rows.

#include "views/kit/StudioRadioGroup.h"

#include "views/kit/StudioRadioButton.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace velmo::views::kit {
namespace {

// Stacks radio rows in a column and turns an arrow key on one row into a click on another.
// addButton puts the group's event filter on the row, eventFilter maps the four arrow keys to a
// step of -1 or 1, and step finds the target row. List order and layout order must match, as the
// search walks the list.
constexpr int kRowSpacing = 6;

}  // namespace

StudioRadioGroup::StudioRadioGroup(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
}

void StudioRadioGroup::addButton(StudioRadioButton* button) {
    buttons_ << button;
    layout()->addWidget(button);
    button->installEventFilter(this);
}

bool StudioRadioGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* button = qobject_cast<StudioRadioButton*>(watched);
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            return step(button, -1);
        case Qt::Key_Down:
        case Qt::Key_Right:
            return step(button, 1);
        default:
            return QWidget::eventFilter(watched, event);
    }
}

// The chosen row takes precedence over the focused one as the start. With row 1 chosen and row 2
// disabled, a step of 1 skips 2 and clicks row 3.
bool StudioRadioGroup::step(StudioRadioButton* from, int step) {
    qsizetype index = buttons_.indexOf(from);
    for (qsizetype at = 0; at < buttons_.size(); ++at)
        if (buttons_.at(at)->isChosen())
            index = at;
    if (index < 0)
        return false;
    for (index += step; index >= 0 && index < buttons_.size(); index += step) {
        StudioRadioButton* next = buttons_.at(index);
        if (next->isEnabled()) {
            // Focus moves before the click, so click handlers already find it on the new row.
            next->setFocus(Qt::OtherFocusReason);
            next->click();
            return true;
        }
    }
    // At the first or last enabled row: the key is used up all the same, so focus does not wander off.
    return true;
}

}  // namespace velmo::views::kit
