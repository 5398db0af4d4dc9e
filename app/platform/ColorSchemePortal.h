#pragma once

// The desktop's colour-scheme preference as the freedesktop settings portal publishes it: the setting
// "color-scheme" of the namespace "org.freedesktop.appearance", read through the portal's Settings interface
// on the session bus and followed through its SettingChanged signal. Desktops without a portal (or a bus)
// give no answer, and the caller falls back to what the palette says.
//
// The first read is asynchronous, so a slow or hung portal never holds up the window; the preference is
// announced when its answer arrives.
//
// Thread: GUI.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

class QDBusPendingCallWatcher;

namespace velmo::platform {

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
enum class DesktopColorScheme { noPreference, dark, light };

class ColorSchemePortal : public QObject {
    Q_OBJECT

public:
    static constexpr auto kService = "org.freedesktop.portal.Desktop";
    static constexpr auto kPath = "/org/freedesktop/portal/desktop";
    static constexpr auto kInterface = "org.freedesktop.portal.Settings";
    static constexpr auto kNamespace = "org.freedesktop.appearance";
    static constexpr auto kKey = "color-scheme";

    // Asks the portal on `bus` and follows its changes for as long as this object lives.
    explicit ColorSchemePortal(const QDBusConnection& bus, QObject* parent = nullptr);

    // The desktop's preference; none until a portal has answered, and none when there is no portal.
    std::optional<DesktopColorScheme> preference() const { return preference_; }

    // A portal value as a preference: an unsigned integer, possibly wrapped in variants; a value this system
    // does not know is no preference. None for anything that is not a number.
    static std::optional<DesktopColorScheme> preferenceFromValue(const QVariant& value);

signals:
    void preferenceChanged();

private slots:
    void settingChanged(const QString& settingsNamespace, const QString& key, const QDBusVariant& value);

private:
    // `method` is "ReadOne", or "Read" for portals older than it.
    void read(const QString& method);
    void readAnswered(QDBusPendingCallWatcher* call, const QString& method);
    void apply(std::optional<DesktopColorScheme> preference);

    QDBusConnection bus_;
    std::optional<DesktopColorScheme> preference_;
    // A change announced while the first read was under way is newer than that read's answer.
    bool changeSeen_ = false;
};

}  // namespace velmo::platform
