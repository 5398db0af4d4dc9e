#pragma once

// Changes the sound of finished audio as a prompt's words ask: brighter or darker, more drive or cleaner.

#include "ClipMaking.h"
#include "PromptWords.h"

namespace velmo::local_studio::music {

// `audio` reshaped by `amount` 0…1 (0 leaves it as it is); words asking for nothing leave it as it is.
StereoAudio reshaped(const StereoAudio& audio, const PromptWords& words, double amount);

}  // namespace velmo::local_studio::music
