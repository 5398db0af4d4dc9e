#include "model/SessionEnums.h"

namespace velmo::model {

QString displayName(MusicalKey key) {
    // The raw value's ASCII accidental becomes the musical sign; the letter stays.
    QString name = rawValue(key);
    name.replace(QLatin1Char('#'), QChar(0x266F));
    if (name.size() == 2 && name.at(1) == QLatin1Char('b')) {
        name[1] = QChar(0x266D);
    }
    return name;
}

}  // namespace velmo::model
