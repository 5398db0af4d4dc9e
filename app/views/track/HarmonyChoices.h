#pragma once

// The session's genre, key and scale as both presentations offer them: the genre menu and two pickers whose
// options are the keys (C, C♯, D♭ … B) and the scales (Major … Pentatonic) in the enumerations' declared
// order. A choice is written straight into the controller's session and takes effect with the next request.
//
// Thread: GUI.

#include "model/MixerSession.h"
#include "views/track/GenreMenu.h"

#include <QObject>
#include <QStringList>

namespace velmo::playback {
class MixerController;
}

namespace velmo::views::track {

// The pickers' option texts.
QStringList keyOptions();
QStringList scaleOptions();
// The option each picker shows for the session.
int keyOption(const model::MixerSession& session);
int scaleOption(const model::MixerSession& session);

// What a choice writes into the session.
void chooseGenre(playback::MixerController& controller, const QString& genre);
void chooseKey(playback::MixerController& controller, int option);
void chooseScale(playback::MixerController& controller, int option);

// Connects the genre menu and the two pickers, whose `chosen` signal carries the chosen option's index, to
// the controller's session for as long as `context` lives. The controller outlives the presentations.
template <typename Picker>
void bindHarmonyChoices(playback::MixerController& controller, QObject* context, GenreMenu* genre,
                        Picker* key, Picker* scale, void (Picker::*chosen)(int)) {
    QObject::connect(genre, &GenreMenu::genreChosen, context,
                     [&controller](const QString& choice) { chooseGenre(controller, choice); });
    QObject::connect(key, chosen, context, [&controller](int option) { chooseKey(controller, option); });
    QObject::connect(scale, chosen, context, [&controller](int option) { chooseScale(controller, option); });
}

}  // namespace velmo::views::track
