/*
 * Answers one stem at a time from a set of four made together. A remade clip supplies its own
 * parts when its file matches the stored one; otherwise music::separate splits the stored audio.
 * The lock is held while stems are made, so a second request for the same clip waits and then
 * finds them kept.
 */
#include "local_studio/gateway/StemMaker.h"

namespace velmo::local_studio {

std::optional<Pcm16> StemMaker::stem(const QString& assetID, const QByteArray& mix,
                                     const std::optional<Recipe>& recipe, int index) {
    const std::lock_guard lock(mutex_);
    // A failed attempt leaves kept_ empty, so asking again for the same clip tries again.
    if (keptAssetID_ != assetID || !kept_) {
        keptAssetID_ = assetID;
        kept_ = make(mix, recipe);
    }
    return kept_ ? std::optional((*kept_)[static_cast<std::size_t>(index)]) : std::nullopt;
}

std::optional<std::array<Pcm16, 4>> StemMaker::make(const QByteArray& mix,
                                                    const std::optional<Recipe>& recipe) {
    if (recipe) {
        const music::RenderOutcome again = remake(*recipe);
        const auto files = again.ok() ? clipFiles(*again.clip) : std::nullopt;
        if (files && files->clip == mix) {
            std::array<Pcm16, 4> stems;
            for (std::size_t index = 0; index < stems.size(); ++index) {
                const auto read = readPcm16(files->stems[static_cast<qsizetype>(index)].second);
                if (!read) {
                    return std::nullopt;
                }
                stems[index] = *read;
            }
            return stems;
        }
    }
    const auto whole = readPcm16(mix);
    const music::RenderOutcome split =
        whole ? music::separate(toSource(*whole), std::nullopt) : music::RenderOutcome{};
    if (!split.ok()) {
        return std::nullopt;
    }
    const music::Parts& parts = split.clip->parts;
    // Each part is quantised by itself here; "other" is not worked out as a remainder, as it is in
    // clipFiles.
    return std::array<Pcm16, 4>{quantise(parts.drums), quantise(parts.bass), quantise(parts.vocals),
                                quantise(parts.other)};
}

}  // namespace velmo::local_studio
