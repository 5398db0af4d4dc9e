// Runs the application on this computer without the real services: loopback stand-ins of the generation
// gateway and the authentication service start in this process (Services), the local user is signed in,
// and then the application itself runs exactly as `korvandel` does, its sign-in view offering the local
// user's sign-in for after a sign-out. A start while the studio runs only hands its URLs over to it. The
// stand-in gateway makes its clips with the engine's own instruments; without a sound card the null output
// plays. The library, the stars and the credits last from run to run in the user's data folder.
//
// Usage: see kUsage; --help prints it.

#include "local_studio/launcher/QuitOnSignals.h"
#include "local_studio/launcher/Services.h"

#include "entry/ApplicationInstance.h"
#include "platform/PrivateTemporaryFolder.h"
#include "platform/ReturnedMemory.h"

#include <QApplication>
#include <QDir>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr auto kBundleIdentifier = "com.korvandel.studio.local";

constexpr auto kUsage =
    "Usage: korvandel-local [--reset] [url...]\n"
    "       korvandel-local [--reset] --services-only\n"
    "       korvandel-local --help\n"
    "\n"
    "Runs Korvandel on this computer against local stand-ins of its services, signed in as the local user.\n"
    "The library, the stars and the credits last from run to run in the private folder\n"
    "~/.local/share/com.korvandel.studio.local.\n"
    "\n"
    "  --reset          start afresh: an empty library, a full balance, a new local password\n"
    "  --services-only  start the stand-ins alone and print, one per line, \"gateway <base URL>\",\n"
    "                   \"token <session token>\" and \"ca <certificate to trust>\", then serve until\n"
    "                   SIGINT or SIGTERM; refused while the local studio runs\n"
    "  --help           print this and exit\n";

// Qt ends the process with a terse message when it finds no display; say what to do instead.
bool displayAvailable() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

bool hasOption(int argc, char** argv, const char* option) {
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], option) == 0) {
            return true;
        }
    }
    return false;
}

// The data folder, emptied first when asked; false (with a message) when it could not be emptied.
bool prepareDataFolder(const QString& folder, bool reset) {
    if (reset && !QDir(folder).removeRecursively()) {
        std::fprintf(stderr, "korvandel-local: cannot remove %s\n", qPrintable(folder));
        return false;
    }
    return true;
}

// The stand-ins on the private data folder (emptied first when asked), with SIGINT and SIGTERM quitting as
// the window's Quit does so everything cleans up as it goes; null, with a message, when they cannot start.
std::unique_ptr<velmo::local_studio::Services> startServices(const QString& folder, bool reset) {
    if (!prepareDataFolder(folder, reset) || !velmo::local_studio::quitOnTerminationSignals()) {
        return nullptr;
    }
    auto services =
        std::make_unique<velmo::local_studio::Services>(QString::fromLatin1(kBundleIdentifier), folder);
    if (!services->isReady()) {
        std::fprintf(stderr, "korvandel-local: %s\n", qPrintable(services->error()));
        return nullptr;
    }
    return services;
}

int serveOnly(int argc, char** argv, bool reset) {
    QCoreApplication application(argc, argv);
    // The running studio's stand-ins own the library and the stored sign-in: stand-ins of this start's own
    // would sign the local user in anew and replace the sign-in under the running studio, and a reset would
    // empty its library.
    if (velmo::entry::applicationIsRunning(QString::fromLatin1(kBundleIdentifier))) {
        std::fputs(
            "korvandel-local: the local studio is running and serves its own stand-ins; quit it "
            "before starting the stand-ins alone\n",
            stderr);
        return 1;
    }
    const QString folder =
        velmo::local_studio::Services::dataFolderFor(QString::fromLatin1(kBundleIdentifier));
    const std::unique_ptr<velmo::local_studio::Services> started = startServices(folder, reset);
    if (!started) {
        return 1;
    }
    velmo::local_studio::Services& services = *started;
    const auto token = services.sessionToken();
    if (!token) {
        return 1;
    }
    std::printf("gateway %s\ntoken %s\nca %s\n", qPrintable(services.gateway().baseURL().toString()),
                qPrintable(*token), qPrintable(services.certificateFile()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    velmo::platform::keepLargeBuffersReturnable();
    if (hasOption(argc, argv, "--help") || hasOption(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool reset = hasOption(argc, argv, "--reset");
    if (hasOption(argc, argv, "--services-only")) {
        return serveOnly(argc, argv, reset);
    }
    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "korvandel-local: no display found. Run it under a virtual display with\n"
                     "  xvfb-run -a %s\n"
                     "or without any window system with\n"
                     "  QT_QPA_PLATFORM=offscreen %s\n",
                     argv[0], argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvandel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvandel (local)"));

    QStringList arguments = QApplication::arguments().mid(1);
    arguments.removeAll(QStringLiteral("--reset"));
    // A studio already running (the desktop starts this again for a callback URL) takes the URLs and the
    // window request before anything here starts: stand-ins of this start's own would sign in anew and
    // replace the stored sign-in under the running one, and a reset would empty its library.
    if (velmo::entry::handOverToRunningApplication(QString::fromLatin1(kBundleIdentifier), arguments)) {
        return 0;
    }
    const QString folder =
        velmo::local_studio::Services::dataFolderFor(QString::fromLatin1(kBundleIdentifier));
    const std::unique_ptr<velmo::local_studio::Services> started = startServices(folder, reset);
    if (!started) {
        return 1;
    }
    velmo::local_studio::Services& services = *started;
    const auto signedIn = services.signInLocalUser();
    const velmo::views::auth::OfferedSignIn localSignIn = services.localSignIn();
    if (signedIn) {
        std::fprintf(stderr, "korvandel-local: gateway stand-in at %s, signed in as %s, library in %s\n",
                     qPrintable(services.gateway().baseURL().toString()),
                     qPrintable(velmo::local_studio::Services::userEmail), qPrintable(folder));
    } else {
        // The window opens at the sign-in view, whose first button signs the local user in all the same.
        std::fprintf(stderr,
                     "korvandel-local: gateway stand-in at %s, library in %s\n"
                     "korvandel-local: cannot keep the local sign-in: %s\n"
                     "korvandel-local: the window opens at the sign-in view; sign in there with \"%s\".\n",
                     qPrintable(services.gateway().baseURL().toString()), qPrintable(folder),
                     qPrintable(signedIn.error()), qPrintable(localSignIn.label));
    }
    const int exitCode = velmo::entry::runKorvandel(arguments, localSignIn);
    // The library's cache goes on a worker; once it has, the emptied temporary folders go too.
    QThreadPool::globalInstance()->waitForDone();
    velmo::platform::removeEmptyTemporaryFolders();
    return exitCode;
}
