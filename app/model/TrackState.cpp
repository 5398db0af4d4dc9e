/*
 * Derives a track's request prompt from its typed text and instrument, with a fixed text as the
 * last resort, so the result is never empty.
 */
#include "model/TrackState.h"

namespace velmo::model {

QString defaultStemPrompt() {
    return QStringLiteral("isolated musical stem");
}

QString TrackState::effectiveStemPrompt() const {
    // QString::trimmed removes white space and line breaks alike.
    const QString trimmedPrompt = prompt.trimmed();
    const bool hasInstrument = instrument.has_value() && !instrument->isEmpty();
    // Instrument "Bass" with prompt " warm " gives "Bass: warm"; with a blank prompt it gives
    // "isolated bass stem".
    if (!trimmedPrompt.isEmpty()) {
        return hasInstrument ? *instrument + QStringLiteral(": ") + trimmedPrompt : trimmedPrompt;
    }
    if (hasInstrument) {
        return QStringLiteral("isolated ") + instrument->toLower() + QStringLiteral(" stem");
    }
    return defaultStemPrompt();
}

}  // namespace velmo::model
