/*
 * Answers a settings portal's two read calls and emits its change signal. Both reads count
 * themselves first, then share one lookup, which either returns the scheme or has already sent the
 * error reply.
 */
#include "StandInSettingsPortal.h"

#include <QDBusError>

namespace velmo::platform::test {

// Leaves colorScheme as it is, so later reads give the old value unless the test sets it too.
void StandInSettingsPortal::announce(const QString& settingsNamespace, const QString& key, uint value) {
    emit SettingChanged(settingsNamespace, key, QDBusVariant(QVariant::fromValue(value)));
}

std::optional<QDBusVariant> StandInSettingsPortal::answer(const QString& settingsNamespace,
                                                          const QString& key) {
    if (!colorScheme || settingsNamespace != u"org.freedesktop.appearance" || key != u"color-scheme") {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return std::nullopt;
    }
    return QDBusVariant(QVariant::fromValue(*colorScheme));
}

QDBusVariant StandInSettingsPortal::ReadOne(const QString& settingsNamespace, const QString& key) {
    ++reads;
    if (!answersReadOne) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method 'ReadOne'"));
        return {};
    }
    // After sendErrorReply Qt sends no reply of its own, so the empty variant only satisfies the
    // return type.
    return answer(settingsNamespace, key).value_or(QDBusVariant());
}

QDBusVariant StandInSettingsPortal::Read(const QString& settingsNamespace, const QString& key) {
    ++reads;
    // The older call wraps the value in a second variant.
    const auto value = answer(settingsNamespace, key);
    return value ? QDBusVariant(QVariant::fromValue(*value)) : QDBusVariant();
}

}  // namespace velmo::platform::test
