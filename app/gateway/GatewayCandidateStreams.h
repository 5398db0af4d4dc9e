#pragma once

// The work behind the candidate streams: every slot's request runs at once, each through streamGeneration,
// and reports to the stream.

#include "gateway/GatewayGenerationClient.h"
#include "gateway/RequestFailure.h"
#include "gateway/VariationUpdateStream.h"

#include <QList>
#include <QPointer>

#include <QCoro/QCoroTask>

namespace velmo::gateway {

// A slot's failure as the stream reports it: a GenerationError as it is, a cancellation as `cancelled`,
// anything else (transport, time-out, file, JSON, rendering) as `upstream` with its description, retryable.
GenerationError normalizeCandidateError(const RequestFailure& failure);

// Runs one slot: its progress, then its finished update. A result the stream can no longer take has its file
// deleted.
QCoro::Task<void> runCandidateRequest(QPointer<VariationUpdateStream> stream, qint64 index,
                                      GatewayGenerationClient client,
                                      GatewayGenerationClient::EditRequest request,
                                      platform::CancelToken cancel);

// Runs every request as slot 0, 1, … at the same time and finishes the stream once all have ended.
QCoro::Task<void> runCandidateGroup(QPointer<VariationUpdateStream> stream, GatewayGenerationClient client,
                                    QList<GatewayGenerationClient::EditRequest> requests,
                                    platform::CancelToken cancel);

}  // namespace velmo::gateway
