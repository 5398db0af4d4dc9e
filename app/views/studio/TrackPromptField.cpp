// The prompt field: draft, pause commit, Return and focus loss.

#include "views/studio/TrackPromptField.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace velmo::views::studio {
namespace {

constexpr int kPadding = 9;
constexpr qreal kCornerRadius = 6;
constexpr qreal kFontSize = 14;

}  // namespace

using kit::StudioPalette;

TrackPromptField::TrackPromptField(QWidget* parent, PauseClock& clock)
    : QWidget(parent), clock_(clock), edit_(new QLineEdit(this)) {
    edit_->setFrame(false);
    edit_->setFont(kit::studioFont(kit::StudioFace::regular, kFontSize));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->addWidget(edit_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(edit_);
    focusRing_ = new kit::FocusRing(edit_, this);

    connect(edit_, &QLineEdit::textChanged, this, &TrackPromptField::draftChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &TrackPromptField::commitIfChanged);
    kit::followColorScheme(this, [this](platform::ColorScheme) { applyScheme(); });
}

TrackPromptField::~TrackPromptField() {
    // Leaving the screen drops an edit still waiting for its pause.
    cancelPause();
}

void TrackPromptField::setPlaceholder(const QString& placeholder) {
    edit_->setPlaceholderText(placeholder);
}

QString TrackPromptField::placeholder() const {
    return edit_->placeholderText();
}

void TrackPromptField::setText(const QString& text) {
    // The owner re-renders on every change of its model; only a new value may touch the draft, or an edit in
    // progress would be lost to another track's change.
    if (text == text_)
        return;
    text_ = text;
    if (edit_->text() != text)
        edit_->setText(text);  // the outside value wins over an uncommitted draft
}

QString TrackPromptField::draft() const {
    return edit_->text();
}

QSize TrackPromptField::sizeHint() const {
    return {240, edit_->sizeHint().height() + 2 * kPadding};
}

void TrackPromptField::draftChanged() {
    cancelPause();
    if (draft() == text_)
        return;
    pause_ = clock_.wait(kCommitPause, this, [this] {
        pause_.reset();
        commitIfChanged();
    });
}

void TrackPromptField::commitIfChanged() {
    // The owner may have taken this very value meanwhile (through Return, or from elsewhere): committing it
    // again would only publish the same session twice.
    if (draft() != text_)
        emit committed(draft());
}

void TrackPromptField::cancelPause() {
    if (pause_)
        clock_.cancel(*pause_);
    pause_.reset();
}

bool TrackPromptField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::FocusOut)
        commitIfChanged();
    return QWidget::eventFilter(watched, event);
}

void TrackPromptField::applyScheme() {
    const auto scheme = kit::currentScheme();
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, StudioPalette::primaryText.resolve(scheme));
    palette.setColor(QPalette::PlaceholderText, StudioPalette::secondaryText.resolve(scheme));
    edit_->setPalette(palette);
}

void TrackPromptField::paintEvent(QPaintEvent*) {
    const auto scheme = kit::currentScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(StudioPalette::border.resolve(scheme), 1));
    painter.setBrush(StudioPalette::surface.resolve(scheme));
    painter.drawRoundedRect(bounds, kCornerRadius, kCornerRadius);
    focusRing_->paint(painter, bounds, kCornerRadius);
}

}  // namespace velmo::views::studio
