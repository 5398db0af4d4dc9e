#pragma once

// One track of the session.

#include "model/Clip.h"
#include "model/GenerationSettings.h"
#include "model/GenerationStatus.h"
#include "model/SessionEnums.h"
#include "model/Trim.h"

#include <QString>

#include <optional>

namespace velmo::model {

struct TrackState {
    // None until a clip is generated, transformed, edited or loaded from the library.
    std::optional<Clip> clip;
    QString prompt;
    // An instrument label from the instrument menu; none or empty means no instrument.
    std::optional<QString> instrument;
    GenerationModel model = GenerationModel::elevenlabs;
    GenerationSettings generation;
    // Linear gain of the track's loop channel.
    double gain = 1.0;
    bool muted = false;
    bool soloed = false;
    GenerationStatus status;
    // 1, 2, 4 or 8, kept among the allowed loop lengths; the bar count of the track's requests and decoded
    // clips.
    qint64 loopBars = 8;
    SelectionMode selectionMode = SelectionMode::loop;
    // The highlighted section for a section edit, as fractions of the clip.
    std::optional<Trim> section;

    // The prompt sent with the track's generation and edit requests.
    QString effectiveStemPrompt() const;

    friend bool operator==(const TrackState&, const TrackState&) = default;
};

// The prompt sent for a track that has no state at all.
QString defaultStemPrompt();

}  // namespace velmo::model
