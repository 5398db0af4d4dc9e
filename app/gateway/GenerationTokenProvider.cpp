#include "gateway/GenerationTokenProvider.h"

QCoro::Task<Expected<std::optional<QString>, RequestFailure>> AnonymousGenerationTokenProvider::token() {
    Expected<std::optional<QString>, RequestFailure> noToken(std::nullopt);
    co_return noToken;
}
