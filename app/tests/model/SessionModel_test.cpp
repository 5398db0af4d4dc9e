/*
 * Pins the value semantics and the stored forms of the session model: starting values, equality,
 * raw enum strings, JSON objects, prompt framing and the success notification. Many tests take a
 * value from a factory such as defaultSession or begin, change one thing on a copy and compare
 * that with a fresh or untouched value. Clips come from sampleClip, and expectRawValues carries
 * the round trips of the enumerations. The tests can run in any order; the one object they reach
 * outside themselves is the application-wide event source, which the notification test listens to
 * and then disconnects from.
 */
#include "model/AuditionState.h"
#include "model/Clip.h"
#include "model/GenerationNotifications.h"
#include "model/MixerSession.h"
#include "model/StemSeparationState.h"
#include "model/TrackState.h"
#include "platform/ApplicationEvents.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

#include <functional>
#include <limits>

namespace velmo::model {

namespace {

// Each call goes through Clip::make and gets a new id, so two results are unequal even though
// their inputs match. A test that needs equal clips has to copy one result. No file is created at
// the path.
Clip sampleClip() {
    Clip clip = Clip::make(QUrl::fromLocalFile("/tmp/korvandel-A.wav"), 120.0,
                           MusicContext{120.0, MusicalKey::c, MusicalScale::minor, 8, 4}, QString("asset-1"),
                           QString("final"), true);
    return clip;
}

// The expected values are written out as literals, so a changed default has to be changed here
// too.
TEST(DefaultSession, HoldsTheStartingValues) {
    const MixerSession session = MixerSession::defaultSession();
    EXPECT_EQ(session.music, (MusicContext{120.0, MusicalKey::c, MusicalScale::minor, 4, 4}));
    EXPECT_EQ(session.genre, "EDM");
    // The lists are compared in order, so this checks both which tracks exist and the order in
    // which keys() returns them.
    EXPECT_EQ(session.tracks.keys(),
              (QList<TrackID>{TrackID::drums, TrackID::bass, TrackID::melody, TrackID::texture}));
    EXPECT_FALSE(session.audition.isChoosing());

    // The same expectations run for every track, so a default that applied to just one of them
    // would fail.
    for (const TrackState& track : session.tracks) {
        EXPECT_FALSE(track.clip.has_value());
        EXPECT_EQ(track.prompt, "");
        EXPECT_FALSE(track.instrument.has_value());
        EXPECT_EQ(track.model, GenerationModel::elevenlabs);
        // An exact comparison of doubles works here because the default is the double nearest to
        // 0.3. A value reached by arithmetic such as 0.1 + 0.2 would differ in the last bits.
        EXPECT_EQ(track.generation.promptInfluence, 0.3);
        EXPECT_FALSE(track.generation.seed.has_value());
        EXPECT_EQ(track.generation.variationAmount, VariationAmount::subtle);
        EXPECT_TRUE(track.generation.rewritePrompt);
        EXPECT_TRUE(track.generation.enhancePrompt);
        EXPECT_EQ(track.gain, 1.0);
        EXPECT_FALSE(track.muted);
        EXPECT_FALSE(track.soloed);
        EXPECT_EQ(track.status, GenerationStatus::idle());
        EXPECT_FALSE(track.status.isBusy());
        EXPECT_EQ(track.loopBars, 8);
        EXPECT_EQ(track.selectionMode, SelectionMode::loop);
        EXPECT_FALSE(track.section.has_value());
    }
}

// Reading a track that is absent from the map gives the default track, so readers need no check of
// their own. The absence still counts in equality: removing the texture track below makes two
// sessions unequal.
TEST(DefaultSession, AMissingTrackReadsAsTheDefaultTrack) {
    MixerSession session = MixerSession::defaultSession();
    session.tracks.remove(TrackID::melody);
    EXPECT_EQ(session.trackState(TrackID::melody), TrackState{});
}

// Applies 16 single-field changes to each of the four tracks, 64 comparisons in all. A field added
// to TrackState needs an entry in the table, since an equality that ignored it would otherwise
// still pass.
TEST(Equality, ChangingAnyOneFieldOfAnyTrackMakesSessionsUnequal) {
    using Change = std::function<void(TrackState&)>;
    // Every entry must set something other than the default, or its inequality fails. Two entries
    // differ as little as possible: an empty instrument against none, and seed 0 against no seed.
    // An equality that replaced a missing value by an empty string or zero would be caught by
    // them.
    const std::pair<const char*, Change> changes[] = {
        {"clip", [](TrackState& t) { t.clip = sampleClip(); }},
        {"prompt", [](TrackState& t) { t.prompt = "x"; }},
        {"instrument none to empty", [](TrackState& t) { t.instrument = QString(""); }},
        {"model", [](TrackState& t) { t.model = GenerationModel::stableAudio3; }},
        {"prompt influence", [](TrackState& t) { t.generation.promptInfluence = 0.31; }},
        {"seed", [](TrackState& t) { t.generation.seed = 0; }},
        {"variation amount", [](TrackState& t) { t.generation.variationAmount = VariationAmount::strong; }},
        {"rewrite", [](TrackState& t) { t.generation.rewritePrompt = false; }},
        {"enhance", [](TrackState& t) { t.generation.enhancePrompt = false; }},
        {"gain", [](TrackState& t) { t.gain = 0.5; }},
        {"muted", [](TrackState& t) { t.muted = true; }},
        {"soloed", [](TrackState& t) { t.soloed = true; }},
        {"status", [](TrackState& t) { t.status = GenerationStatus::generating(); }},
        {"loop bars", [](TrackState& t) { t.loopBars = 4; }},
        {"selection mode", [](TrackState& t) { t.selectionMode = SelectionMode::section; }},
        {"section",
         [](TrackState& t) {
             t.section = Trim{0.25, 0.5};
         }},
    };
    // Two separately built defaults have to be equal first. Without this, an equality that always
    // answered false would pass all the checks below.
    EXPECT_EQ(MixerSession::defaultSession(), MixerSession::defaultSession());
    for (const TrackID track : allCases<TrackID>()) {
        for (const auto& [name, change] : changes) {
            // A fresh session for each change keeps earlier changes from piling up and hiding a
            // field that is not compared.
            MixerSession changed = MixerSession::defaultSession();
            // The default session already holds all four tracks, so the subscript edits an
            // existing entry. The inequality therefore comes from the changed field and not from a
            // newly inserted key.
            change(changed.tracks[track]);
            EXPECT_NE(changed, MixerSession::defaultSession())
                << name << " on " << rawValue(track).toStdString();
        }
    }
    // The session's own fields follow the same pattern: other is reset before each change so that
    // one difference cannot stand in for the next.
    MixerSession other = MixerSession::defaultSession();
    other.genre = "House";
    EXPECT_NE(other, MixerSession::defaultSession());
    other = MixerSession::defaultSession();
    other.music.key = MusicalKey::cSharp;
    EXPECT_NE(other, MixerSession::defaultSession());
    other = MixerSession::defaultSession();
    other.tracks.remove(TrackID::texture);
    EXPECT_NE(other, MixerSession::defaultSession());
    other = MixerSession::defaultSession();
    other.audition = AuditionState::begin(TrackID::bass, sampleClip());
    EXPECT_NE(other, MixerSession::defaultSession());
}

TEST(Equality, ClipsCompareEveryStoredField) {
    const Clip clip = sampleClip();
    EXPECT_EQ(clip, clip);
    // An optional bool has three states, and none must stay distinct from false. Comparing through
    // value_or(false) would make these two clips equal.
    Clip unknownRewrite = clip;
    unknownRewrite.promptRewritten = std::nullopt;
    Clip notRewritten = clip;
    notRewritten.promptRewritten = false;
    EXPECT_NE(unknownRewrite, notRewritten);

    // Passes the same six inputs to make again, which leaves the id as the expected difference.
    // The trim and the star are not inputs: a new clip starts with the full range 0.0 to 1.0 and
    // unstarred.
    const Clip again = Clip::make(clip.fileURL, clip.sourceBPM, clip.context, clip.serverAssetID,
                                  clip.finalPrompt, clip.promptRewritten);
    EXPECT_NE(again.id, clip.id);
    EXPECT_NE(again, clip) << "clips of the same file made at different times differ by id";
    EXPECT_EQ(again.trim, (Trim{0.0, 1.0}));
    EXPECT_FALSE(again.starred);

    Clip trimmed = clip;
    trimmed.trim.end = 0.75;
    EXPECT_NE(trimmed, clip);
    Clip starred = clip;
    starred.starred = true;
    EXPECT_NE(starred, clip);
}

// Floating-point NaN is unequal to itself, and the model's equality passes this on. Both sides are
// the same object on purpose: a shortcut that returned true for equal addresses would fail here.
// One NaN in a track is enough to make that track look changed against its own copy.
TEST(Equality, NaNIsUnequalEvenToItself) {
    MusicContext context;
    context.bpm = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(context, context);
    TrackState track;
    track.gain = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(track, track);
}

// Two values are equal when they hold the same case and the same payload, so queued(2) differs
// from queued(3) and failed("a") from failed("b").
TEST(Equality, TaggedUnionsCompareCaseThenPayload) {
    EXPECT_EQ(GenerationStatus::queued(2), GenerationStatus::queued(2));
    EXPECT_NE(GenerationStatus::queued(2), GenerationStatus::queued(3));
    EXPECT_NE(GenerationStatus::failed("a"), GenerationStatus::failed("b"));
    EXPECT_NE(GenerationStatus::generating(), GenerationStatus::pendingSwap());
    // Being busy depends on the case and not on the number: queued(0) is as busy as any other
    // queued value, while failed is not busy.
    EXPECT_TRUE(GenerationStatus::queued(0).isBusy());
    EXPECT_TRUE(GenerationStatus::generating().isBusy());
    EXPECT_TRUE(GenerationStatus::pendingSwap().isBusy());
    EXPECT_FALSE(GenerationStatus::failed("x").isBusy());

    // The candidate is kept in a variable because each createUuid gives a new id. The second
    // comparison reuses its clip, so the id alone makes the two phases differ.
    const Candidate candidate{QUuid::createUuid(), sampleClip()};
    EXPECT_EQ(VariationPhase::ready(candidate), VariationPhase::ready(candidate));
    EXPECT_NE(VariationPhase::ready(candidate),
              VariationPhase::ready(Candidate{QUuid::createUuid(), candidate.clip}));
    EXPECT_NE(VariationPhase::queued(1), VariationPhase::loading());
    EXPECT_EQ(StemSlotPhase::failed("m"), StemSlotPhase::failed("m"));
    EXPECT_NE(StemSlotPhase::idle(), StemSlotPhase::separating());
}

TEST(Auditions, BeginWithFourLoadingSlotsAndNothingPicked) {
    const Clip original = sampleClip();
    const AuditionState audition = AuditionState::begin(TrackID::melody, original);
    // ASSERT ends the test here if nothing is being chosen, because the next line dereferences the
    // choosing state.
    ASSERT_TRUE(audition.isChoosing());
    const auto& choosing = *audition.choosingState();
    EXPECT_EQ(choosing.track, TrackID::melody);
    EXPECT_EQ(choosing.original, original);
    // The size is asserted before the loop, which indexes four slots.
    ASSERT_EQ(choosing.variationSlots.size(), 4);
    for (qsizetype index = 0; index < 4; ++index) {
        // A slot carries its own position as its first field, so the slot at place 2 must be {2,
        // loading}.
        EXPECT_EQ(choosing.variationSlots[index], (VariationSlot{index, VariationPhase::loading()}));
    }
    EXPECT_FALSE(choosing.selected || choosing.queued || choosing.active);

    // The write through choosingState() lands in the copy. It must show up in picked and leave
    // audition as it was, or the two would still be equal.
    AuditionState picked = audition;
    picked.choosingState()->selected = QUuid::createUuid();
    EXPECT_NE(picked, audition);
    AuditionState::Choosing reordered = choosing;
    const QList<VariationSlot>& slotList = choosing.variationSlots;
    // Swaps the first two slots and keeps their contents. A comparison that ignored order would
    // find the same four slots and call the states equal.
    reordered.variationSlots = {slotList[1], slotList[0], slotList[2], slotList[3]};
    EXPECT_NE(AuditionState::choosing(reordered), audition) << "lists compare element by element in order";
}

// Unlike the variation slots above, which start out loading, stem slots start idle. Each is
// identified by its stem part instead of by a number.
TEST(StemSeparations, BeginWithOneIdleSlotPerStemInStemOrder) {
    const StemSeparationState separation = StemSeparationState::begin(TrackID::bass, sampleClip());
    ASSERT_TRUE(separation.isChoosing());
    const auto& choosing = *separation.choosingState();
    ASSERT_EQ(choosing.stemSlots.size(), 4);
    // The order is part of the contract: slot 0 is drums and slot 3 is other, the same order in
    // which StemPart lists its cases in the raw value test.
    const QList<StemPart> order{StemPart::drums, StemPart::bass, StemPart::vocals, StemPart::other};
    for (qsizetype index = 0; index < 4; ++index) {
        EXPECT_EQ(choosing.stemSlots[index], (StemSlot{order[index], StemSlotPhase::idle()}));
    }
    EXPECT_FALSE(choosing.active || choosing.queued);
    EXPECT_NE(separation, StemSeparationState::inactive());
}

// Every case of an enumeration converts to its raw value and back; the list of all cases holds them in order.
template <RawValueEnum E>
void expectRawValues(const QStringList& rawValues) {
    const QList<E> cases = allCases<E>();
    // Stops before the loop indexes both lists. Inside a helper, ASSERT returns from the helper
    // only, so the calling test goes on with its next enumeration.
    ASSERT_EQ(cases.size(), rawValues.size());
    QSet<E> distinct;
    for (qsizetype index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(rawValue(cases[index]), rawValues[index]);
        // The parser returns an optional; comparing it with a plain case succeeds only if it holds
        // a value and that value matches.
        EXPECT_EQ(fromRawValue<E>(rawValues[index]), cases[index]);
        EXPECT_EQ(fromJson<E>(toJson(cases[index])), cases[index]);
        distinct.insert(cases[index]);
    }
    // A case listed twice would collapse into one set entry, making the set smaller than the list.
    EXPECT_EQ(distinct.size(), cases.size());
}

// These strings are also what the JSON forms hold, for example "key": "Ab" in a music context, so
// altering one alters the stored form. A new case must be added here at its place in the order.
TEST(RawValues, EveryEnumerationRoundTripsInDeclarationOrder) {
    expectRawValues<TrackID>({"drums", "bass", "melody", "texture"});
    expectRawValues<GenerationModel>({"elevenlabs", "stable-audio-3"});
    expectRawValues<ElevenLabsStrength>({"similar", "balanced", "radical"});
    expectRawValues<VariationAmount>({"subtle", "strong"});
    expectRawValues<SelectionMode>({"loop", "section"});
    expectRawValues<StemPart>({"drums", "bass", "vocals", "other"});
    expectRawValues<MusicalScale>({"major", "minor", "dorian", "mixolydian", "pentatonic"});
    // Sharps and flats of the same pitch are separate cases, which gives 17 keys for 12 pitches.
    expectRawValues<MusicalKey>(
        {"C", "C#", "Db", "D", "D#", "Eb", "E", "F", "F#", "Gb", "G", "G#", "Ab", "A", "A#", "Bb", "B"});
    expectRawValues<CommonGenre>({"Ambient",     "Blues", "Classical", "Country", "Dance",   "Disco",
                                  "Drum & Bass", "EDM",   "Folk",      "Funk",    "Hip-Hop", "House",
                                  "Indie",       "Jazz",  "Latin",     "Metal",   "Pop",     "R&B",
                                  "Reggae",      "Rock",  "Soul",      "Techno",  "Trap",    "World"});
}

// Matching is exact: no change of case, no trimming and no fallback. Anything else gives an empty
// optional.
TEST(RawValues, ParsingAcceptsExactlyTheRawValue) {
    EXPECT_EQ(fromRawValue<MusicalKey>("C#"), MusicalKey::cSharp);
    EXPECT_EQ(fromRawValue<MusicalKey>("Db"), MusicalKey::dFlat);
    EXPECT_NE(MusicalKey::cSharp, MusicalKey::dFlat);
    // "C♯" with the real sharp sign is the display name, not the raw value "C#", so a display name
    // cannot be fed back into the parser.
    for (const char* text : {"c", "c#", "db", " C", "C ", "C♯", "", "H"}) {
        EXPECT_FALSE(fromRawValue<MusicalKey>(text).has_value()) << text;
    }
    EXPECT_EQ(fromRawValue<GenerationModel>("stable-audio-3"), GenerationModel::stableAudio3);
    // The last two entries of this list show that neither the C++ spelling stableAudio3 nor a
    // capitalised name is taken for the raw value.
    for (const char* text :
         {"Stable-audio-3", "stable-Audio-3", "STABLE-AUDIO-3", "stableAudio3", "ElevenLabs"}) {
        EXPECT_FALSE(fromRawValue<GenerationModel>(text).has_value()) << text;
    }
    // A JSON number is not read as a position in the list: 0 does not become drums.
    EXPECT_FALSE(fromJson<TrackID>(QJsonValue(0)).has_value());
}

TEST(RawValues, KeysDisplayWithRealSharpAndFlatSigns) {
    const QStringList names{"C",  "C♯", "D♭", "D",  "D♯", "E♭", "E",  "F", "F♯",
                            "G♭", "G",  "G♯", "A♭", "A",  "A♯", "B♭", "B"};
    const QList<MusicalKey> keys = allCases<MusicalKey>();
    ASSERT_EQ(keys.size(), names.size());
    for (qsizetype index = 0; index < keys.size(); ++index) {
        EXPECT_EQ(displayName(keys[index]), names[index]);
    }
    // Checks the character by its number, U+266F for sharp and U+266D for flat. This holds even if
    // the source encoding garbled the literals above in the same way as those in the model.
    EXPECT_EQ(displayName(MusicalKey::cSharp).at(1).unicode(), 0x266F);
    EXPECT_EQ(displayName(MusicalKey::bFlat).at(1).unicode(), 0x266D);
}

TEST(KeyedForms, RoundTripWithTheirFieldNames) {
    // None of these values equals its counterpart in the default session, so a field that was
    // dropped and refilled from there would show. 97.5 is exact in binary, so the comparison needs
    // no tolerance.
    const MusicContext context{97.5, MusicalKey::aFlat, MusicalScale::mixolydian, 2, 3};
    const QJsonObject contextJson = context.toJson();
    EXPECT_EQ(contextJson,
              (QJsonObject{
                  {"bpm", 97.5}, {"key", "Ab"}, {"scale", "mixolydian"}, {"bars", 2}, {"beatsPerBar", 3}}));
    EXPECT_EQ(MusicContext::fromJson(contextJson), context);

    const Trim trim{0.125, 0.875};
    EXPECT_EQ(trim.toJson(), (QJsonObject{{"start", 0.125}, {"end", 0.875}}));
    EXPECT_EQ(Trim::fromJson(trim.toJson()), trim);

    GenerationSettings settings;
    // Without a seed the key is left out, not written as null, and reading an object without the
    // key gives settings without a seed.
    const QJsonObject withoutSeed = settings.toJson();
    EXPECT_FALSE(withoutSeed.contains("seed"));
    EXPECT_EQ(withoutSeed, (QJsonObject{{"promptInfluence", 0.3},
                                        {"variationAmount", "subtle"},
                                        {"rewritePrompt", true},
                                        {"enhancePrompt", true}}));
    EXPECT_EQ(GenerationSettings::fromJson(withoutSeed), settings);

    settings.seed = 9007199254740993;  // beyond a double's exact integers: must survive as an integer
    settings.variationAmount = VariationAmount::strong;
    // The round trip goes through text, because an object kept in memory would not show how the
    // number is written. The seed is 2^53 + 1; as a double it would become 9007199254740992 and
    // the search for its digits would fail.
    const QByteArray text = QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains("\"seed\":9007199254740993")) << text.toStdString();
    EXPECT_EQ(GenerationSettings::fromJson(QJsonDocument::fromJson(text).object()), settings);
}

TEST(KeyedForms, RefuseMissingOrMistypedRequiredKeys) {
    const QJsonObject context = MusicContext{}.toJson();
    // The keys come from the object itself, so a field added to toJson is covered without a change
    // here: each one must be required.
    for (const QString& key : context.keys()) {
        QJsonObject missing = context;
        missing.remove(key);
        EXPECT_FALSE(MusicContext::fromJson(missing).has_value()) << key.toStdString();
    }
    // A fractional bar count is refused, not cut down to 2.
    QJsonObject fractionalBars = context;
    fractionalBars["bars"] = 2.5;
    EXPECT_FALSE(MusicContext::fromJson(fractionalBars).has_value());
    // A list of pairs is used because keys repeat. Zero is tested next to the negative values to
    // fix the limit: tempo, bars and beats per bar must be greater than zero.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QJsonValue>>{
             {"bpm", 0.0}, {"bpm", -120.0}, {"bars", 0}, {"bars", -4}, {"beatsPerBar", 0}}) {
        QJsonObject impossible = context;
        impossible[key] = value;
        EXPECT_FALSE(MusicContext::fromJson(impossible).has_value()) << key;
    }
    QJsonObject lowerKey = context;
    lowerKey["key"] = "c";
    EXPECT_FALSE(MusicContext::fromJson(lowerKey).has_value());

    // Default settings have no seed and so no "seed" key, which keeps the one optional key out of
    // this loop.
    const QJsonObject settings = GenerationSettings{}.toJson();
    for (const QString& key : settings.keys()) {
        QJsonObject missing = settings;
        missing.remove(key);
        EXPECT_FALSE(GenerationSettings::fromJson(missing).has_value()) << key.toStdString();
    }
    // The seed may be absent, but if present it must be a number. The text "12" is neither
    // converted nor treated as no seed; the whole object is refused.
    QJsonObject textSeed = settings;
    textSeed["seed"] = "12";
    EXPECT_FALSE(GenerationSettings::fromJson(textSeed).has_value());
    EXPECT_FALSE(Trim::fromJson(QJsonObject{{"start", 0.0}}).has_value());
}

