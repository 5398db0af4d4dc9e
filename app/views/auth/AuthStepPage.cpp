/*
 * Lays out a sign-in step as one column whose fields, extra widgets and links are added after
 * construction, with the Tab chain rebuilt as focusable parts arrive. A click on the action and a
 * Return that no other button claims both end in submitted(), and busy_ holds both back while a
 * step is in flight. The page sends nothing itself: it emits signals and is told the outcome
 * through setBusy() and showError(). Call setBusy(false) before showError(), because leaving the
 * busy state gives the focus back to its earlier place and would take it from the refused field.
 */
#include "views/auth/AuthStepPage.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioButton.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::views::auth {

namespace {

using views::kit::StudioFace;
using views::kit::StudioPalette;

constexpr int kFieldHeight = 36;
constexpr qreal kDisabledOpacity = 0.45;

// The label has no parent yet; the page's column adopts it in the constructor.
QLabel* wrappedLabel(const QString& text, const QString& objectName, QFont font) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    // The service's and the user's words are shown as they are, never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

AuthLinkButton::AuthLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(views::kit::studioFont(StudioFace::medium, 13));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    views::kit::usePointingHandCursor(this);
    views::kit::followColorScheme(this);
}

// With the Fixed size policy this is the exact size a layout gives the link. Text 90 wide in a
// font 17 high gives 98 by 23, which leaves a little room around the glyphs.
QSize AuthLinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 8, metrics.height() + 6);
}

void AuthLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Disabled wins over pressed: 0.45 when disabled, otherwise 0.7 while held down and 1.0 at
    // rest.
    painter.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : kDisabledOpacity);
    QFont face = font();
    // The underline marks the link the keyboard is on.
    face.setUnderline(hasFocus());
    painter.setFont(face);
    painter.setPen(StudioPalette::accent.current());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// QAbstractButton answers to Space but not normally to Return, so Return becomes a click here. The
// event stays accepted and does not travel on to the page, which would click the focused button a
// second time.
void AuthLinkButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

AuthStepPage::AuthStepPage(const QString& title, const QString& subtitle, const QString& actionText,
                           QWidget* parent)
    : QWidget(parent),
      title_(
          wrappedLabel(title, QStringLiteral("authTitle"), views::kit::studioFont(StudioFace::medium, 20))),
      subtitle_(wrappedLabel(subtitle, QStringLiteral("authSubtitle"),
                             views::kit::studioFont(StudioFace::regular, 13))),
      notice_(wrappedLabel(QString(), QStringLiteral("authNotice"),
                           views::kit::studioFont(StudioFace::medium, 13))),
      aboveFields_(new QVBoxLayout),
      fieldColumn_(new QVBoxLayout),
      error_(wrappedLabel(QString(), QStringLiteral("authError"),
                          views::kit::studioFont(StudioFace::regular, 12))),
      action_(new views::kit::StudioButton(views::kit::StudioButton::Kind::primary, actionText)),
      linkColumn_(new QVBoxLayout) {
    subtitle_->setVisible(!subtitle.isEmpty());
    notice_->hide();
    error_->setAlignment(Qt::AlignLeft);
    error_->hide();
    action_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    action_->setFocusPolicy(Qt::StrongFocus);
    // A step without action text shows no button, and focusFirst() then falls through to the
    // links.
    action_->setVisible(!actionText.isEmpty());
    for (QVBoxLayout* column : {aboveFields_, fieldColumn_, linkColumn_}) {
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
    }
    linkColumn_->setSpacing(4);

    // This layout makes the labels, the button and the inner columns belong to the page, so
    // whatever the add methods put into those columns later becomes its child too.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(title_);
    column->addWidget(subtitle_);
    column->addWidget(notice_);
    column->addSpacing(8);
    column->addLayout(aboveFields_);
    column->addLayout(fieldColumn_);
    column->addWidget(error_);
    column->addWidget(action_);
    column->addLayout(linkColumn_);
    // The stretch takes the spare height, which keeps the step together at the top of a tall page.
    column->addStretch();

    connect(action_, &QAbstractButton::clicked, this, [this] {
        if (!busy_) {
            emit submitted();
        }
    });
}

QLineEdit* AuthStepPage::addField(const QString& name, QLineEdit::EchoMode echo, const QString& parameter) {
    auto* field = new QLineEdit;
    field->setProperty("parameter", parameter);
    field->setPlaceholderText(name);
    // The placeholder disappears once something is typed, so a screen reader needs the name
    // separately.
    field->setAccessibleName(name);
    field->setEchoMode(echo);
    field->setFont(views::kit::studioFont(StudioFace::regular, 14));
    field->setMinimumHeight(kFieldHeight);
    fieldColumn_->addWidget(field);
    fields_.append(field);
    refreshTabOrder();
    return field;
}

// An empty name is refused first: fields added without a parameter hold an empty one, and the
// first of them would match. If two fields share a name, the one added first is returned.
QLineEdit* AuthStepPage::fieldFor(const QString& parameter) const {
    if (parameter.isEmpty()) {
        return nullptr;
    }
    for (QLineEdit* field : fields_) {
        if (field->property("parameter").toString() == parameter) {
            return field;
        }
    }
    return nullptr;
}

