/*
 * Turns a render's outcome into the WAV bytes and length the library stores, or hands on the
 * music's own error text; the recipe is left empty for the caller to fill.
 */
#include "local_studio/gateway/MadeAudio.h"

namespace velmo::local_studio {

Read<MadeAudio> madeFrom(const music::RenderOutcome& outcome) {
    if (!outcome.ok()) {
        return QString::fromStdString(outcome.error);
    }
    const music::StereoAudio& mix = outcome.clip->mix;
    auto file = writePcm16(quantise(mix));
    if (!file) {
        return QStringLiteral("The clip is too long for a WAV file.");
    }
    return MadeAudio{.file = std::move(*file),
                     .durationSeconds = static_cast<double>(mix.frames()) / mix.sampleRate,
                     .recipe = {}};
}

}  // namespace velmo::local_studio
