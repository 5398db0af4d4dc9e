#pragma once

// The application-wide notification centre: one object whose signal carries each posted notification's name,
// so a poster and its observers need not know each other.

#include <QObject>
#include <QString>

namespace velmo::platform {

class ApplicationEvents : public QObject {
    Q_OBJECT

public:
    // Thread: the GUI thread. Created on first use, lives until the application object goes away.
    static ApplicationEvents& instance();

    // Thread: the GUI thread. Emits `posted` synchronously; there is no sender object and no payload.
    void post(const QString& name);

signals:
    void posted(const QString& name);

private:
    using QObject::QObject;
};

}  // namespace velmo::platform
