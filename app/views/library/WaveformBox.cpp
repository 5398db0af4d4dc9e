// The waveform box shared by the library cards and the render rows.

#include "views/library/WaveformBox.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

namespace velmo::views::library {
namespace {

// The desktop's fourth-level fill: a faint grey that lifts the box off the card in either scheme.
constexpr kit::ColorRole kQuaternaryFill{QColor(116, 116, 128, 20), QColor(118, 118, 128, 46)};
constexpr qreal kCornerRadius = 6;

}  // namespace

WaveformBox::WaveformBox(double dimmedOpacity, QWidget* parent)
    : QWidget(parent),
      dimmedOpacity_(dimmedOpacity),
      loader_(new waveform::WaveformLoader(this)),
      canvas_(new kit::WaveformCanvas(this)),
      caption_(new QLabel(this)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    canvas_->setShowsPlaceholder(false);
    canvas_->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setFont(kit::monospacedFont(10, QFont::Medium));
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption_->hide();
    connect(loader_, &waveform::WaveformLoader::envelopeChanged, canvas_, &kit::WaveformCanvas::setEnvelope);
    kit::followColorScheme(this, [this](platform::ColorScheme scheme) {
        applyColor();
        QPalette palette = caption_->palette();
        palette.setColor(QPalette::WindowText, kit::StudioPalette::secondaryText.resolve(scheme));
        caption_->setPalette(palette);
    });
}

void WaveformBox::setSource(const QString& key, const std::optional<QUrl>& file) {
    if (key == key_ && file == file_)
        return;
    key_ = key;
    file_ = file;
    // A hidden box loads when it is shown.
    if (isVisible())
        loader_->load(file ? *file : QUrl());
}

void WaveformBox::setDimmed(bool dimmed) {
    if (dimmed == dimmed_)
        return;
    dimmed_ = dimmed;
    applyColor();
}

void WaveformBox::setCaption(const QString& caption) {
    caption_->setText(caption);
    caption_->setVisible(!caption.isEmpty());
}

QString WaveformBox::caption() const {
    return caption_->text();
}

void WaveformBox::applyColor() {
    // One filled shape: drawing it in a translucent colour is the same as drawing it at that opacity.
    QColor color = kit::StudioPalette::accent.current();
    color.setAlphaF(dimmed_ ? dimmedOpacity_ : 1.0);
    canvas_->setColor(color);
}

void WaveformBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kQuaternaryFill.current());
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

void WaveformBox::resizeEvent(QResizeEvent* event) {
    canvas_->setGeometry(rect());
    caption_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void WaveformBox::showEvent(QShowEvent* event) {
    // Every appearance starts from an empty box, as a hidden box may have dropped its load.
    loader_->load(file_ ? *file_ : QUrl());
    QWidget::showEvent(event);
}

void WaveformBox::hideEvent(QHideEvent* event) {
    loader_->cancel();
    QWidget::hideEvent(event);
}

}  // namespace velmo::views::library
