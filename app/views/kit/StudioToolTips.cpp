// The application's tooltip panel and the filter that shows it.

#include "views/kit/StudioToolTips.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/PanelPainting.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtMath>

namespace velmo::views::kit {
namespace {

// Answers tooltip requests across the application with a painted panel. installStudioToolTips puts
// one filter on the application; the filter finds the widget's text, creates a panel or reuses the
// visible one, and has showFor size and place it. Leaving or hiding the owner, pressing a key or
// button, scrolling, deactivating a window or the timer running out dismisses it. Filter, panel
// and owner are held in QPointers, which turn null when their object is deleted.
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 5;
constexpr int kMaximumTextWidth = 280;
constexpr qreal kCornerRadius = 6;
// Below and right of the pointer, clear of the cursor's own shape.
constexpr QPoint kOffsetFromPointer{2, 18};
constexpr int kShownMilliseconds = 10000;

QFont toolTipFont() {
    return studioFont(StudioFace::regular, 12);
}

// The panel has no parent to delete it, so it ends either through dismiss or when the application
// quits. It takes neither mouse events nor activation, so the window below keeps both.
class ToolTipPanel : public QWidget {
public:
    ToolTipPanel() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("studioToolTip"));
        hideTimer_.setSingleShot(true);
        hideTimer_.setInterval(kShownMilliseconds);
        QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] { dismiss(); });
        followColorScheme(this);
    }

    // May be called again while the panel is visible: it then moves to the new owner and text. The
    // resize must come first, because the placement reads width() and height().
    void showFor(QWidget* owner, const QString& text, const QPoint& globalPointer) {
        owner_ = owner;
        text_ = text;
        setAccessibleName(text);
        resize(sizeForText());
        QPoint topLeft = globalPointer + kOffsetFromPointer;
        // On a screen spanning x 0 to 1919, a 200 pixel panel for a pointer at 1850 is pulled back
        // from 1852 to 1719. The inner max keeps the clamp's upper bound from falling below its
        // lower one when the panel is wider than the screen. With no screen at the pointer, the
        // plain offset stands.
        if (const QScreen* screen = QGuiApplication::screenAt(globalPointer)) {
            const QRect available = screen->availableGeometry();
            topLeft.setX(std::clamp(topLeft.x(), available.left(),
                                    std::max(available.left(), available.right() - width())));
            // No room below the pointer: above it instead.
            if (topLeft.y() + height() > available.bottom())
                topLeft.setY(globalPointer.y() - height() - kOffsetFromPointer.x());
        }
        move(topLeft);
        show();
        raise();
        update();
        // Starting a running timer restarts it, so a reused panel gets its full ten seconds.
        hideTimer_.start();
    }

    // The panel goes with its tooltip: a top-level widget left over would outlive the application.
    void dismiss() {
        hideTimer_.stop();
        owner_ = nullptr;
        hide();
        // Deferred, because dismiss also runs inside the panel's own timer signal, where deleting
        // it at once would destroy the sender.
        deleteLater();
    }

    QWidget* owner() const { return owner_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto scheme = currentScheme();
        QPainter painter(this);
        paintPanel(painter, rect(), kCornerRadius, scheme);
        painter.setPen(StudioPalette::primaryText.resolve(scheme));
        painter.setFont(toolTipFont());
        painter.drawText(rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
    }

private:
    // Measures with the font and wrapping that paintEvent uses. Rounding up keeps the last word
    // from wrapping again: 100.3 by 15.2 becomes 101 + 16 by 16 + 10.
    QSize sizeForText() const {
        const QFontMetricsF metrics(toolTipFont());
        const QRectF bounds =
            metrics.boundingRect(QRectF(0, 0, kMaximumTextWidth, 10000), Qt::TextWordWrap, text_);
        return {qCeil(bounds.width()) + 2 * kPaddingX, qCeil(bounds.height()) + 2 * kPaddingY};
    }

    QPointer<QWidget> owner_;
    QString text_;
    QTimer hideTimer_;
};

class ToolTipFilter : public QObject {
public:
    explicit ToolTipFilter(QObject* parent) : QObject(parent) {
        // Deletes the panel while the application object still exists; with no panel left the
        // delete does nothing.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delete panel_; });
    }

    QWidget* shown() const { return panel_ && panel_->isVisible() ? panel_ : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ToolTip:
                return answer(watched, static_cast<QHelpEvent*>(event));
            case QEvent::Leave:
            case QEvent::Hide:
            case QEvent::Destroy:
                // Only the owner counts here, so leaving or hiding some other widget keeps the
                // tooltip. The input events below dismiss it whichever object they go to.
                if (shown() && watched == panel_->owner())
                    panel_->dismiss();
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::Wheel:
            case QEvent::WindowDeactivate:
                if (shown())
                    panel_->dismiss();
                break;
            default:
                break;
        }
        // Dismissing does not use up the event: the click or key still reaches its target.
        return false;
    }

private:
    // A widget without a text of its own leaves the request to its parent, as Qt's own tooltips do.
    bool answer(QObject* watched, QHelpEvent* event) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget == panel_)
            return false;
        const QString text = widget->toolTip();
        if (text.isEmpty())
            return false;
        // A hidden panel is already on its way out.
        if (!panel_ || !panel_->isVisible())
            panel_ = new ToolTipPanel;
        panel_->showFor(widget, text, event->globalPos());
        event->accept();
        // Returning true ends delivery, so Qt does not show its own tooltip as well.
        return true;
    }

    QPointer<ToolTipPanel> panel_;
};

// The application owns the filter, so this pointer turns null when the application is destroyed,
// and a later install can create a new filter.
QPointer<ToolTipFilter>& installedFilter() {
    static QPointer<ToolTipFilter> filter;
    return filter;
}

}  // namespace

// A second call returns early; two filters would each keep a panel of their own.
void installStudioToolTips(QApplication& application) {
    auto& filter = installedFilter();
    if (filter)
        return;
    filter = new ToolTipFilter(&application);
    application.installEventFilter(filter);
}

QWidget* shownStudioToolTip() {
    const auto& filter = installedFilter();
    return filter ? filter->shown() : nullptr;
}

}  // namespace velmo::views::kit
