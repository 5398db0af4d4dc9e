/*
 * Picks the visible and the accessible wording from the last balance and the failure flag, testing
 * for a missing balance before it looks at the number.
 */
#include "views/account/CreditBalanceText.h"

namespace velmo::views::account {

CreditBalanceText creditBalanceText(std::optional<qint64> balance, bool failed) {
    if (!balance) {
        return failed ? CreditBalanceText{"Credits unavailable", "Credits unavailable"}
                      : CreditBalanceText{"Credits…", "Loading credits"};
    }
    if (*balance == 0) {
        return {"0 credits", "Out of credits"};
    }
    if (*balance == 1) {
        return {"1 credit", "1 credit remaining"};
    }
    // What remains takes the plural form, negative balances included: -3 gives "-3 credits".
    const QString number = QString::number(*balance);
    return {number + " credits", number + " credits remaining"};
}

}  // namespace velmo::views::account
