// The "Retry-After" header in both its forms: whole seconds, and the three HTTP date forms (Qt's own RFC 2822
// reader refuses the "GMT" they end with).

#include "auth/RetryAfter.h"

#include <gtest/gtest.h>

namespace velmo::auth {
namespace {

const QDateTime kNow(QDate(2026, 10, 21), QTime(7, 27, 0), Qt::UTC);

TEST(RetryAfter, SecondsAndEachHttpDateFormGiveThePauseLeftAndAnythingElseGivesNone) {
    struct Case {
        const char* value;
        std::optional<int> seconds;
    };
    const Case cases[] = {
        {"30", 30},
        {" 120 ", 120},
        {"0", 0},
        {"Wed, 21 Oct 2026 07:28:00 GMT", 60},
        {"Wednesday, 21-Oct-26 07:28:00 GMT", 60},
        {"Wed Oct 21 07:28:00 2026", 60},
        {"Wed Oct  1 07:28:00 2026", 0},
        {"Thu, 22 Oct 2026 07:27:00 GMT", 24 * 3600},
        // A date that has passed asks for no pause.
        {"Tue, 20 Oct 2026 07:28:00 GMT", 0},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 +0200", std::nullopt},
        {"Wed, 32 Oct 2026 07:28:00 GMT", std::nullopt},
        {"Wed, 21 Okt 2026 07:28:00 GMT", std::nullopt},
        {"Wed, 21 Oct 2026 25:28:00 GMT", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.value);
        const auto delay = retryAfterDelay(QByteArrayView(item.value), kNow);
        ASSERT_EQ(delay.has_value(), item.seconds.has_value());
        if (delay) {
            EXPECT_EQ(delay->count(), *item.seconds);
        }
    }
}

TEST(RetryAfter, AnImfFixdateNamesItsMomentInUtc) {
    const auto date = parseHttpDate("Wed, 21 Oct 2026 07:28:00 GMT");
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(*date, QDateTime(QDate(2026, 10, 21), QTime(7, 28, 0), Qt::UTC));
}

}  // namespace
}  // namespace velmo::auth
