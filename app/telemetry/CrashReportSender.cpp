/*
 * Posts the crash records waiting in the spool to a log intake as one JSON array and clears them
 * once the intake has given a final answer. sendPendingCrashReports() is a coroutine: it reads the
 * records, has crashLogEvents() turn each into a log event, posts the batch and resumes when the
 * reply has finished. The HTTP status then decides for the batch as a whole, either removing the
 * records that were read or leaving them for a later call. The spool and the delivery settings are
 * taken by value, so they last across the suspension.
 */
#include "telemetry/CrashReportSender.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroNetworkReply>

#include <csignal>
#include <memory>

// Texts inside the coroutine are built with QString::fromLatin1: GCC 12 miscompiles QStringLiteral (a lambda)
// inside coroutine bodies.

namespace velmo::telemetry {

namespace {

QString signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return QStringLiteral("SIGSEGV");
        case SIGBUS:
            return QStringLiteral("SIGBUS");
        case SIGILL:
            return QStringLiteral("SIGILL");
        case SIGFPE:
            return QStringLiteral("SIGFPE");
        case SIGABRT:
            return QStringLiteral("SIGABRT");
        default:
            // A signal without a case keeps its number: 13 becomes "signal 13".
            return QStringLiteral("signal %1").arg(signal);
    }
}

}  // namespace

QUrl defaultLogsIntakeURL() {
    return QUrl(QStringLiteral("https://browser-intake-datadoghq.com/api/v2/logs"));
}

QJsonArray crashLogEvents(const QList<CrashRecord>& records, const QString& environment, qint64 nowMs) {
    // A minute's margin, so a record at the edge of the window is not refused for the time the request takes.
    const qint64 oldestAcceptedMs = nowMs - (intakeDateWindowSeconds - 60) * 1000;
    QJsonArray events;
    for (const CrashRecord& record : records) {
        const QString name = signalName(record.signal);
        // Records carry seconds, while the event dates are in milliseconds.
        const qint64 crashMs = record.time * 1000;
        events.append(QJsonObject{
            {QStringLiteral("ddsource"), QStringLiteral("korvandel")},
            {QStringLiteral("service"), QStringLiteral("korvandel")},
            {QStringLiteral("status"), QStringLiteral("emergency")},
            {QStringLiteral("date"), crashMs >= oldestAcceptedMs ? crashMs : nowMs},
            {QStringLiteral("crash_date"), crashMs},
            {QStringLiteral("ddtags"), QStringLiteral("env:%1,version:%2").arg(environment, record.version)},
            {QStringLiteral("message"), QStringLiteral("The application crashed (%1).").arg(name)},
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("kind"), name},
                         {QStringLiteral("stack"), record.frames.join(QLatin1Char('\n'))},
                         {QStringLiteral("load_address"), record.loadAddress},
                         {QStringLiteral("build_id"), record.buildId}}},
        });
    }
    return events;
}

QCoro::Task<int> sendPendingCrashReports(QNetworkAccessManager* network, CrashSpool spool,
                                         CrashReportDelivery delivery) {
    const QList<CrashRecord> records = spool.pendingRecords();
    QPointer<QNetworkAccessManager> session(network);
    // Each of these cases returns before a request is made and leaves the spool as it is. The
    // token travels in a header, so a URL that is not https is turned down.
    if (records.isEmpty() || !session || delivery.clientToken.isEmpty() ||
        delivery.intakeURL.scheme() != QString::fromLatin1("https")) {
        co_return 0;
    }
    QNetworkRequest request(delivery.intakeURL);
    // The token must not follow a redirect to anywhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A transfer stalled for 30 s is aborted; the reply then finishes without a success status and
    // the records stay.
    request.setTransferTimeout(30'000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("DD-API-KEY"), delivery.clientToken.toUtf8());
    // Who sends, in which version, and one id per request so the intake can tell a retry from a new batch.
    request.setRawHeader(QByteArray("DD-EVP-ORIGIN"), QByteArray("korvandel"));
    request.setRawHeader(QByteArray("DD-EVP-ORIGIN-VERSION"), delivery.version.toUtf8());
    request.setRawHeader(QByteArray("DD-REQUEST-ID"), QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    const QByteArray body =
        QJsonDocument(crashLogEvents(records, delivery.environment, QDateTime::currentMSecsSinceEpoch()))
            .toJson(QJsonDocument::Compact);
    QNetworkReply* reply = session->post(request, body);
    co_await reply;
    // The coroutine may be resumed from within the reply's own finished signal, so the reply is
    // deleted later from the event loop, not on the spot.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    // With no HTTP response at all the attribute is invalid and reads as 0, which counts as
    // neither accepted nor refused.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool accepted = status >= 200 && status <= 299;
    // Sending the same batch again would not help after a 400 or 413, so it is dropped. A 408, a
    // 429, a 503 or an unfollowed redirect such as 302 keeps it for another try.
    const bool refusedForGood = status >= 400 && status <= 499 && status != 408 && status != 429;
    if (!accepted && !refusedForGood) {
        co_return 0;
    }
    // Goes through the list read at the start, so a record spooled while the request was under way
    // is not removed unsent.
    for (const CrashRecord& record : records) {
        spool.remove(record);
    }
    // The count covers a batch refused for good as well as an accepted one.
    const int removed = static_cast<int>(records.size());
    co_return removed;
}

}  // namespace velmo::telemetry
