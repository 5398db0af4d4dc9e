/*
 * Checks how a remote asset becomes names on disk and then a clip for the mixer. A cache file name
 * joins a fixed prefix, a slug, a rounded duration and an extension within 255 bytes of UTF-8; the
 * whole name is tested first, then its extension and slug alone, and then the asset's folder name.
 * The clip tests follow the two steps of loading an asset: its music context is taken as recorded
 * or inferred against a session, and that context goes into the clip together with the URL of the
 * local copy.
 */
#include "library/LibraryCacheNames.h"
#include "library/LibraryClip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmo::library {

namespace {

// Sets the fields a file name is built from. The asset ID can stay fixed because it does not
// appear in the name, and the default content type leads to an .mp3 extension.
gateway::RemoteAsset namedAsset(std::optional<QString> prompt, QString operationType,
                                std::optional<double> duration,
                                QString contentType = QStringLiteral("audio/mpeg")) {
    gateway::RemoteAsset asset;
    asset.assetID = QStringLiteral("id");
    asset.prompt = std::move(prompt);
    asset.operationType = std::move(operationType);
    asset.durationSeconds = duration;
    asset.contentType = std::move(contentType);
    return asset;
}

// The slug comes from the prompt, else from the operation type, else it is the word loop; a source
// without a letter or digit is passed over. In the third case "?!... ---" and "___" both have
// none, so the name says loop. Seconds are rounded to a whole number, 7.6 to 8s and 0.4 to 0s, and
// the duration part is dropped when there is no duration.
TEST(LibraryCacheNames, FileNamesFromPromptOperationDurationAndContentType) {
    struct Case {
        gateway::RemoteAsset asset;
        // With std::nullopt here the extension comes from the asset's own content type.
        std::optional<QString> responseType;
        QString name;
    };
    const Case cases[] = {
        {namedAsset(QStringLiteral("Deep House Kick, 124 BPM!"), QStringLiteral("stem_generation"), 12.0),
         std::nullopt, QStringLiteral("Korvandel-deep-house-kick-124-bpm-12s.mp3")},
        {namedAsset(std::nullopt, QStringLiteral("stem_generation"), std::nullopt,
                    QStringLiteral("audio/mpeg")),
         QStringLiteral("audio/wav; codecs=1"), QStringLiteral("Korvandel-stem-generation.wav")},
        {namedAsset(QStringLiteral("?!... ---"), QStringLiteral("___"), 7.6), std::nullopt,
         QStringLiteral("Korvandel-loop-8s.mp3")},
        {namedAsset(QStringLiteral(""), QStringLiteral("Section_Edit"), 30.0, QStringLiteral("audio/aac")),
         std::nullopt, QStringLiteral("Korvandel-section-edit-30s.aac")},
        // The response's content type wins over the asset's, even when it names nothing known.
        {namedAsset(QStringLiteral("Pad"), QStringLiteral("x"), 0.4, QStringLiteral("audio/wav")),
         QStringLiteral("application/octet-stream"), QStringLiteral("Korvandel-pad-0s.mp3")},
        {namedAsset(QStringLiteral("Pad"), QStringLiteral("x"), std::nullopt, QStringLiteral("audio/wav")),
         std::nullopt, QStringLiteral("Korvandel-pad.wav")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(libraryCacheFileName(c.asset, c.responseType), c.name) << c.name.toStdString();
    }
}

// A letter carrying `marks` combining diaereses: one user-perceived character of 1 + 2 × marks bytes.
QString markedLetter(int marks) {
    // U+0308 is one UTF-16 code unit but two bytes in UTF-8, so 118 marks make 1 + 236 = 237 bytes
    // that can only be kept or dropped as a whole.
    return QStringLiteral("a") + QString(marks, u'\u0308');
}

// The slug has to give way, since prefix, duration and extension are always complete. A first
// character that does not fit leaves no slug: 119 marks make 239 bytes, more than 237, and the
// name becomes "Korvandel-loop-12s.mp3" of 22 bytes. Durations are held between 0 and 86400
// seconds, and NaN counts as no duration at all.
TEST(LibraryCacheNames, NamesFitAFileNameCutAtACharacterAndAbsurdDurationsAreClamped) {
    // Forty characters pass the slug's own limit of 40, so here only the byte limit cuts: eleven
    // characters take 231 bytes, and a twelfth would need 252 where 237 are left.
    QString forty;
    for (int index = 0; index < 40; ++index) {
        forty += markedLetter(10);
    }
    struct Case {
        const char* name;
        std::optional<QString> prompt;
        std::optional<double> duration;
        // The name's size in UTF-8 and how it ends.
        qsizetype bytes;
        QString ending;
    };
    // "Korvandel-" and "-12s.mp3" leave 237 bytes for the slug.
    const Case cases[] = {
        {"a slug of exactly the room left", markedLetter(118), 12.0, 255, QStringLiteral("-12s.mp3")},
        {"one character too large for it", markedLetter(119), 12.0, 22, QStringLiteral("loop-12s.mp3")},
        {"forty characters of 21 bytes", forty, 12.0, 18 + 11 * 21, QStringLiteral("-12s.mp3")},
        {"a duration past any number of digits", QStringLiteral("pad"), 1e308, 24,
         QStringLiteral("pad-86400s.mp3")},
        {"a negative duration", QStringLiteral("pad"), -5.0, 20, QStringLiteral("pad-0s.mp3")},
        {"a duration that is no number", QStringLiteral("pad"), std::nan(""), 17, QStringLiteral("pad.mp3")},
    };
    for (const Case& c : cases) {
        // The operation type is a usable "x", so a name with loop in it shows that a prompt too
        // large to fit is replaced by the fixed word and not by the operation type.
        const QString name =
            libraryCacheFileName(namedAsset(c.prompt, QStringLiteral("x"), c.duration), std::nullopt);
        EXPECT_EQ(name.toUtf8().size(), c.bytes) << c.name;
        EXPECT_LE(name.toUtf8().size(), 255) << c.name;
        EXPECT_TRUE(name.startsWith(QStringLiteral("Korvandel-"))) << c.name;
        EXPECT_TRUE(name.endsWith(c.ending)) << c.name << ": " << name.toStdString();
        // Cut between characters: every letter keeps all its marks.
        EXPECT_FALSE(name.contains(QStringLiteral("-\u0308"))) << c.name;
    }
}

// Empty parts before the media type are skipped, so ";;audio/aac;" is still aac, but in "
// ;audio/wav" the first part is a space, which trims to nothing and ends as mp3. Spaces, tabs and
// Unicode spaces around the type are trimmed while a newline is not. Matching is case-sensitive,
// and a type that matches nothing gets mp3.
TEST(LibraryCacheNames, ExtensionsComeFromTheMediaTypeBeforeTheFirstSemicolon) {
    struct Case {
        QString contentType;
        const char* extension;
    };
    const Case cases[] = {
        {QStringLiteral("audio/wav"), "wav"},
        {QStringLiteral("audio/wave"), "wav"},
        {QStringLiteral("audio/x-wav;codecs=1"), "wav"},
        {QStringLiteral("audio/aac"), "aac"},
        {QStringLiteral("audio/mp4"), "m4a"},
        {QStringLiteral(" audio/x-m4a ;codecs=aac"), "m4a"},
        {QStringLiteral("\taudio/mp4\t"), "m4a"},
        {QStringLiteral("\u00a0audio/wav\u2003"), "wav"},
        {QStringLiteral(";;audio/aac;"), "aac"},
        {QStringLiteral("audio/mpeg"), "mp3"},
        {QStringLiteral("Audio/WAV"), "mp3"},
        {QStringLiteral("\naudio/wav"), "mp3"},
        {QStringLiteral(" ;audio/wav"), "mp3"},
        {QStringLiteral(""), "mp3"},
        {QStringLiteral(";;;"), "mp3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(libraryFileExtension(c.contentType), QString::fromLatin1(c.extension))
            << c.contentType.toStdString();
    }
}

// Letters are lowercased, each run of other characters becomes one hyphen, and hyphens at either
// end are removed. Text without a letter or digit gives std::nullopt rather than an empty slug,
// which is what lets a file name fall back to its next source. An emoji is neither letter nor
// digit, so it vanishes like punctuation.
TEST(LibraryCacheNames, SlugsKeepLettersAndDigitsOfEveryScript) {
    struct Case {
        std::optional<QString> text;
        std::optional<QString> slug;
    };
    const QString sixty = QString(60, u'q');
    // Together with " bass" this puts the hyphen at position 40, the last one kept. Hyphens at the
    // ends are therefore removed before the cut, not after it.
    const QString thirtyNine = QString(39, u'a');
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("  --__!! "), std::nullopt},
        {QStringLiteral("Deep House Kick, 124 BPM!"), QStringLiteral("deep-house-kick-124-bpm")},
        {QStringLiteral("--lead__synth--"), QStringLiteral("lead-synth")},
        {QStringLiteral("Caf\u00e9 Cr\u00e8me"), QStringLiteral("caf\u00e9-cr\u00e8me")},
        // A letter with a combining accent is one character and stays whole.
        {QStringLiteral("Re\u0301sume\u0301 loop"), QStringLiteral("re\u0301sume\u0301-loop")},
        {QStringLiteral("\u6771\u4eac \u30d3\u30fc\u30c8"),
         QStringLiteral("\u6771\u4eac-\u30d3\u30fc\u30c8")},
        {QStringLiteral("\u0661\u0662\u0663 BPM"), QStringLiteral("\u0661\u0662\u0663-bpm")},
        {QStringLiteral("\U0001F525 fire \U0001F525"), QStringLiteral("fire")},
        {sixty, sixty.left(40)},
        // The cut may end on a hyphen.
        {thirtyNine + QStringLiteral(" bass"), thirtyNine + u'-'},
        {QStringLiteral("\u00e9") + QString(45, u'e'), QStringLiteral("\u00e9") + QString(39, u'e')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(librarySlug(c.text), c.slug) << c.text.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(LibraryCacheNames, AFortyCharacterCutCountsUserPerceivedCharacters) {
    // 45 letters, each written as a base letter and a combining mark: two code units a character.
    QString text;
    for (int index = 0; index < 45; ++index) {
        text += QStringLiteral("a\u0308");
    }
    const auto slug = librarySlug(text);
    // The size is read through the optional below, so an absent slug has to end the test here.
    ASSERT_TRUE(slug);
    // 40 characters of two code units each; a cut that counted code units would leave 40.
    EXPECT_EQ(slug->size(), 80);
}

// Letters, digits and "-", "_", "." and "~" stay as they are, and other characters are encoded
// byte by byte. An ID with a slash is refused instead of being encoded, so an accepted name is a
// single folder level.
TEST(LibraryCacheNames, AssetFoldersArePercentEncodedSingleComponents) {
    EXPECT_EQ(libraryAssetFolderName(QStringLiteral("abc-DEF_123.x~")), QStringLiteral("abc-DEF_123.x~"));
    EXPECT_EQ(libraryAssetFolderName(QStringLiteral("a b")), QStringLiteral("a%20b"));
    EXPECT_EQ(libraryAssetFolderName(QStringLiteral("...")), QStringLiteral("..."));
    // QStringLiteral takes its length from the literal, so the NUL in the middle is part of the
    // string and has to come out as %00.
    EXPECT_EQ(libraryAssetFolderName(QStringLiteral("x\u0000y")), QStringLiteral("x%00y"));
    // An empty name, "." and ".." cannot name a folder of their own, whereas "..." above is an
    // ordinary name. The last entry is short as text but too long once encoded: each é becomes
    // "%C3%A9", so 86 of them take 516 bytes.
    for (const QString& refused : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("/"),
                                   QStringLiteral("a/b"), QStringLiteral("/etc"), QString(86, u'\u00e9')}) {
        EXPECT_FALSE(libraryAssetFolderName(refused)) << refused.toStdString();
    }
    // 255 bytes encoded is the longest accepted.
    EXPECT_TRUE(libraryAssetFolderName(QString(255, u'x')));
    EXPECT_FALSE(libraryAssetFolderName(QString(256, u'x')));
}

// ---------------------------------------------------------------------------------------------------------
// Clips for the mixer

model::MixerSession sessionAt(double bpm, qint64 beatsPerBar = 4) {
    // Key and scale are fixed to F sharp dorian so that a test can recognise them when an inferred
    // context takes them over from the session.
    model::MixerSession session = model::MixerSession::defaultSession();
    session.music.bpm = bpm;
    session.music.beatsPerBar = beatsPerBar;
    session.music.key = model::MusicalKey::fSharp;
    session.music.scale = model::MusicalScale::dorian;
    return session;
}

// The recorded values differ from the session's tempo, key and scale. The 8-second duration would
// also allow a tempo to be inferred, so an equal result shows that the recorded context takes
// precedence.
TEST(LibraryClip, ARecordedContextIsUsedAsItIs) {
    gateway::RemoteAsset asset = namedAsset(QStringLiteral("x"), QStringLiteral("y"), 8.0);
    asset.musicContext =
        model::MusicContext{93.0, model::MusicalKey::bFlat, model::MusicalScale::major, 2, 3};
    EXPECT_EQ(libraryLoadContext(asset, sessionAt(120.0)), asset.musicContext);
}

// The tempo for a bar count is bars × beats per bar × 60 / duration, and the count whose tempo
// lies nearest the session's wins. In 4/4, 8 seconds give 30 BPM per bar, so 4 bars match 120
// exactly. Half a second would already need 480 BPM for one bar, which is refused, and a missing,
// zero or NaN duration gives no context.
TEST(LibraryClip, WithoutAContextTheTempoIsInferredFromTheDuration) {
    struct Case {
        std::optional<double> duration;
        double sessionBPM;
        std::optional<double> bpm;
        // Compared only when a context is expected; the 0 in the other cases is a filler.
        qint64 bars;
    };
    const Case cases[] = {
        {8.0, 120.0, 120.0, 4},
        // 40 and 80 BPM are equally near 60: the smaller bar count wins.
        {6.0, 60.0, 40.0, 1},
        {0.5, 120.0, std::nullopt, 0},
        {std::nullopt, 120.0, std::nullopt, 0},
        {0.0, 120.0, std::nullopt, 0},
        {std::nan(""), 120.0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        gateway::RemoteAsset asset = namedAsset(QStringLiteral("x"), QStringLiteral("y"), c.duration);
        const auto context = libraryLoadContext(asset, sessionAt(c.sessionBPM));
        // Both optionals must agree before either is read: past this point a context implies that
        // c.bpm holds a value too.
        ASSERT_EQ(context.has_value(), c.bpm.has_value()) << c.duration.value_or(-1);
        if (context) {
            EXPECT_DOUBLE_EQ(context->bpm, *c.bpm);
            EXPECT_EQ(context->bars, c.bars);
            EXPECT_EQ(context->key, model::MusicalKey::fSharp);
            EXPECT_EQ(context->scale, model::MusicalScale::dorian);
            EXPECT_EQ(context->beatsPerBar, 4);
        }
    }
}

// The clip's tempo is taken from the context passed in, not from the asset, and its trim of 0 to 1
// is a fraction of the file, not seconds.
TEST(LibraryClip, TheClipCarriesTheAssetAndPlaysTheWholeFile) {
    gateway::RemoteAsset asset = namedAsset(QStringLiteral("x"), QStringLiteral("y"), 8.0);
    asset.assetID = QStringLiteral("asset-9");
    asset.starred = true;
    asset.finalPrompt = QStringLiteral("rewritten prompt");
    const model::MusicContext context{120.0, model::MusicalKey::c, model::MusicalScale::minor, 4, 4};
    const QUrl copy = QUrl::fromLocalFile(QStringLiteral("/tmp/korvandel-copy.mp3"));
    const model::Clip clip = libraryClip(asset, copy, context);
    EXPECT_FALSE(clip.id.isNull());
    // Each call makes a new ID, so loading the same asset twice gives two distinct clips.
    EXPECT_NE(libraryClip(asset, copy, context).id, clip.id);
    EXPECT_EQ(clip.fileURL, copy);
    EXPECT_EQ(clip.sourceBPM, 120.0);
    EXPECT_EQ(clip.context, context);
    EXPECT_EQ(clip.trim.start, 0.0);
    EXPECT_EQ(clip.trim.end, 1.0);
    EXPECT_EQ(clip.serverAssetID, QStringLiteral("asset-9"));
    EXPECT_TRUE(clip.starred);
    EXPECT_EQ(clip.finalPrompt, QStringLiteral("rewritten prompt"));
    // Stays false although the final prompt differs from the asset's prompt "x": the text is
    // carried over without marking the clip as rewritten.
    EXPECT_FALSE(clip.promptRewritten);
}

}  // namespace

}  // namespace velmo::library