// The prompt is trimmed first. If text remains, a non-empty instrument is put in front with its
// case kept: "Synth Bass: deep groove". If nothing remains, the instrument goes into a fixed
// phrase in lower case: "isolated synth bass stem". An empty instrument counts as none in both
// branches.
TEST(EffectiveStemPrompt, FramesThePromptWithTheInstrument) {
    const struct {
        const char* prompt;
        std::optional<QString> instrument;
        const char* expected;
    } cases[] = {
        {"  deep groove \n", std::nullopt, "deep groove"},
        {"  deep groove \n", QString(""), "deep groove"},
        {"  deep groove \n", QString("Synth Bass"), "Synth Bass: deep groove"},
        {" \n\t \r\n", std::nullopt, "isolated musical stem"},
        {" \n\t \r\n", QString(""), "isolated musical stem"},
        {" \n\t \r\n", QString("Synth Bass"), "isolated synth bass stem"},
        {"", QString("808 Kick"), "isolated 808 kick stem"},
    };
    for (const auto& c : cases) {
        TrackState track;
        track.prompt = c.prompt;
        track.instrument = c.instrument;
        EXPECT_EQ(track.effectiveStemPrompt(), c.expected)
            << c.prompt << " / " << c.instrument.value_or("<none>").toStdString();
    }
    EXPECT_EQ(defaultStemPrompt(), "isolated musical stem");
}

TEST(Notifications, GenerationSucceededIsPostedByNameWithoutAnObject) {
    EXPECT_EQ(generationSucceededNotification(), "korvandel.generationSucceeded");
    // The length is 9 + 1 + 19 characters and has to change together with the name.
    EXPECT_EQ(generationSucceededNotification().size(), 29);
    // Both calls must return a reference to the same string object, so callers can keep the
    // reference.
    EXPECT_EQ(&generationSucceededNotification(), &generationSucceededNotification());

    QStringList received;
    // The lambda holds a reference to the local list and has no receiver object that would end the
    // connection. It must be disconnected before the test returns, or a later post would write to
    // a list that is gone.
    const auto connection =
        QObject::connect(&platform::ApplicationEvents::instance(), &platform::ApplicationEvents::posted,
                         [&received](const QString& name) { received.append(name); });
    postGenerationSucceeded();
    QObject::disconnect(connection);
    // The list is checked without running an event loop, so delivery must happen during the post.
    // Comparing the whole list also catches a second delivery.
    EXPECT_EQ(received, QStringList{"korvandel.generationSucceeded"});
}

}  // namespace

}  // namespace velmo::model