void AuthStepPage::addAboveFields(QWidget* widget, Qt::Alignment alignment) {
    aboveFields_->addWidget(widget, 0, alignment);
}

// The widget shares the column with the fields, so its place follows the order of calls, while Tab
// visits every field before it. Add the fields first to keep the two in step. The widgets in
// focusChain are kept as plain pointers and must live as long as the page.
void AuthStepPage::addBelowFields(QWidget* widget, const QList<QWidget*>& focusChain) {
    fieldColumn_->addWidget(widget);
    belowFields_.append(focusChain);
    refreshTabOrder();
}

AuthLinkButton* AuthStepPage::addLink(const QString& text) {
    auto* link = new AuthLinkButton(text);
    linkColumn_->addWidget(link, 0, Qt::AlignHCenter);
    links_.append(link);
    refreshTabOrder();
    return link;
}

// Replaces the earlier chain rather than adding to it. Put the widgets on the page first, since Qt
// links the Tab order only between widgets of the same window.
void AuthStepPage::setLeadingFocusChain(const QList<QWidget*>& widgets) {
    leading_ = widgets;
    refreshTabOrder();
}

void AuthStepPage::refreshTabOrder() {
    QList<QWidget*> chain = leading_;
    for (QLineEdit* field : fields_) {
        chain.append(field);
    }
    chain.append(belowFields_);
    chain.append(action_);
    for (AuthLinkButton* link : links_) {
        chain.append(link);
    }
    // Each call places the second widget right after the first, so the pairs must run from front
    // to back. One field and one link give field to action, then action to link; a lone action
    // needs no call.
    for (qsizetype index = 1; index < chain.size(); ++index) {
        QWidget::setTabOrder(chain[index - 1], chain[index]);
    }
}

QString AuthStepPage::title() const {
    return title_->text();
}

QString AuthStepPage::subtitle() const {
    return subtitle_->text();
}

void AuthStepPage::setTitle(const QString& title) {
    title_->setText(title);
}

void AuthStepPage::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void AuthStepPage::setNotice(const QString& text) {
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}

QString AuthStepPage::noticeText() const {
    // isHidden() reads the label's own flag, so the notice is reported even while the page itself
    // is not on screen.
    return notice_->isHidden() ? QString() : notice_->text();
}

QString AuthStepPage::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

void AuthStepPage::showError(const QString& text, QWidget* about) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    // A widget that is not on this page is ignored, so the error cannot pull the focus elsewhere.
    // A check box just takes the focus; a field also gets its text selected.
    if (about && isAncestorOf(about)) {
        about->setFocus(Qt::OtherFocusReason);
        if (auto* field = qobject_cast<QLineEdit*>(about)) {
            field->selectAll();
        }
    }
}

void AuthStepPage::clearError() {
    error_->clear();
    error_->hide();
}

void AuthStepPage::setBusy(bool busy) {
    // A repeated setBusy(true) must not run on: after a button press the page itself holds the
    // focus, and recording again would lose the button to return to.
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    if (busy) {
        focusBeforeBusy_ = isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
    }
    // A disabled control would hand its focus to the next one in the chain, a field the user never chose:
    // the page itself holds it meanwhile (and ignores Return), and gives it back afterwards.
    if (busy && focusBeforeBusy_ && !qobject_cast<QLineEdit*>(focusBeforeBusy_.data())) {
        setFocus(Qt::OtherFocusReason);
    }
    action_->setEnabled(!busy);
    // Read-only rather than disabled, so a field keeps the focus and the caret while its text
    // cannot change.
    for (QLineEdit* field : fields_) {
        field->setReadOnly(busy);
    }
    for (AuthLinkButton* link : links_) {
        link->setEnabled(!busy);
    }
    // This comes after the controls are enabled again, because a disabled widget cannot take the
    // focus. The pointer is null if the widget was deleted meanwhile, and a page no longer visible
    // leaves the focus alone.
    if (!busy && focusBeforeBusy_ && focusBeforeBusy_->isVisible()) {
        focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
    }
}

// Fields come first, then a shown action, then the first link. Widgets below the fields are not
// considered: a page with just a check box there starts on its action.
void AuthStepPage::focusFirst() {
    if (!fields_.isEmpty()) {
        fields_.first()->setFocus(Qt::OtherFocusReason);
    } else if (!action_->isHidden()) {
        action_->setFocus(Qt::OtherFocusReason);
    } else if (!links_.isEmpty()) {
        links_.first()->setFocus(Qt::OtherFocusReason);
    }
}

void AuthStepPage::keyPressEvent(QKeyEvent* event) {
    // Keys arrive here when the focused child leaves them unhandled, as a line edit does with
    // Return and Escape. Escape is announced even while busy.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A focused button other than the action means that button; anywhere else Return submits.
            if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button != action_) {
                button->click();
            } else if (!busy_) {
                emit submitted();
            }
            return;
        case Qt::Key_Escape:
            emit backRequested();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// Runs at each showing, so a page that is returned to starts at its first field again, whatever
// had the focus before.
void AuthStepPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusFirst();
}

}  // namespace velmo::views::auth
