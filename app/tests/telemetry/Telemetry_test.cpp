// The telemetry start rules, the crash spool written by a crashing child process, and the one delivery of its
// records to a fake logs intake on the next start.

#include "telemetry/CrashReportSender.h"
#include "telemetry/CrashSpool.h"
#include "telemetry/TelemetryStartRules.h"

#include "fakes/gateway/FakeGateway.h"
#include "support/gateway/GatewayTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <elf.h>
#include <sys/stat.h>
#include <csignal>
#include <cstring>

using namespace velmo::telemetry;
namespace fake = velmo::gateway::fake;

namespace {

// Checks when telemetry may start, what a crash leaves on disk and how those records reach a logs
// intake. Crash tests run a separate child process that dies by a real signal, then read its spool
// folder from this process as the next start would. Delivery tests send the pending records to a
// fake gateway and look at both the recorded requests and what remains in the spool. Other records
// are written by hand with a chosen age, which makes pruning and date rules testable without
// waiting.
TEST(TelemetryStartRules, StartOnlyWithAConfiguredTokenUsedExactlyAsStored) {
    struct Case {
        std::optional<QJsonValue> setting;
        // No token means that telemetry must not start.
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

// Only a path whose last part is exactly the sandbox name counts as dev. A missing receipt and a
// name with a suffix both fall back to prod.
TEST(TelemetryStartRules, TheEnvironmentIsDevOnlyForASandboxReceipt) {
    EXPECT_EQ(telemetryEnvironmentName(std::nullopt), QStringLiteral("prod"));
    EXPECT_EQ(telemetryEnvironmentName(QStringLiteral("/receipts/sandboxReceipt")), QStringLiteral("dev"));
    EXPECT_EQ(telemetryEnvironmentName(QStringLiteral("/receipts/receipt")), QStringLiteral("prod"));
    EXPECT_EQ(telemetryEnvironmentName(QStringLiteral("/receipts/sandboxReceipt.old")),
              QStringLiteral("prod"));
}

// What the linker wrote into an executable file: its build id, and where its code lies relative to wherever
// the loader puts it. Read from the file on disk, independently of the running process.
struct ExecutableFile {
    // Raw bytes, not hex; stays empty if the file cannot be opened or has no build id note.
    QByteArray buildId;
    // The range is half-open: the end address is the first one past the code.
    quint64 codeStart = 0;
    quint64 codeEnd = 0;
};

// Walks the program headers of a 64-bit ELF file, taking the code range from the executable load
// segment and the build id from the note segments. The addresses are those the linker chose, so
// they compare with a run-time address only after the load address is subtracted.
ExecutableFile readExecutableFile(const QString& path) {
    ExecutableFile result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return result;
    }
    const QByteArray bytes = file.readAll();
    // Copies instead of casting the pointer, because an offset in the byte array need not be
    // aligned for the structure.
    auto read = [&bytes](auto& value, quint64 offset) {
        std::memcpy(&value, bytes.constData() + offset, sizeof(value));
    };
    Elf64_Ehdr header;
    read(header, 0);
    for (int index = 0; index < header.e_phnum; ++index) {
        Elf64_Phdr segment;
        read(segment, header.e_phoff + quint64(index) * header.e_phentsize);
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            result.codeStart = segment.p_vaddr;
            result.codeEnd = segment.p_vaddr + segment.p_memsz;
        }
        const quint64 notesEnd = segment.p_offset + segment.p_filesz;
        // The segment type is part of the loop condition, so segments other than notes are passed
        // over at once. The size check stops before a note header that would run past the segment.
        for (quint64 at = segment.p_offset;
             segment.p_type == PT_NOTE && at + sizeof(Elf64_Nhdr) <= notesEnd;) {
            Elf64_Nhdr note;
            read(note, at);
            // Name and description are each padded to 4 bytes. A name of 5 bytes takes (5 + 3) &
            // ~3 = 8, while one of 4 stays at 4.
            const quint64 description = at + sizeof(note) + ((note.n_namesz + 3) & ~3u);
            if (note.n_type == NT_GNU_BUILD_ID) {
                result.buildId = bytes.mid(qsizetype(description), qsizetype(note.n_descsz));
            }
            at = description + ((note.n_descsz + 3) & ~3u);
        }
    }
    return result;
}

// Gives each test its own temporary directory, so records never carry over between tests. The
// spool lies in a subfolder that does not exist until the child or writeRecord makes it.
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
        // Kept in the fixture because the process object ends with this call; the symbolisation
        // test compares the output with the record.
        childOutput = child.readAllStandardOutput();
        // For a process killed by a signal, Qt on Unix reports the signal number here, which is
        // why the exit status is checked first.
        return child.exitCode();
    }
    QString spoolFolder() const { return directory.path() + QStringLiteral("/spool"); }

    // A record as an earlier run's handler would have left it, `ageSeconds` old.
    QString writeRecord(qint64 ageSeconds, int number) {
        QDir().mkpath(spoolFolder());
        const qint64 time = QDateTime::currentSecsSinceEpoch() - ageSeconds;
        // Time and number together form the name, so two records of the same second can still be
        // told apart.
        const QString path = spoolFolder() + QStringLiteral("/crash-%1-%2.record").arg(time).arg(number);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The text has no load or build line, so such a record reads back with an empty load
        // address. The pruning test uses this to tell the child's record from these.
        file.write(
            QStringLiteral("signal 11\ntime %1\nversion 1.2.3 (45)\nframe 0x1234\n").arg(time).toLatin1());
        // Written out first, or closing the file would stamp it with the present time again.
        file.flush();
        // The file's modification time is set to match the time in its name and text, so the
        // record looks equally old by each of the three.
        EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(time), QFileDevice::FileModificationTime));
        return path;
    }

    QByteArray childOutput;
    QTemporaryDir directory;
};

