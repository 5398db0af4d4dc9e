// The instrument list and how the instrument menu searches and chooses.

#include "views/track/TrackInstrumentMenu.h"

namespace velmo::views::track {

TrackInstrumentMenu::TrackInstrumentMenu(QWidget* parent)
    : kit::SearchMenu(QStringLiteral("Instrument"), QStringLiteral("Search instruments"), parent) {}

// Built on the first call and shared from then on, so the returned reference stays valid. The
// order matters beyond display: submitted() takes the first match, so the query "s" chooses
// "Drums", not "Strings".
const QStringList& TrackInstrumentMenu::instrumentOptions() {
    static const QStringList options{
        QStringLiteral("Drums"),
        QStringLiteral("Bass"),
        QStringLiteral("Electric Guitar"),
        QStringLiteral("Acoustic Guitar"),
        QStringLiteral("Piano"),
        QStringLiteral("Synth Lead"),
        QStringLiteral("Synth Pad"),
        QStringLiteral("Strings"),
        QStringLiteral("Brass"),
        QStringLiteral("Woodwinds"),
        QStringLiteral("Percussion"),
        QStringLiteral("Hi-Hats"),
        QStringLiteral("Kick"),
        QStringLiteral("Snare"),
        QStringLiteral("Vocals"),
        QStringLiteral("Choir"),
        QStringLiteral("Organ"),
        QStringLiteral("Rhodes"),
        QStringLiteral("Pluck"),
        QStringLiteral("FX / Texture"),
    };
    return options;
}

QStringList TrackInstrumentMenu::filteredInstruments(const QString& query) {
    return kit::optionsMatching(instrumentOptions(), query);
}

// Emits no instrumentChosen, so the owner can call this while handling that signal without
// starting a loop.
void TrackInstrumentMenu::setInstrument(const std::optional<QString>& instrument) {
    if (instrument == instrument_)
        return;
    instrument_ = instrument;
    valueChanged();
}

QString TrackInstrumentMenu::triggerText() const {
    return instrument_.value_or(QStringLiteral("Instrument"));
}

kit::MenuListing TrackInstrumentMenu::listing(const QString& query) const {
    kit::MenuListing shown;
    // Added before the search runs, so the row stays even when no name matches; its empty value is
    // what clears the label.
    shown.rows.push_back({QStringLiteral("None"), std::nullopt, !instrument_.has_value()});
    const auto matches = filteredInstruments(query);
    // A held label missing from the fixed list ticks no row here, though triggerText() still shows
    // it.
    for (const auto& name : matches)
        shown.rows.push_back({name, name, instrument_ == name});
    shown.noMatches = matches.isEmpty();
    return shown;
}

// The outer optional says whether there is anything to choose, the inner one is the label. No
// match returns an empty outer value, which differs from choosing "None".
std::optional<std::optional<QString>> TrackInstrumentMenu::submitted(const QString& query) const {
    const auto matches = filteredInstruments(query);
    if (matches.isEmpty())
        return std::nullopt;
    return std::optional<QString>(matches.first());
}

// Leaves instrument_ alone: the trigger text and the tick change only once the owner calls
// setInstrument().
void TrackInstrumentMenu::report(const std::optional<QString>& value) {
    emit instrumentChosen(value);
}

}  // namespace velmo::views::track
