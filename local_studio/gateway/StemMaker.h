#pragma once

// The four stems of a library clip, made when asked instead of stored: a clip the music can make again (its
// Recipe) has its own parts as stems, made anew and used only when the clip comes out the same; other audio
// is split by bands. A client asks for a clip's four stems together, so the last clip's stems are kept and
// made once; only that one clip's are held.
//
// Thread: the render queue's worker; the kept stems are guarded, so any thread may ask.

#include "local_studio/gateway/Recipe.h"
#include "local_studio/gateway/Wav.h"

#include <QString>

#include <array>
#include <mutex>
#include <optional>

namespace velmo::local_studio {

class StemMaker {
public:
    // Stem `index` (drums, bass, vocals, other) of the clip `assetID`, whose stored audio is `mix`; none
    // when that audio cannot be read or split.
    std::optional<Pcm16> stem(const QString& assetID, const QByteArray& mix,
                              const std::optional<Recipe>& recipe, int index);

private:
    static std::optional<std::array<Pcm16, 4>> make(const QByteArray& mix,
                                                    const std::optional<Recipe>& recipe);

    std::mutex mutex_;
    QString keptAssetID_;
    std::optional<std::array<Pcm16, 4>> kept_;
};

}  // namespace velmo::local_studio
