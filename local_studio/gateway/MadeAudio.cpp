#include "local_studio/gateway/MadeAudio.h"

namespace velmo::local_studio {

Read<MadeAudio> madeFrom(const music::RenderOutcome& outcome) {
    if (!outcome.ok()) {
        return QString::fromStdString(outcome.error);
    }
    auto files = clipFiles(*outcome.clip);
    if (!files) {
        return QStringLiteral("The clip is too long for a WAV file.");
    }
    const music::StereoAudio& mix = outcome.clip->mix;
    return MadeAudio{std::move(*files), static_cast<double>(mix.frames()) / mix.sampleRate};
}

}  // namespace velmo::local_studio
