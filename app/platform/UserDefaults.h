#pragma once

// The user's preferences on this computer, kept with QSettings under names taken from the bundle identifier:
// "com.example.studio" is stored as organisation "com.example", application "studio". Every change made
// through an instance is announced with changed(key), so screens and settings objects can follow a preference
// without reading it again on a timer.
//
// Thread: GUI. QSettings itself is safe to read from other threads, but the signal is delivered on the GUI
// thread and writers are expected there.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace velmo::platform {

class UserDefaults : public QObject {
    Q_OBJECT

public:
    // `bundleIdentifier` picks where the preferences live (see above).
    explicit UserDefaults(const QString& bundleIdentifier, QObject* parent = nullptr);
    // Preferences kept in a file of the caller's choosing, in `format`: a private store for a test or a tool.
    UserDefaults(const QString& fileName, QSettings::Format format, QObject* parent = nullptr);

    // The application's own preferences, under the bundle identifier of its bundle settings. Created on first
    // use and kept for the life of the process.
    static UserDefaults& standard();

    // The stored value, or `fallback` when the key holds none.
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool boolValue(const QString& key, bool fallback) const;

    // Stores and announces the value; storing the value the key already holds announces nothing.
    void setValue(const QString& key, const QVariant& value);
    // Removes the key; announced only when it held a value.
    void remove(const QString& key);

signals:
    void changed(const QString& key);

private:
    QSettings settings_;
};

}  // namespace velmo::platform
