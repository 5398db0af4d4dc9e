#pragma once

// Supplies the bearer token for each gateway request.

#include "gateway/RequestFailure.h"
#include "platform/Expected.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmo::gateway {

class GenerationTokenProvider {
public:
    virtual ~GenerationTokenProvider() = default;

    // Thread: the GUI thread. None sends the request without credentials. A failure carrying a
    // GenerationError is passed on as it is; any other failure becomes `authentication`.
    virtual QCoro::Task<platform::Expected<std::optional<QString>, RequestFailure>> token() = 0;
};

// Never has a token and never fails.
class AnonymousGenerationTokenProvider final : public GenerationTokenProvider {
public:
    QCoro::Task<platform::Expected<std::optional<QString>, RequestFailure>> token() override;
};

}  // namespace velmo::gateway
