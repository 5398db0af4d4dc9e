// The colour scheme (forced by the user, or the desktop's: its portal preference, else its palette) and
// reduce motion.

#include "platform/Appearance.h"

#include "platform/ColorSchemePortal.h"

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace velmo::platform {
namespace {

// The match is exact, so an unset key or a text such as "Dark" counts as system.
ColorSchemeChoice choiceFromText(const QString& text) {
    if (text == u"light")
        return ColorSchemeChoice::light;
    if (text == u"dark")
        return ColorSchemeChoice::dark;
    return ColorSchemeChoice::system;
}

QString textOf(ColorSchemeChoice choice) {
    switch (choice) {
        case ColorSchemeChoice::light:
            return QStringLiteral("light");
        case ColorSchemeChoice::dark:
            return QStringLiteral("dark");
        case ColorSchemeChoice::system:
            break;
    }
    return QStringLiteral("system");
}

// Lightness runs from 0 to 255 and is split at the middle: 127 is dark, 128 is light.
ColorScheme paletteScheme() {
    const auto window = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
    return window.lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace

Appearance::Appearance(UserDefaults& defaults, QObject* parent)
    : Appearance(defaults, QDBusConnection::sessionBus(), parent) {}

Appearance::Appearance(UserDefaults& defaults, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), defaults_(defaults), portal_(new ColorSchemePortal(bus, this)) {
    // Reads portal_, so the portal must already exist. The first values are stored directly
    // instead of through refresh(), so construction emits no change signal.
    scheme_ = resolvedScheme();
    connect(portal_, &ColorSchemePortal::preferenceChanged, this, &Appearance::refresh);
    reduceMotion_ = defaults_.boolValue(QString::fromLatin1(kReduceMotionKey), false);
    // The setters write only to the defaults; this connection carries the change back into the
    // cached values, whoever wrote it.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(kColorSchemeKey) || key == QLatin1String(kReduceMotionKey))
            refresh();
    });
    // Qt sends ApplicationPaletteChange to the application object, so the filter has to sit there.
    qGuiApp->installEventFilter(this);
}

Appearance& Appearance::current() {
    // The application object must exist before the first call, since it becomes the parent that
    // deletes this one.
    static auto* appearance = new Appearance(UserDefaults::standard(), qGuiApp);
    return *appearance;
}

ColorSchemeChoice Appearance::colorSchemeChoice() const {
    return choiceFromText(defaults_.value(QString::fromLatin1(kColorSchemeKey)).toString());
}

void Appearance::setColorSchemeChoice(ColorSchemeChoice choice) {
    defaults_.setValue(QString::fromLatin1(kColorSchemeKey), textOf(choice));
}

void Appearance::setReduceMotion(bool reduceMotion) {
    defaults_.setValue(QString::fromLatin1(kReduceMotionKey), reduceMotion);
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    // The palette event is observed, not consumed: the base filter returns false, so it still
    // reaches the application.
    return QObject::eventFilter(watched, event);
}

// The first source with an answer wins: the user's forced choice, then the portal, then the
// palette.
ColorScheme Appearance::resolvedScheme() const {
    switch (colorSchemeChoice()) {
        case ColorSchemeChoice::light:
            return ColorScheme::light;
        case ColorSchemeChoice::dark:
            return ColorScheme::dark;
        case ColorSchemeChoice::system:
            break;
    }
    // A portal that has not answered is treated like one that states no preference, so both fall
    // through to the palette.
    switch (portal_->preference().value_or(DesktopColorScheme::noPreference)) {
        case DesktopColorScheme::dark:
            return ColorScheme::dark;
        case DesktopColorScheme::light:
            return ColorScheme::light;
        case DesktopColorScheme::noPreference:
            break;
    }
    return paletteScheme();
}

// Every trigger ends here, and signals go out only for real changes: with dark forced, a desktop
// switch to light still resolves to dark and emits nothing. Each cached value is updated before
// its signal, so a slot that calls the getter sees the new one.
void Appearance::refresh() {
    const auto scheme = resolvedScheme();
    if (scheme != scheme_) {
        scheme_ = scheme;
        emit colorSchemeChanged(scheme_);
    }
    const auto reduceMotion = defaults_.boolValue(QString::fromLatin1(kReduceMotionKey), false);
    if (reduceMotion != reduceMotion_) {
        reduceMotion_ = reduceMotion;
        emit reduceMotionChanged(reduceMotion_);
    }
}

}  // namespace velmo::platform
