/*
 * Reads a "Retry-After" value in two attempts: as a whole number of seconds, then as an HTTP date
 * measured against the caller's `now`. Each date form has its own anchored pattern, and the
 * captured parts meet in one helper that checks them against the calendar. Because the current
 * time is passed in, the result depends on the arguments alone.
 */
#include "auth/RetryAfter.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace velmo::auth {

namespace {

// The position in this list gives the month number, so the order matters: "Oct" is at index 9 and
// becomes 10.
const QStringList& monthNames() {
    static const QStringList names{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                   QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                   QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                   QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return names;
}

std::optional<QDateTime> utcDateTime(int year, const QString& month, int day, int hour, int minute,
                                     int second) {
    // An unknown month has index -1 and so becomes 0, which is refused below together with days
    // and times that do not exist, such as 30 Feb or 24:00:00.
    const int monthNumber = static_cast<int>(monthNames().indexOf(month)) + 1;
    const QDate date(year, monthNumber, day);
    const QTime time(hour, minute, second);
    if (monthNumber == 0 || !date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace

std::optional<QDateTime> parseHttpDate(QByteArrayView text) {
    const QString date = QString::fromLatin1(text).trimmed();
    // Day names are not checked against the date: a wrong one does not change the moment meant.
    static const QRegularExpression imfFixdate(
        QStringLiteral(R"(^[A-Z][a-z]{2}, (\d{2}) ([A-Z][a-z]{2}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    static const QRegularExpression rfc850(
        QStringLiteral(R"(^[A-Z][a-z]+, (\d{2})-([A-Z][a-z]{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
    static const QRegularExpression asctime(
        QStringLiteral(R"(^[A-Z][a-z]{2} ([A-Z][a-z]{2}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)"));
    // Trimming is for the asctime form, which pads a one-digit day with a space: " 1" is read as
    // 1.
    const auto number = [](const QRegularExpressionMatch& match, int group) {
        return match.captured(group).trimmed().toInt();
    };
    if (const auto match = imfFixdate.match(date); match.hasMatch()) {
        return utcDateTime(number(match, 3), match.captured(2), number(match, 1), number(match, 4),
                           number(match, 5), number(match, 6));
    }
    if (const auto match = rfc850.match(date); match.hasMatch()) {
        // A two-digit year is read as this century's: a date a service sends now is never a century off.
        return utcDateTime(2000 + number(match, 3), match.captured(2), number(match, 1), number(match, 4),
                           number(match, 5), number(match, 6));
    }
    // The year comes last in this form, so it is group 6 and the other groups sit in different
    // places than above.
    if (const auto match = asctime.match(date); match.hasMatch()) {
        return utcDateTime(number(match, 6), match.captured(1), number(match, 2), number(match, 3),
                           number(match, 4), number(match, 5));
    }
    return std::nullopt;
}

std::optional<std::chrono::seconds> retryAfterDelay(QByteArrayView value, const QDateTime& now) {
    const QByteArray text = value.toByteArray().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool isNumber = false;
    const qint64 seconds = text.toLongLong(&isNumber);
    // A negative number ends here with none and is not tried as a date. Digits too large for 64
    // bits fail the conversion, go on to the date reader and match no form there.
    if (isNumber) {
        return seconds >= 0 ? std::optional(std::chrono::seconds(seconds)) : std::nullopt;
    }
    const std::optional<QDateTime> date = parseHttpDate(text);
    if (!date) {
        return std::nullopt;
    }
    // With `now` at 07:27:30 and a date of 07:28:00 the pause is 30 seconds; a date already past
    // gives a negative difference, raised to 0.
    return std::chrono::seconds(std::max<qint64>(0, now.secsTo(*date)));
}

}  // namespace velmo::auth
