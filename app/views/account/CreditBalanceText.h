#pragma once

// What the credit balance button says for the last balance received and whether the latest refresh failed. A
// received balance always wins over a failure, so a later failure keeps the balance the user already sees.

#include <QString>

#include <optional>

namespace velmo::views::account {

struct CreditBalanceText {
    QString label;
    QString accessibleName;

    friend bool operator==(const CreditBalanceText&, const CreditBalanceText&) = default;
};

// Thread: any. Numbers are written in plain decimal: no grouping, a leading minus for a negative balance.
CreditBalanceText creditBalanceText(std::optional<qint64> balance, bool failed);

}  // namespace velmo::views::account
