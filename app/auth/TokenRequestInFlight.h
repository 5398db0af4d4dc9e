#pragma once

// One session-token request that several callers wait for: the first caller sends it, the others await
// `finished` and read the shared result.
//
// Thread: the GUI thread.

#include "auth/AuthTypes.h"
#include "platform/Expected.h"

#include <QObject>

#include <optional>

namespace velmo::auth {

class TokenRequestInFlight : public QObject {
    Q_OBJECT

public:
    using Result = platform::Expected<std::optional<QString>, AuthError>;

    void finish(Result result) {
        result_.emplace(std::move(result));
        emit finished();
    }
    const std::optional<Result>& result() const { return result_; }

signals:
    void finished();

private:
    std::optional<Result> result_;
};

}  // namespace velmo::auth
