// The Link status row.

#include "views/track/LinkSyncIndicator.h"

#include "views/kit/ClampedLabel.h"
#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/StudioFonts.h"
#include "views/track/LinkPhaseProgress.h"
#include "views/track/LinkStateTexts.h"

#include <QHBoxLayout>
#include <QPainter>

namespace velmo::views::track {

namespace {

constexpr double kCaptionSize = 11;

// Paints a filled circle over its whole area. It knows nothing of connection states; applyLook()
// hands it the colour.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) {
        setFixedSize(LinkSyncIndicator::kDotSize, LinkSyncIndicator::kDotSize);
    }
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

}  // namespace

LinkSyncIndicator::LinkSyncIndicator(playback::MixerPlaybackPresentation& playback, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    dot_ = new Dot(this);
    status_ = new kit::ClampedLabel(1, this);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Its whole line when there is room, down to an ellipsis when there is not.
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    status_->setFont(kit::systemFont(kCaptionSize));
    // The bar follows the playback snapshots by itself; this row only decides whether it is
    // visible.
    phaseBar_ = new LinkPhaseProgress(playback, this);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);
    layout->addWidget(status_, 0, Qt::AlignVCenter);
    layout->addWidget(phaseBar_, 0, Qt::AlignVCenter);
    // The stretch takes up spare width, which keeps the dot, text and bar together at the left.
    layout->addStretch();
    // The colours depend on the scheme as well as the state, so a scheme change runs the same
    // update as setState().
    kit::followColorScheme(this, [this](kit::ColorScheme) { applyLook(); });
}

int LinkSyncIndicator::statusEllipsisWidth() const {
    return status_->minimumSizeHint().width();
}

// The state is stored first because applyLook() reads state_, both here and on later scheme
// changes.
void LinkSyncIndicator::setState(const playback::TransportSyncConnectionState& state) {
    state_ = state;
    applyLook();
}

QString LinkSyncIndicator::statusText() const {
    return status_->fullText();
}

void LinkSyncIndicator::applyLook() {
    const QColor color = connectionStateColor(state_, kit::currentScheme());
    // The cast holds because the constructor puts nothing but a Dot in dot_. The header can only
    // name it as a QWidget, since Dot is local to this file.
    static_cast<Dot*>(dot_)->setColor(color);
    status_->setFullText(connectionStatusText(state_));
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText, color);
    status_->setPalette(palette);
    // A hidden widget takes no room in the layout, so the status line can use the bar's space
    // while Link is not connected.
    phaseBar_->setVisible(state_.isConnected());
    // Uses the full text, so the spoken name stays whole even when the visible line is cut.
    setAccessibleName(status_->fullText());
}

}  // namespace velmo::views::track
