/*
 * Supplies the key and scale pickers with their texts and current option, and stores what is
 * chosen. An option is a position in model::allCases, so the texts, the lookup from the session
 * and the lookup back all depend on one order. The choose functions turn an option into a value
 * and write it through updateSession.
 */
#include "views/track/HarmonyChoices.h"

#include "playback/MixerController.h"

namespace velmo::views::track {

namespace {

// Works on its own copy, so the caller's string stays as it is. The empty check matters because
// text[0] needs a first character.
QString capitalised(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

}  // namespace

QStringList keyOptions() {
    QStringList names;
    for (const auto key : model::allCases<model::MusicalKey>())
        names << model::displayName(key);
    return names;
}

QStringList scaleOptions() {
    QStringList names;
    for (const auto scale : model::allCases<model::MusicalScale>())
        names << capitalised(model::rawValue(scale));
    return names;
}

int keyOption(const model::MixerSession& session) {
    return model::allCases<model::MusicalKey>().indexOf(session.music.key);
}

int scaleOption(const model::MixerSession& session) {
    return model::allCases<model::MusicalScale>().indexOf(session.music.scale);
}

void chooseGenre(playback::MixerController& controller, const QString& genre) {
    controller.updateSession([&](model::MixerSession& session) { session.genre = genre; });
}

void chooseKey(playback::MixerController& controller, int option) {
    // For an option outside the list, such as -1, value() gives a default-constructed key instead
    // of asserting.
    const auto key = model::allCases<model::MusicalKey>().value(option);
    controller.updateSession([key](model::MixerSession& session) { session.music.key = key; });
}

void chooseScale(playback::MixerController& controller, int option) {
    const auto scale = model::allCases<model::MusicalScale>().value(option);
    controller.updateSession([scale](model::MixerSession& session) { session.music.scale = scale; });
}

}  // namespace velmo::views::track
