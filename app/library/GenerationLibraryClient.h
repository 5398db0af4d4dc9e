#pragma once

// The library's seam over the application's generation client: the studio shell hands the store the client
// the mixer controller generates with through this, and the store uses only its listing, download and star
// operations.

#include "gateway/GenerationClient.h"
#include "library/AudioLibraryClient.h"

#include <memory>

namespace velmo::library {

// The client is shared: requests still running when the library goes away keep it alive until they end.
std::shared_ptr<const AudioLibraryClient> libraryClientFor(
    std::shared_ptr<const gateway::GenerationClient> client);

}  // namespace velmo::library
