/*
 * Answers a token request with a success that holds no token, without waiting on anything.
 */
#include "gateway/GenerationTokenProvider.h"

namespace velmo::gateway {

QCoro::Task<platform::Expected<std::optional<QString>, RequestFailure>>
AnonymousGenerationTokenProvider::token() {
    platform::Expected<std::optional<QString>, RequestFailure> noToken(std::nullopt);
    co_return noToken;
}

}  // namespace velmo::gateway
