// The alert sheet's layout, buttons and keys.

#include "views/kit/StudioAlert.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace velmo::views::kit {
namespace {

constexpr int kWidth = 380;
constexpr int kPadding = 20;
constexpr int kSpacing = 10;
constexpr int kButtonSpacing = 8;

// The callback keeps a reference to role, so pass a ColorRole that outlives the label, not a
// temporary.
QLabel* textLabel(const QString& text, const QFont& font, const ColorRole& role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel's default format guesses, and would render text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    // With the width fixed at 380 - 2 * 20 = 340 px, wrapped text can grow only in height.
    label->setFixedWidth(kWidth - 2 * kPadding);
    followColorScheme(label, [label, &role](ColorScheme scheme) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, role.resolve(scheme));
        label->setPalette(palette);
    });
    return label;
}

}  // namespace

StudioAlert::StudioAlert(const QString& title, const QString& message, QWidget* parent) : Sheet(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);
    // Holds the dialog at its layout's size hint, so a longer text from setMessage makes the sheet
    // taller and the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    title_ = textLabel(title, studioFont(StudioFace::bold, 16), StudioPalette::primaryText, this);
    message_ = textLabel(message, studioFont(StudioFace::regular, 13), StudioPalette::secondaryText, this);
    // Messages carry error texts from elsewhere: the user can select and copy them.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addSpacing(kSpacing);
    buttonRow_ = new QHBoxLayout;
    buttonRow_->setSpacing(kButtonSpacing);
    // This stretch is item 0 of the row: it pushes the buttons to the trailing edge, and addButton
    // counts on it when it inserts at 1.
    buttonRow_->addStretch();
    layout->addLayout(buttonRow_);
}

QString StudioAlert::title() const {
    return title_->text();
}

QString StudioAlert::message() const {
    return message_->text();
}

void StudioAlert::setMessage(const QString& message) {
    message_->setText(message);
}

// The click handler calls done() directly and so bypasses Sheet::reject: a cancelling button ends
// with the Rejected result but emits no userDismissed().
StudioButton* StudioAlert::addButton(const QString& text, Role role) {
    const bool confirming = role == Role::confirm;
    auto* button = new StudioButton(confirming ? StudioButton::Kind::primary : StudioButton::Kind::secondary,
                                    text, this);
    if (confirming) {
        confirm_ = button;
        buttonRow_->addWidget(button);
    } else {
        cancel_ = button;
        // Index 1 is just after the stretch, so the row reads stretch, cancel, confirm whichever
        // button was added first.
        buttonRow_->insertWidget(1, button);
    }
    // Connected before the owner can connect: the alert has closed by the time the owner hears the click.
    connect(button, &QAbstractButton::clicked, this,
            [this, confirming] { done(confirming ? QDialog::Accepted : QDialog::Rejected); });
    return button;
}

// Null while no button of that role has been added.
StudioButton* StudioAlert::button(Role role) const {
    return role == Role::confirm ? confirm_ : cancel_;
}

QList<StudioButton*> StudioAlert::buttons() const {
    QList<StudioButton*> shown;
    // The stretch is an item without a widget; the cast turns its null into null and skips it. The
    // list follows the row's order, cancelling button first.
    for (int index = 0; index < buttonRow_->count(); ++index)
        if (auto* button = qobject_cast<StudioButton*>(buttonRow_->itemAt(index)->widget()))
            shown << button;
    return shown;
}

// Keys go through click(), so they take the same path as the mouse: the alert closes, then the
// owner hears clicked(). Return with a missing or disabled confirming button falls through to the
// base class. So does Escape without a cancelling button, where QDialog calls reject() and Sheet
// emits userDismissed().
void StudioAlert::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && confirm_ && confirm_->isEnabled()) {
        confirm_->click();
        return;
    }
    if (key == Qt::Key_Escape && cancel_) {
        cancel_->click();
        return;
    }
    Sheet::keyPressEvent(event);
}

}  // namespace velmo::views::kit
