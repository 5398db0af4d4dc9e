// The words of a library card: titles by operation, model names and the details line.

#include "views/library/LibraryRowText.h"

#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace velmo::views::library::test {
namespace {

// The tests pass operations, models, durations and locales to the text functions and compare the
// words exactly. The details line is split at its separator, so each part is checked by its place:
// model, duration if known, size, then date and time. Locales are always passed in, so the
// machine's own language plays no part, though its time zone does.
TEST(LibraryRowText, TitlesNameTheOperationAndPassUnknownOnesThrough) {
    // The match is case-sensitive: "Music_Variation" comes back unchanged, as does an empty
    // operation.
    const std::pair<const char*, const char*> cases[] = {
        {"stem_generation", "Stem generation"},
        {"music_transform", "Transform"},
        {"music_variation", "Variation"},
        {"music_extension", "Extension"},
        {"Music_Variation", "Music_Variation"},
        {"loop_import", "loop_import"},
        {"", ""},
    };
    for (const auto& [operation, title] : cases)
        EXPECT_EQ(operationDisplayName(QString::fromUtf8(operation)), QString::fromUtf8(title)) << operation;
}

TEST(LibraryRowText, TheDetailsLineNamesTheModelAndLeavesOutAnUnknownDuration) {
    // `second` is the duration when there is one. Without it the size moves up into that place and
    // `parts` drops from 4 to 3.
    struct Case {
        std::optional<QString> model;
        std::optional<double> duration;
        QString first;
        QString second;
        int parts;
    };
    // A known duration is shown even when it rounds to 0.00s. A missing model leaves a dash, so
    // the first place is always filled.
    const Case cases[] = {
        {QStringLiteral("stable-audio-3"), 12.5, "Stable Audio 3", "12.50s", 4},
        {QStringLiteral("elevenlabs"), 8.0, "ElevenLabs", "8.00s", 4},
        {QStringLiteral("music_v2"), 0.004, "ElevenLabs Music v2", "0.00s", 4},
        {QStringLiteral("lyra-1"), std::nullopt, "lyra-1", "1.4 MB", 3},
        {std::nullopt, std::nullopt, "—", "1.4 MB", 3},
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const Case& c : cases) {
        gateway::RemoteAsset asset = libraryAsset(QStringLiteral("a"));
        asset.model = c.model;
        asset.durationSeconds = c.duration;
        const QStringList parts = libraryDetailsLine(asset, english).split(QStringLiteral(" · "));
        // Asserted before the parts are indexed, as a shorter list would be read past its end.
        ASSERT_EQ(parts.size(), c.parts) << c.first.toStdString();
        EXPECT_EQ(parts[0], c.first);
        EXPECT_EQ(parts[1], c.second);
        // The size is always next to last. 1,411,244 bytes give 1.4 MB in decimal units; binary
        // units would give 1.3.
        EXPECT_EQ(parts[c.parts - 2], QStringLiteral("1.4 MB"));
        // The date in the user's time zone, abbreviated, with the time.
        EXPECT_TRUE(parts.last().startsWith(
            english.toString(asset.createdAt.toLocalTime().date(), QStringLiteral("MMM d, yyyy"))))
            << parts.last().toStdString();
    }
}

TEST(LibraryRowText, DatesReadInEachLocalesAbbreviatedStyle) {
    // A one-digit day shows whether a locale pads it with a zero.
    const QDate date(2025, 1, 5);
    struct Case {
        QLocale locale;
        const char* abbreviated;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Jan 5, 2025"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "5 Jan 2025"},
        {QLocale(QLocale::German, QLocale::Germany), "5. Jan. 2025"},
        {QLocale(QLocale::French, QLocale::France), "5 janv. 2025"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "2025年1月5日"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(abbreviatedDate(date, c.locale), QString::fromUtf8(c.abbreviated));
        // The card's details line shows it, whatever the locale's order of day, month and year.
        gateway::RemoteAsset asset = libraryAsset(QStringLiteral("a"));
        // Noon is taken in local time and stored as UTC, so converting it back gives 5 January in
        // every time zone.
        asset.createdAt = QDateTime(date, QTime(12, 0)).toUTC();
        // The time follows the date, so the line is searched for the date and not compared whole.
        EXPECT_TRUE(libraryDetailsLine(asset, c.locale).contains(QString::fromUtf8(c.abbreviated)));
    }
}

}  // namespace
}  // namespace velmo::views::library::test
