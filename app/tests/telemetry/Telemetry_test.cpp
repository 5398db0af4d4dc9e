// The telemetry start rules, the crash spool written by a crashing child process, and the one delivery of its
// records to a fake logs intake on the next start.

#include "telemetry/CrashReportSender.h"
#include "telemetry/CrashSpool.h"
#include "telemetry/TelemetryStartRules.h"

#include "support/gateway/FakeGateway.h"
#include "support/gateway/GatewayTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <csignal>

using namespace velmo::telemetry;
namespace fake = velmo::gateway::fake;

namespace {

TEST(TelemetryStartRules, StartOnlyWithAConfiguredTokenUsedExactlyAsStored) {
    struct Case {
        std::optional<QJsonValue> setting;
        std::optional<QString> token;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QJsonValue(42), std::nullopt},
        {QJsonValue(QString()), std::nullopt},
        {QJsonValue(QStringLiteral("$(DATADOG_CLIENT_TOKEN)")), std::nullopt},
        {QJsonValue(QStringLiteral("pub0123")), QStringLiteral("pub0123")},
        // Not trimmed: a blank is a token, and "$(" after a blank is no unexpanded reference.
        {QJsonValue(QStringLiteral(" ")), QStringLiteral(" ")},
        {QJsonValue(QStringLiteral(" $(X)")), QStringLiteral(" $(X)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(telemetryClientToken(c.setting), c.token);
    }
}

TEST(TelemetryStartRules, TheEnvironmentIsDevOnlyForASandboxReceipt) {
    EXPECT_EQ(telemetryEnvironmentName(std::nullopt), QStringLiteral("prod"));
    EXPECT_EQ(telemetryEnvironmentName(QStringLiteral("/receipts/sandboxReceipt")), QStringLiteral("dev"));
    EXPECT_EQ(telemetryEnvironmentName(QStringLiteral("/receipts/receipt")), QStringLiteral("prod"));
    EXPECT_EQ(telemetryEnvironmentName(QStringLiteral("/receipts/sandboxReceipt.old")),
              QStringLiteral("prod"));
}

class CrashSpoolTest : public ::testing::Test {
protected:
    // Runs the crashing child; answers the signal that ended it.
    int crashChild(int signalNumber, const QString& secret = QString()) {
        QProcess child;
        QStringList arguments{spoolFolder(), QStringLiteral("1.2.3 (45)"), QString::number(signalNumber)};
        if (!secret.isEmpty()) {
            arguments.append(secret);
        }
        child.start(QStringLiteral(VELMO_CRASH_CHILD), arguments);
        EXPECT_TRUE(child.waitForFinished(20'000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        return child.exitCode();
    }
    QString spoolFolder() const { return directory.path() + QStringLiteral("/spool"); }

    QTemporaryDir directory;
};

TEST_F(CrashSpoolTest, ACrashLeavesOneRecordOfSignalTimeVersionAndFramesOnly) {
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString secret = QStringLiteral("tok_secret_6d2f");
    crashChild(SIGSEGV, secret);

    const CrashSpool spool(spoolFolder());
    const QList<CrashRecord> records = spool.pendingRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].signal, SIGSEGV);
    EXPECT_GE(records[0].time, before);
    EXPECT_LE(records[0].time, QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(records[0].version, QStringLiteral("1.2.3 (45)"));
    EXPECT_GE(records[0].frames.size(), 2);

    QFile file(records[0].path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains(secret.toLatin1()));
    EXPECT_FALSE(text.contains("VELMO_TEST_SECRET"));
    EXPECT_FALSE(text.contains('/'));
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.startsWith("signal ") || line.startsWith("time ") ||
                        line.startsWith("version ") || line.startsWith("frame 0x"))
                << line.toStdString();
        }
    }
    struct stat folderInfo {};
    ::stat(QFile::encodeName(spoolFolder()).constData(), &folderInfo);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
    // Only complete records remain; no partial file is left behind.
    EXPECT_EQ(QDir(spoolFolder()).entryList(QDir::Files).size(), 1);
}

