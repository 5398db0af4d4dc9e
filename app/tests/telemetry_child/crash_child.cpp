// A process that installs the crash handler and then crashes, for the crash spool tests:
//   crash_child <spool folder> <version> <signal number> [secret]
// The optional secret is put into the environment first, so the test can show it never reaches a record.
// Before crashing it prints where the loader put it ("load 0x…"), so the test can check the record against
// it.

#include "telemetry/CrashSpool.h"

#include <QByteArray>
#include <QString>

#include <link.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A real invalid access, not a raised signal, so the handler runs where a crash would run it. The address is
// unmapped but not null, so the undefined-behaviour checks of a sanitizer build do not stop it first.
[[gnu::noinline]] void touchUnmappedMemory() {
    // Read back through a volatile, so the compiler cannot see (and warn about) the constant address.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: crash_child <spool folder> <version> <signal> [secret]\n");
        return 2;
    }
    if (argc > 4) {
        ::setenv("VELMO_TEST_SECRET", argv[4], 1);
    }
    const velmo::telemetry::CrashSpool spool(QString::fromLocal8Bit(argv[1]));
    if (!spool.installCrashHandler(QString::fromLocal8Bit(argv[2]))) {
        return 3;
    }
    // The loader lists the main program first.
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            std::printf("load 0x%lx\n", static_cast<unsigned long>(info->dlpi_addr));
            return 1;
        },
        nullptr);
    std::fflush(stdout);
    const int signalNumber = std::atoi(argv[3]);
    if (signalNumber == SIGSEGV) {
        touchUnmappedMemory();
    } else if (signalNumber == SIGABRT) {
        std::abort();
    }
    std::raise(signalNumber);
    return 4;
}
