#pragma once

// Sends the crash records of earlier runs to the telemetry service's logs intake, once each, with the client
// token in the intake's key header. This is the only thing the application ever sends to the service.
//
// Thread: the GUI thread.

#include "telemetry/CrashSpool.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace velmo::telemetry {

// The logs intake of the service's US1 site.
QUrl defaultLogsIntakeURL();

// How far in the past the intake accepts a log's date; an older log is dropped by the intake.
constexpr qint64 intakeDateWindowSeconds = 18 * 60 * 60;

// One log event per record: what crashed (signal), when, in which version and environment, and where (frames,
// with the executable's load address and build id to symbolise them). The event's date is the crash time
// while the intake still accepts it, else the send time `nowMs` (milliseconds since the epoch); the crash
// time is always in the "crash_date" attribute.
QJsonArray crashLogEvents(const QList<CrashRecord>& records, const QString& environment, qint64 nowMs);

struct CrashReportDelivery {
    QUrl intakeURL;
    // Never logged; sent only in the intake's key header to the intake's own host.
    QString clientToken;
    QString environment;
    // The sending application's version, which the intake is told with the origin of the request.
    QString version;
};

// Sends every waiting record in one request. Records the intake accepted, or refused for good (a 4xx other
// than 408 and 429), are removed; after a network failure or a server error they wait for the next start.
// Resolves to the number of records removed.
QCoro::Task<int> sendPendingCrashReports(QNetworkAccessManager* network, CrashSpool spool,
                                         CrashReportDelivery delivery);

}  // namespace velmo::telemetry