TEST_F(CrashSpoolTest, ARecordCutOffMidWriteIsNeverReadAndGoesAtTheNextStart) {
    crashChild(SIGSEGV);
    QFile cutOff(spoolFolder() + QStringLiteral("/crash-1700000000-4242.partial"));
    ASSERT_TRUE(cutOff.open(QIODevice::WriteOnly));
    cutOff.write("signal 11\ntime 1700000000\nversion 1.2");
    cutOff.close();

    const QList<CrashRecord> records = CrashSpool(spoolFolder()).pendingRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_FALSE(records[0].path.endsWith(QStringLiteral(".partial")));
    EXPECT_EQ(QDir(spoolFolder()).entryList(QDir::Files), QStringList{QFileInfo(records[0].path).fileName()});
}

TEST_F(CrashSpoolTest, AnAbortIsRecordedAndTheProcessStillEndsByItsSignal) {
    EXPECT_EQ(crashChild(SIGABRT), SIGABRT);
    const QList<CrashRecord> records = CrashSpool(spoolFolder()).pendingRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].signal, SIGABRT);
}

TEST_F(CrashSpoolTest, TheNextStartSendsExactlyOneEventPerRecordOnceAndClearsTheSpool) {
    crashChild(SIGSEGV);
    fake::Gateway intake;
    intake.route("POST", "/api/v2/logs", fake::Response::raw(202, QByteArray(), QByteArray()));
    QNetworkAccessManager network;
    const CrashReportDelivery delivery{intake.url(QStringLiteral("/api/v2/logs")),
                                       QStringLiteral("pub-token"), QStringLiteral("prod")};

    auto first = sendPendingCrashReports(&network, CrashSpool(spoolFolder()), delivery);
    EXPECT_EQ(fake::finish(first), 1);
    ASSERT_EQ(intake.requests().size(), 1);
    const fake::RecordedRequest& request = intake.requests()[0];
    EXPECT_EQ(request.header("dd-api-key"), "pub-token");
    const QJsonArray events = QJsonDocument::fromJson(request.body).array();
    ASSERT_EQ(events.size(), 1);
    const QJsonObject event = events[0].toObject();
    EXPECT_EQ(event.value(QStringLiteral("error")).toObject().value(QStringLiteral("kind")).toString(),
              QStringLiteral("SIGSEGV"));
    EXPECT_EQ(event.value(QStringLiteral("ddtags")).toString(),
              QStringLiteral("env:prod,version:1.2.3 (45)"));
    EXPECT_TRUE(CrashSpool(spoolFolder()).pendingRecords().isEmpty());

    auto second = sendPendingCrashReports(&network, CrashSpool(spoolFolder()), delivery);
    EXPECT_EQ(fake::finish(second), 0);
    EXPECT_EQ(intake.requests().size(), 1);
}

TEST_F(CrashSpoolTest, ARecordWaitsForTheNextStartWhenTheIntakeFailsOrCannotBeReached) {
    crashChild(SIGSEGV);
    fake::Gateway intake;
    intake.route("POST", "/api/v2/logs", fake::Response::raw(503, QByteArray(), QByteArray()));
    QNetworkAccessManager network;
    auto failed = sendPendingCrashReports(
        &network, CrashSpool(spoolFolder()),
        {intake.url(QStringLiteral("/api/v2/logs")), QStringLiteral("pub-token"), QStringLiteral("prod")});
    EXPECT_EQ(fake::finish(failed), 0);
    EXPECT_EQ(CrashSpool(spoolFolder()).pendingRecords().size(), 1);

    // Plain http would expose the token: nothing is sent.
    auto insecure = sendPendingCrashReports(&network, CrashSpool(spoolFolder()),
                                            {QUrl(QStringLiteral("http://127.0.0.1:9/api/v2/logs")),
                                             QStringLiteral("pub-token"), QStringLiteral("prod")});
    EXPECT_EQ(fake::finish(insecure), 0);
    EXPECT_EQ(CrashSpool(spoolFolder()).pendingRecords().size(), 1);
    EXPECT_EQ(intake.requests().size(), 1);
}

}  // namespace
