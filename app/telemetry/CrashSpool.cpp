/*
 * Records a fatal signal in a small text file and reads such files back at a later start.
 * installCrashHandler fills the shared handlerState first and registers onFatalSignal last, so the
 * handler finds the folder descriptor, version and image lines ready to copy. The handler writes
 * lines of a key, a blank and a value to a .partial file and renames it to .record; pendingRecords
 * parses the same keys, so writer and reader must change together. A parsed record stays on disk
 * until remove is called for it or dropOldestRecords makes room.
 */
#include "telemetry/CrashSpool.h"

#include "platform/PrivateFolder.h"
#include "telemetry/ExecutableImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace velmo::telemetry {

namespace {

// SIGABRT brings in abort(), and with it failed assertions and uncaught C++ exceptions, which
// raise no hardware fault.
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// A frame line takes at most 8 + 16 + 1 = 25 bytes, so 64 of them need 1600 of the record's 8192.
constexpr int deepestFrames = 64;
// The handler's buffer ends at 8192 bytes, so a file above this limit is not one of its records
// and is not read into memory.
constexpr qint64 largestRecord = 16 * 1024;

// Everything the handler needs, prepared before any crash: it may not allocate or format with the library.
struct HandlerState {
    // Stays open for the rest of the process once installed, because the handler may need it at
    // any moment.
    int folder = -1;
    char version[96] = {};
    std::size_t versionLength = 0;
    // The executable's load address and build id, as the record's lines.
    char image[160] = {};
    std::size_t imageLength = 0;
    // A stack of its own, so a stack overflow can still be recorded.
    alignas(16) char alternateStack[64 * 1024];
};
// Global because a signal handler is given no pointer of our own through which it could reach
// this.
HandlerState handlerState;

// Appends text to a fixed buffer; never writes past its end.
struct RecordBuffer {
    // Left uninitialised: the first `length` bytes alone have meaning, and there is no terminator
    // unless one is appended.
    char bytes[8192];
    std::size_t length = 0;

