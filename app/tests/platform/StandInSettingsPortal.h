#pragma once

// A stand-in for the desktop's settings portal, registered by a test on a private session bus: it answers
// ReadOne (or, as an older portal, only Read) for the appearance's colour scheme and announces changes with
// SettingChanged, as the real portal does.

#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace velmo::platform::test {

class StandInSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The "color-scheme" value it answers with; none: the desktop publishes no appearance settings.
    std::optional<uint> colorScheme;
    // False: a portal from before ReadOne, which answers only Read.
    bool answersReadOne = true;
    // Calls of ReadOne and Read, answered or not.
    int reads = 0;

    // Announces a changed setting to whoever follows the portal.
    void announce(const QString& settingsNamespace, const QString& key, uint value);

public slots:
    QDBusVariant ReadOne(const QString& settingsNamespace, const QString& key);
    QDBusVariant Read(const QString& settingsNamespace, const QString& key);

signals:
    void SettingChanged(const QString& settingsNamespace, const QString& key, const QDBusVariant& value);

private:
    // The value, or an error reply when the setting is not published.
    std::optional<QDBusVariant> answer(const QString& settingsNamespace, const QString& key);
};

}  // namespace velmo::platform::test