TEST_F(CrashSpoolTest, ACrashLeavesOneRecordOfSignalTimeVersionFramesAndTheExecutablesPlaceOnly) {
    // Taken before the child starts, in whole seconds like the record's time, so the two bounds
    // enclose the crash even within a single second.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString secret = QStringLiteral("tok_secret_6d2f");
    // The secret goes to the child as an extra argument; the checks below make sure that neither
    // it nor its variable's name reaches the record.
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
    // No slash at all means that no file path, such as that of the executable or a library, was
    // written.
    EXPECT_FALSE(text.contains('/'));
    for (const QByteArray& line : text.split('\n')) {
        // Splitting text that ends in a newline yields a last empty piece, which is no line of the
        // record.
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.startsWith("signal ") || line.startsWith("time ") ||
                        line.startsWith("version ") || line.startsWith("frame 0x") ||
                        line.startsWith("load 0x") || line.startsWith("build "))
                << line.toStdString();
        }
    }
    // Reads the folder's mode from the system: only the owner may list, enter or change it.
    struct stat folderInfo {};
    ::stat(QFile::encodeName(spoolFolder()).constData(), &folderInfo);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
    // Only complete records remain; no partial file is left behind.
    EXPECT_EQ(QDir(spoolFolder()).entryList(QDir::Files).size(), 1);
}

TEST_F(CrashSpoolTest, ARecordNamesTheExecutablesLoadAddressAndBuildSoItsFramesCanBeSymbolised) {
    crashChild(SIGSEGV);
    const QList<CrashRecord> records = CrashSpool(spoolFolder()).pendingRecords();
    ASSERT_EQ(records.size(), 1);
    const CrashRecord& record = records[0];

    // The expected values come from the file on disk, so a mistake in the child's own reporting
    // cannot confirm itself.
    const ExecutableFile executable = readExecutableFile(QStringLiteral(VELMO_CRASH_CHILD));
    ASSERT_FALSE(executable.buildId.isEmpty());
    EXPECT_EQ(record.buildId, QString::fromLatin1(executable.buildId.toHex()));
    // The child prints its load address as one line; the record must hold the same text, not
    // merely the same number.
    EXPECT_EQ(QByteArray("load ") + record.loadAddress.toLatin1() + '\n', childOutput);

    // The loader placed the position-independent executable somewhere; only the offset names code in the
    // file.
    const quint64 loadAddress = record.loadAddress.toULongLong(nullptr, 0);
    ASSERT_NE(loadAddress, 0u);
    int framesInCode = 0;
    for (const QString& frame : record.frames) {
        // The subtraction is unsigned. A frame below the load address wraps to a huge offset and
        // fails the upper bound, so frames in libraries on either side are not counted.
        const quint64 offset = frame.toULongLong(nullptr, 0) - loadAddress;
        framesInCode += offset >= executable.codeStart && offset < executable.codeEnd ? 1 : 0;
    }
    // At least the handler and the function that crashed.
    EXPECT_GE(framesInCode, 2) << record.frames.join(QLatin1Char(' ')).toStdString();
}

