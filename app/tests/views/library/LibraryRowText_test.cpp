// The words of a library card: titles by operation, model names and the details line.

#include "views/library/LibraryRowText.h"

#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace velmo::views::library::test {
namespace {

TEST(LibraryRowText, TitlesNameTheOperationAndPassUnknownOnesThrough) {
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
    struct Case {
        std::optional<QString> model;
        std::optional<double> duration;
        QString first;
        QString second;
        int parts;
    };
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
        ASSERT_EQ(parts.size(), c.parts) << c.first.toStdString();
        EXPECT_EQ(parts[0], c.first);
        EXPECT_EQ(parts[1], c.second);
        EXPECT_EQ(parts[c.parts - 2], QStringLiteral("1.4 MB"));
        // The date in the user's time zone, abbreviated, with the time.
        EXPECT_TRUE(parts.last().startsWith(
            english.toString(asset.createdAt.toLocalTime().date(), QStringLiteral("MMM d, yyyy"))))
            << parts.last().toStdString();
    }
}

}  // namespace
}  // namespace velmo::views::library::test