    void append(const char* text, std::size_t count) {
        for (std::size_t index = 0; index < count && length < sizeof(bytes); ++index) {
            bytes[length++] = text[index];
        }
    }
    void append(const char* text) {
        std::size_t count = 0;
        while (text[count] != '\0') {
            ++count;
        }
        append(text, count);
    }
    // Digits are produced lowest first and appended in reverse: 26 in base 16 gives 'a', then '1',
    // and is written as "1a". The do loop lets zero produce "0". 24 places hold 64 bits in base 10
    // (20 digits) or 16, but not in base 2.
    void appendNumber(std::uint64_t value, unsigned base) {
        char digits[24];
        std::size_t count = 0;
        do {
            const unsigned digit = static_cast<unsigned>(value % base);
            digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= base;
        } while (value != 0);
        while (count > 0) {
            append(&digits[--count], 1);
        }
    }
};

// A write may take fewer bytes than asked, so the loop continues from where it stopped. An
// interrupted call is repeated; any other failure ends the attempt, as the handler has nobody to
// report it to.
void writeAll(int file, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(file, bytes, length);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// The three RecordBuffers take 24 KiB of the 64 KiB alternate stack, which limits what else may
// become a local here. The signal raised at the end stays blocked while the handler runs and takes
// its default action once it returns.
void onFatalSignal(int signalNumber) {
    const int savedErrno = errno;
    RecordBuffer record;
    record.append("signal ");
    record.appendNumber(static_cast<std::uint64_t>(signalNumber), 10);
    record.append("\ntime ");
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    record.appendNumber(static_cast<std::uint64_t>(now.tv_sec), 10);
    record.append("\nversion ");
    record.append(handlerState.version, handlerState.versionLength);
    record.append("\n");
    record.append(handlerState.image, handlerState.imageLength);
    // Frames come last, so a full buffer would cost the deepest frames and not the lines needed to
    // interpret them.
    void* frames[deepestFrames];
    const int depth = ::backtrace(frames, deepestFrames);
    for (int index = 0; index < depth; ++index) {
        record.append("frame 0x");
        record.appendNumber(reinterpret_cast<std::uintptr_t>(frames[index]), 16);
        record.append("\n");
    }

    // Gives names such as crash-1700000000-4242.record; the process id keeps apart two processes
    // that crash in the same second.
    RecordBuffer name;
    name.append("crash-");
    name.appendNumber(static_cast<std::uint64_t>(now.tv_sec), 10);
    name.append("-");
    name.appendNumber(static_cast<std::uint64_t>(::getpid()), 10);
    RecordBuffer partial = name;
    // The explicit counts include the terminator (7 + 1 and 8 + 1), which openat and renameat need
    // and the other append would leave out.
    name.append(".record\0", 8);
    partial.append(".partial\0", 9);

    const int file =
        ::openat(handlerState.folder, partial.bytes, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file >= 0) {
        writeAll(file, record.bytes, record.length);
        ::close(file);
        ::renameat(handlerState.folder, partial.bytes, handlerState.folder, name.bytes);
    }
    errno = savedErrno;
    // End the way the process would have ended without us.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// The record lines that locate the executable, formatted once so the handler only copies them.
void prepareImageLines() {
    const ExecutableImage image = runningExecutableImage();
    RecordBuffer lines;
    lines.append("load 0x");
    lines.appendNumber(image.loadAddress, 16);
    lines.append("\nbuild ");
    const QByteArray buildId = image.buildId.toHex();
    lines.append(buildId.constData(), static_cast<std::size_t>(buildId.size()));
    lines.append("\n");
    // With a 20-byte build id the lines take at most 7 + 16 + 7 + 40 + 1 = 71 bytes; a much longer
    // id would be cut at 160.
    handlerState.imageLength = std::min(lines.length, sizeof(handlerState.image));
    std::copy_n(lines.bytes, handlerState.imageLength, handlerState.image);
}

// Qt's time order puts the newest first, hence the reversal. The file's modification time decides,
// not the time in its name.
QFileInfoList recordsOldestFirst(const QString& folder) {
    return QDir(folder).entryInfoList({QStringLiteral("crash-*.record")}, QDir::Files,
                                      QDir::Time | QDir::Reversed);
}

// Leaves room for one more record within the cap.
void dropOldestRecords(const QString& folder) {
    const QFileInfoList records = recordsOldestFirst(folder);
    // With 50 records the loop runs for index 0 alone and leaves 49; with 49 the bound is -1 and
    // nothing is removed.
    for (qsizetype index = 0; index <= records.size() - CrashSpool::keptRecords; ++index) {
        QFile::remove(records[index].filePath());
    }
}

}  // namespace

QString CrashSpool::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/korvandel/crash-spool");
}

CrashSpool::CrashSpool(QString folder) : folder_(std::move(folder)) {}

bool CrashSpool::installCrashHandler(const QString& version) const {
    if (!platform::ensurePrivateFolder(folder_)) {
        return false;
    }
    // A descriptor lets the handler open files by their short names, without building a path.
    const int folder = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    handlerState.folder = folder;
    const QByteArray versionText = version.toUtf8().left(sizeof(handlerState.version) - 1);
    std::copy(versionText.begin(), versionText.end(), handlerState.version);
    handlerState.versionLength = static_cast<std::size_t>(versionText.size());
    prepareImageLines();
    dropOldestRecords(folder_);

    // The first backtrace loads the unwinder, which allocates; do it now rather than inside the handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);

    stack_t alternate{};
    alternate.ss_sp = handlerState.alternateStack;
    alternate.ss_size = sizeof(handlerState.alternateStack);
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    // SA_ONSTACK moves the handler to the alternate stack. SA_RESETHAND restores the default
    // action on entry, so the same fault inside the handler ends the process instead of
    // re-entering it.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : handledSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    return true;
}

QList<CrashRecord> CrashSpool::pendingRecords() const {
    // A record still under its temporary name was cut off mid-write (the crashing process was killed while
    // writing it): it can never be completed, so it would only pile up.
    for (const QFileInfo& info :
         QDir(folder_).entryInfoList({QStringLiteral("crash-*.partial")}, QDir::Files))
        QFile::remove(info.filePath());
    QList<CrashRecord> records;
    for (const QFileInfo& info : recordsOldestFirst(folder_)) {
        QFile file(info.filePath());
        CrashRecord record;
        record.path = info.filePath();
        if (info.size() > largestRecord || !file.open(QIODevice::ReadOnly)) {
            QFile::remove(record.path);
            continue;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            // "frame 0x7f" splits into "frame" and "0x7f". The empty piece after the last newline
            // gives an empty key, which matches no branch, as does an unknown key.
            const qsizetype blank = line.indexOf(' ');
            const QByteArray key = line.left(blank);
            const QString value = QString::fromUtf8(line.mid(blank + 1));
            if (key == "signal") {
                record.signal = value.toInt();
            } else if (key == "time") {
                record.time = value.toLongLong();
            } else if (key == "version") {
                record.version = value;
            } else if (key == "frame") {
                record.frames.append(value);
            } else if (key == "load") {
                record.loadAddress = value;
            } else if (key == "build") {
                record.buildId = value;
            }
        }
        // toInt gives 0 for text that is no number and the field starts at 0, so this catches both
        // a missing and a garbled signal line.
        if (record.signal <= 0) {
            QFile::remove(record.path);
            continue;
        }
        records.append(record);
    }
    return records;
}

void CrashSpool::remove(const CrashRecord& record) const {
    QFile::remove(record.path);
}

}  // namespace velmo::telemetry
