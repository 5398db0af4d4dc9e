#pragma once

// The colour scheme and the reduce-motion preference every screen draws with.
//
// Qt 6.4 offers no colour-scheme API. The system's scheme is the desktop's preference from the freedesktop
// settings portal (ColorSchemePortal), followed live; where no portal answers, or the desktop states no
// preference, it is read from the application palette: dark when the window colour is dark, read again
// whenever the palette changes (a desktop theme switch). The user may force light or dark instead
// ("colorScheme" in the user defaults: "system", "light" or "dark"). Reduce motion is the user-defaults key
// "reduceMotion", off unless set. Screens never set the application palette themselves, so the system's
// scheme stays readable while a forced one is in use.
//
// Thread: GUI.

#include "platform/UserDefaults.h"

#include <QObject>

class QDBusConnection;

namespace velmo::platform {

class ColorSchemePortal;

enum class ColorScheme { light, dark };

// What the user asked for; `system` follows the desktop.
enum class ColorSchemeChoice { system, light, dark };

class Appearance : public QObject {
    Q_OBJECT

public:
    static constexpr auto kColorSchemeKey = "colorScheme";
    static constexpr auto kReduceMotionKey = "reduceMotion";

    // Reads and follows the preferences in `defaults`, which must outlive this object, and the desktop's
    // preference from the portal on the session bus. Needs a QGuiApplication.
    explicit Appearance(UserDefaults& defaults, QObject* parent = nullptr);
    // The same, with the portal asked on `bus`.
    Appearance(UserDefaults& defaults, const QDBusConnection& bus, QObject* parent = nullptr);

    // The application's appearance, on UserDefaults::standard(). Created on first use.
    static Appearance& current();

    ColorScheme colorScheme() const { return scheme_; }
    bool isDark() const { return scheme_ == ColorScheme::dark; }
    bool reduceMotion() const { return reduceMotion_; }

    ColorSchemeChoice colorSchemeChoice() const;
    // Stored in the user defaults; the scheme follows at once.
    void setColorSchemeChoice(ColorSchemeChoice choice);
    void setReduceMotion(bool reduceMotion);

signals:
    void colorSchemeChanged(velmo::platform::ColorScheme scheme);
    void reduceMotionChanged(bool reduceMotion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ColorScheme resolvedScheme() const;
    void refresh();

    UserDefaults& defaults_;
    ColorSchemePortal* portal_;
    ColorScheme scheme_ = ColorScheme::light;
    bool reduceMotion_ = false;
};

}  // namespace velmo::platform