// Starts with 59 records aged 59 hours down to 1 hour, then adds a real crash as the sixtieth.
// With 50 kept, the ten oldest must go.
TEST_F(CrashSpoolTest, SixtyCrashesLeaveTheNewestFiftyRecords) {
    QStringList earlier;
    for (int hoursAgo = 59; hoursAgo >= 1; --hoursAgo) {
        earlier.append(writeRecord(hoursAgo * 3600, hoursAgo));
    }
    crashChild(SIGSEGV);

    const QList<CrashRecord> records = CrashSpool(spoolFolder()).pendingRecords();
    ASSERT_EQ(records.size(), CrashSpool::keptRecords);
    // The literal pins the limit itself, so changing the constant alone makes this test fail.
    EXPECT_EQ(records.size(), 50);
    for (qsizetype index = 0; index < earlier.size(); ++index) {
        // The list runs from oldest to newest: indexes 0 to 9 are the records of 59 to 50 hours
        // ago and are gone. The 49 from index 10 on stay, and the new crash makes 50.
        EXPECT_EQ(QFile::exists(earlier[index]), index >= 10) << earlier[index].toStdString();
    }
    // The crash just now is the newest and is kept.
    EXPECT_FALSE(records.last().loadAddress.isEmpty());
}

TEST_F(CrashSpoolTest, ARecordCutOffMidWriteIsNeverReadAndGoesAtTheNextStart) {
    crashChild(SIGSEGV);
    // Written after the child has ended, so that only the read below can be what removes it.
    QFile cutOff(spoolFolder() + QStringLiteral("/crash-1700000000-4242.partial"));
    ASSERT_TRUE(cutOff.open(QIODevice::WriteOnly));
    cutOff.write("signal 11\ntime 1700000000\nversion 1.2");
    cutOff.close();

    const QList<CrashRecord> records = CrashSpool(spoolFolder()).pendingRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_FALSE(records[0].path.endsWith(QStringLiteral(".partial")));
    // Comparing the whole listing shows that the partial file is deleted from disk, not just left
    // out of the result.
    EXPECT_EQ(QDir(spoolFolder()).entryList(QDir::Files), QStringList{QFileInfo(records[0].path).fileName()});
}

TEST_F(CrashSpoolTest, AnAbortIsRecordedAndTheProcessStillEndsByItsSignal) {
    // Recording must not swallow the signal: whoever started the process still sees it end by
    // SIGABRT.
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
    // The sender's version differs from the 1.2.3 (45) in the record on purpose. The request
    // header must carry the version that sends, and the event's tags the version that crashed.
    const CrashReportDelivery delivery{intake.url(QStringLiteral("/api/v2/logs")),
                                       QStringLiteral("pub-token"), QStringLiteral("prod"),
                                       QStringLiteral("1.2.4 (46)")};

    auto first = sendPendingCrashReports(&network, CrashSpool(spoolFolder()), delivery);
    // The result is the number of records delivered.
    EXPECT_EQ(fake::finish(first), 1);
    ASSERT_EQ(intake.requests().size(), 1);
    const fake::RecordedRequest& request = intake.requests()[0];
    EXPECT_EQ(request.header("dd-api-key"), "pub-token");
    EXPECT_EQ(request.header("dd-evp-origin"), "korvandel");
    EXPECT_EQ(request.header("dd-evp-origin-version"), "1.2.4 (46)");
    // Parsing gives a null UUID for malformed text, so this checks the format without knowing the
    // value.
    EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(request.header("dd-request-id"))).isNull());
    const QJsonArray events = QJsonDocument::fromJson(request.body).array();
    ASSERT_EQ(events.size(), 1);
    const QJsonObject event = events[0].toObject();
    EXPECT_EQ(event.value(QStringLiteral("error")).toObject().value(QStringLiteral("kind")).toString(),
              QStringLiteral("SIGSEGV"));
    // What a person needs to symbolise the frames travels with them.
    const QJsonObject error = event.value(QStringLiteral("error")).toObject();
    EXPECT_TRUE(error.value(QStringLiteral("load_address")).toString().startsWith(QStringLiteral("0x")));
    // A build id of 20 bytes is 40 hex digits.
    EXPECT_EQ(error.value(QStringLiteral("build_id")).toString().size(), 40);
    EXPECT_EQ(event.value(QStringLiteral("ddtags")).toString(),
              QStringLiteral("env:prod,version:1.2.3 (45)"));
    // The accepted answer is what clears the record. The second send then finds nothing and makes
    // no request, so the count stays at 1.
    EXPECT_TRUE(CrashSpool(spoolFolder()).pendingRecords().isEmpty());

    auto second = sendPendingCrashReports(&network, CrashSpool(spoolFolder()), delivery);
    EXPECT_EQ(fake::finish(second), 0);
    EXPECT_EQ(intake.requests().size(), 1);
}

