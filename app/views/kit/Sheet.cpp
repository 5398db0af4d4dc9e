// The window-modal sheet and how it tells the user's dismissal from the program's close.

#include "views/kit/Sheet.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioPalette.h"

#include <QPainter>

namespace velmo::views::kit {

Sheet::Sheet(QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    followColorScheme(this);
}

void Sheet::present() {
    open();
}

void Sheet::dismiss() {
    // done() hides without passing through reject(), the one path a user's dismissal takes.
    done(QDialog::Accepted);
}

void Sheet::reject() {
    // Escape and the close control both arrive here (QDialog's close event calls reject()).
    const auto wasVisible = isVisible();
    QDialog::reject();
    if (wasVisible)
        emit userDismissed();
}

void Sheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), StudioPalette::background.current());
}

}  // namespace velmo::views::kit
