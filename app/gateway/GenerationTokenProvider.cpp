#include "gateway/GenerationTokenProvider.h"

QCoro::Task<Expected<std::optional<QString>, RequestFailure>> AnonymousGenerationTokenProvider::token() {
    co_return std::optional<QString>();
}
