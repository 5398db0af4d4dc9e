// Runs the application on this computer without the real services: loopback stand-ins of the generation
// gateway and the authentication service start in this process (LocalServices), the local user is signed in,
// and then the application itself runs exactly as `korvandel` does. Generations answer with an
// engine-rendered drum pattern of the requested length; without a sound card the null output plays.
//
// Usage: korvandel-local [url…]

#include "local/LocalServices.h"

#include "entry/ApplicationInstance.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt ends the process with a terse message when it finds no display; say what to do instead.
bool displayAvailable() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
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

    velmo::tools::local::LocalServices services(QStringLiteral("com.korvandel.studio.local"));
    if (!services.isReady()) {
        std::fprintf(stderr, "korvandel-local: cannot hold the bundle settings in memory\n");
        return 1;
    }
    if (!services.signInLocalUser()) {
        return 1;
    }
    std::fprintf(stderr, "korvandel-local: gateway stand-in at %s, signed in as %s\n",
                 qPrintable(services.gateway().baseURL().toString()),
                 qPrintable(velmo::tools::local::LocalServices::userEmail));
    return velmo::entry::runKorvandel(QApplication::arguments().mid(1));
}