TEST(CrashLogEvents, ACrashOlderThanTheIntakeAcceptsIsDatedWhenSentAndKeepsItsCrashTime) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    struct Case {
        qint64 ageSeconds;
        bool datedWhenSent;
    };
    // The switch lies after 17 hours and no later than 18: the first keeps its crash date, the
    // second is dated when sent.
    const Case cases[] = {
        {0, false}, {17 * 3600, false}, {18 * 3600, true}, {20 * 3600, true}, {30 * 86400, true}};
    for (const Case& c : cases) {
        CrashRecord record;
        record.signal = SIGSEGV;
        // Dividing drops the milliseconds, so even at age 0 the crash date can differ from the
        // present by up to 999 ms, and the two outcomes stay distinguishable.
        record.time = now / 1000 - c.ageSeconds;
        const QJsonObject event = crashLogEvents({record}, QStringLiteral("prod"), now)[0].toObject();
        EXPECT_EQ(event.value(QStringLiteral("date")).toInteger(), c.datedWhenSent ? now : record.time * 1000)
            << c.ageSeconds;
        EXPECT_EQ(event.value(QStringLiteral("crash_date")).toInteger(), record.time * 1000) << c.ageSeconds;
    }
}

TEST_F(CrashSpoolTest, ARecordTwentyHoursOldIsSentWithTheCurrentDateAndItsCrashTime) {
    writeRecord(20 * 3600, 1);
    // Read back through the spool, so the comparison uses the time that the sender will find. An
    // empty spool would give a default record here instead of a crash in the test.
    const qint64 crashTime = CrashSpool(spoolFolder()).pendingRecords().value(0).time;
    fake::Gateway intake;
    intake.route("POST", "/api/v2/logs", fake::Response::raw(202, QByteArray(), QByteArray()));
    QNetworkAccessManager network;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    auto sent =
        sendPendingCrashReports(&network, CrashSpool(spoolFolder()),
                                {intake.url(QStringLiteral("/api/v2/logs")), QStringLiteral("pub-token"),
                                 QStringLiteral("prod"), QStringLiteral("1.2.4 (46)")});
    EXPECT_EQ(fake::finish(sent), 1);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    ASSERT_EQ(intake.requests().size(), 1);
    const QJsonObject event = QJsonDocument::fromJson(intake.requests()[0].body).array()[0].toObject();
    // The sender reads the clock itself, so the date can only be bounded by the moments before and
    // after the call.
    EXPECT_GE(event.value(QStringLiteral("date")).toInteger(), before);
    EXPECT_LE(event.value(QStringLiteral("date")).toInteger(), after);
    EXPECT_EQ(event.value(QStringLiteral("crash_date")).toInteger(), crashTime * 1000);
}

TEST_F(CrashSpoolTest, ARecordWaitsForTheNextStartWhenTheIntakeFailsOrCannotBeReached) {
    crashChild(SIGSEGV);
    fake::Gateway intake;
    intake.route("POST", "/api/v2/logs", fake::Response::raw(503, QByteArray(), QByteArray()));
    QNetworkAccessManager network;
    auto failed =
        sendPendingCrashReports(&network, CrashSpool(spoolFolder()),
                                {intake.url(QStringLiteral("/api/v2/logs")), QStringLiteral("pub-token"),
                                 QStringLiteral("prod"), QStringLiteral("1.2.4 (46)")});
    // A 503 counts as no delivery, and the record must still be there for another try.
    EXPECT_EQ(fake::finish(failed), 0);
    EXPECT_EQ(CrashSpool(spoolFolder()).pendingRecords().size(), 1);

    // Plain http would expose the token: nothing is sent.
    auto insecure = sendPendingCrashReports(
        &network, CrashSpool(spoolFolder()),
        {QUrl(QStringLiteral("http://127.0.0.1:9/api/v2/logs")), QStringLiteral("pub-token"),
         QStringLiteral("prod"), QStringLiteral("1.2.4 (46)")});
    EXPECT_EQ(fake::finish(insecure), 0);
    // Refusing the address must not cost the record either; it stays pending just as after a
    // server error.
    EXPECT_EQ(CrashSpool(spoolFolder()).pendingRecords().size(), 1);
    EXPECT_EQ(intake.requests().size(), 1);
}

}  // namespace
