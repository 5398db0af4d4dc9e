// The Link menu.

#include "views/track/LinkToolbar.h"

#include "views/kit/ColorSchemeFollower.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PointerCursor.h"
#include "views/kit/StudioFonts.h"
#include "views/kit/StudioPalette.h"
#include "views/kit/StudioSymbols.h"
#include "views/track/LinkStateTexts.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmo::views::track {

namespace {

constexpr int kSymbolSize = 14;
constexpr double kLabelSize = 13;

}  // namespace

LinkToolbar::LinkToolbar(playback::MixerController& controller, QWidget* parent)
    : QToolButton(parent),
      controller_(&controller),
      menu_(new kit::StudioMenu(this)),
      focusRing_(new kit::FocusRing(this)) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setFont(kit::systemFont(kLabelSize));
    // The menu opens without a nested event loop, so the controller keeps ticking while it is open.
    connect(this, &QToolButton::clicked, this, [this] {
        // Rebuilding right before opening makes the connect entry, the check mark and the failure
        // reason match the controller's state at that moment.
        rebuildMenu();
        menu_->popupBelow(this);
    });
    // This signal and the next refresh only the button. The menu's entries stay as they are until
    // it is opened again.
    connect(&controller, &playback::MixerController::linkConnectionStateChanged, this,
            &LinkToolbar::showState);
    connect(&controller, &playback::MixerController::startStopSyncEnabledChanged, this,
            &LinkToolbar::showState);
    kit::usePointingHandCursor(this);
    kit::followColorScheme(this, [this](kit::ColorScheme) { showState(); });
    // Gives the menu its entries before the first click, for callers that reach it through
    // linkMenu(), and sets the button's first label through showState().
    rebuildMenu();
}

void LinkToolbar::showState() {
    // The QPointer turns null when the controller is destroyed; the button then keeps its last
    // look.
    if (!controller_)
        return;
    const QColor ink = kit::StudioPalette::primaryText.current();
    setText(linkMenuTitle(controller_->linkConnectionState()));
    // The symbol is drawn in the ink colour at the current pixel ratio, so a new scheme needs a
    // new pixmap and not just a new palette.
    setIcon(QIcon(kit::symbolPixmap(QStringLiteral("link"), kSymbolSize, ink, devicePixelRatioF())));
    // A toolbar button: no chrome until hovered, then the scheme's surface.
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Button, kit::StudioPalette::surface.current());
    palette.setColor(QPalette::Window, kit::StudioPalette::background.current());
    setPalette(palette);
}

// Swaps the width of the current label for that of the other and leaves icon and padding as they
// are. With a size hint of 80, a label 24 wide and another 40 wide, the result is 80 - 24 + 40 =
// 96.
int LinkToolbar::widthFor(const playback::TransportSyncConnectionState& state) const {
    const QFontMetrics metrics(font());
    return sizeHint().width() - metrics.horizontalAdvance(text()) +
           metrics.horizontalAdvance(linkMenuTitle(state));
}

void LinkToolbar::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    QPainter painter(this);
    // Half a pixel in from each side, a one-pixel line lies on whole pixels and is not cut off at
    // the widget's border.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    focusRing_->paint(painter, bounds, 6);
}

void LinkToolbar::rebuildMenu() {
    showState();
    // Cleared before the controller is checked, so a menu whose controller is gone ends up empty
    // instead of keeping entries that do nothing.
    menu_->clear();
    if (!controller_)
        return;
    const auto& state = controller_->linkConnectionState();
    auto* connection = menu_->addItem(state.isConnected() ? QStringLiteral("Disconnect Link")
                                                          : QStringLiteral("Connect to Link"));
    connect(connection, &QAction::triggered, this, &LinkToolbar::toggleConnection);
    auto* sync = menu_->addItem(QStringLiteral("Start/Stop Sync"));
    sync->setCheckable(true);
    // The check mark is set before toggled is connected; otherwise filling the menu would write
    // the setting back to the controller.
    sync->setChecked(controller_->startStopSyncEnabled());
    connect(sync, &QAction::toggled, this, [this](bool enabled) {
        if (controller_)
            controller_->setStartStopSyncEnabled(enabled);
    });
    if (state.kind() == playback::TransportSyncConnectionState::Kind::failed) {
        auto* reason = menu_->addItem(state.reason());
        // Disabled because the entry only informs; it cannot be triggered.
        reason->setEnabled(false);
    }
}

void LinkToolbar::toggleConnection() {
    if (!controller_)
        return;
    // The controller reads the state again: it may have changed while the menu was open.
    controller_->toggleLinkConnection();
}

}  // namespace velmo::views::track
