#include "platform/ColorSchemePortal.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velmo::platform {

namespace {

// Long enough for a portal started on demand, short enough that a hung one is given up.
constexpr int kReadTimeoutMs = 5'000;

}  // namespace

ColorSchemePortal::ColorSchemePortal(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    if (!bus_.isConnected()) {
        return;
    }
    // The slot's parameter types are looked up by name, which finds QDBusVariant only once its type is
    // registered; before anything else has used it, the subscription would fail without a word.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

std::optional<DesktopColorScheme> ColorSchemePortal::preferenceFromValue(const QVariant& value) {
    QVariant unwrapped = value;
    // "Read" wraps the value in one variant more than "ReadOne" does; a bound keeps a strange answer finite.
    for (int depth = 0; depth < 4 && unwrapped.canConvert<QDBusVariant>() &&
                        unwrapped.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        unwrapped = unwrapped.value<QDBusVariant>().variant();
    }
    if (unwrapped.metaType() != QMetaType::fromType<uint>()) {
        return std::nullopt;
    }
    switch (unwrapped.toUInt()) {
        case 1:
            return DesktopColorScheme::dark;
        case 2:
            return DesktopColorScheme::light;
        default:
            return DesktopColorScheme::noPreference;
    }
}

void ColorSchemePortal::read(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), method);
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* finished) { readAnswered(finished, method); });
}

void ColorSchemePortal::readAnswered(QDBusPendingCallWatcher* call, const QString& method) {
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (changeSeen_) {
        return;
    }
    if (reply.isError()) {
        if (method == u"ReadOne" && reply.error().type() == QDBusError::UnknownMethod) {
            read(QStringLiteral("Read"));
        }
        return;
    }
    apply(preferenceFromValue(QVariant::fromValue(reply.value())));
}

void ColorSchemePortal::settingChanged(const QString& settingsNamespace, const QString& key,
                                       const QDBusVariant& value) {
    if (settingsNamespace != QLatin1String(kNamespace) || key != QLatin1String(kKey)) {
        return;
    }
    changeSeen_ = true;
    apply(preferenceFromValue(QVariant::fromValue(value)));
}

void ColorSchemePortal::apply(std::optional<DesktopColorScheme> preference) {
    if (preference != preference_) {
        preference_ = preference;
        emit preferenceChanged();
    }
}

}  // namespace velmo::platform
