// The process entry: the application object's names, then one run of the application (one main window per
// user; a later launch brings it forward and hands over its URLs).

#include "entry/ApplicationInstance.h"
#include "platform/ReturnedMemory.h"

#include <QApplication>

int main(int argc, char** argv) {
    velmo::platform::keepLargeBuffersReturnable();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvandel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvandel"));
    return velmo::entry::runKorvandel(QApplication::arguments().mid(1));
}
