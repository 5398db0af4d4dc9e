// The local stand-in gateway as the application's own gateway client sees it: every operation of the client
// answered with audio of the requested length, each clip a credit, the library, stars and balance kept across
// a restart, only the issued session token served, and requests past their bounds refused without holding up
// the others.

#include "local_studio/gateway/Gateway.h"
#include "local_studio/gateway/Wav.h"
#include "local_studio/launcher/Services.h"
#include "local_studio/tests/PrivateFiles.h"
#include "local_studio/tests/SpawnedProcess.h"

#include "fakes/auth/FakeAuthService.h"
#include "fakes/gateway/TestCertificates.h"
#include "gateway/GatewayGenerationClient.h"
#include "gateway/VariationUpdateStream.h"
#include "support/TemporaryDirectoryScope.h"
#include "support/gateway/GatewayTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <thread>

namespace velmo::local_studio {
namespace {

using gateway::fake::finish;
using gateway::fake::ScriptedTokenProvider;

// The one token that the check given to the gateway in start() accepts. client() sends it by
// default, so a test that wants to be refused has to pass another.
constexpr auto kIssuedToken = "issued-token";
// 4 bars of 4/4 at 180 BPM: 16 beats of a third of a second, 5.33 s.
const model::MusicContext kFourBars{180.0, model::MusicalKey::c, model::MusicalScale::minor, 4, 4};
// 16 beats of 60/180 s are 5.333 s, and at 44,100 frames a second that is 235,200 frames. Frames,
// not samples: a stereo take holds twice as many values.
constexpr qint64 kFourBarFrames = 235'200;
// Four beats of a third of a second. Bars 2 and 3 of the loop therefore run from 1.333 s to 4 s.
constexpr double kBarSeconds = 4.0 / 3.0;

// None when the file cannot be opened, and also when readPcm16 makes nothing of its bytes.
std::optional<Pcm16> readFile(const QUrl& url) {
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? readPcm16(file.readAll()) : std::nullopt;
}

// The normalised correlation of two takes of the same length: 1 for the same audio.
double correlation(const Pcm16& one, const Pcm16& other) {
    // The sum of products over the geometric mean of the two energies, so loudness does not count:
    // 100, 200 against 200, 400 gives 100,000 / sqrt(50,000 × 200,000) = 1. The sums are doubles
    // because three products of full-scale samples already pass the range of an int.
    double product = 0, oneEnergy = 0, otherEnergy = 0;
    // Stops at the end of the shorter take, so takes of unequal length are compared over their
    // common start. Length is checked separately by the tests.
    for (std::size_t index = 0; index < std::min(one.interleaved.size(), other.interleaved.size()); ++index) {
        product += double(one.interleaved[index]) * other.interleaved[index];
        oneEnergy += double(one.interleaved[index]) * one.interleaved[index];
        otherEnergy += double(other.interleaved[index]) * other.interleaved[index];
    }
    // A silent take has no energy to divide by. It counts as 1, the same audio, so that the tests'
    // "less than" checks fail on silence instead of passing.
    return oneEnergy > 0 && otherEnergy > 0 ? product / std::sqrt(oneEnergy * otherEnergy) : 1.0;
}

// The correlation of a stereo take's left channel with its right: 1 for two identical channels.
double channelCorrelation(const Pcm16& take) {
    // The samples alternate left, right, so each step of two takes one frame: the even index is
    // the left channel, the odd one after it the right. The same formula as above, with both
    // signals taken from one take.
    double product = 0, left = 0, right = 0;
    for (std::size_t index = 0; index + 1 < take.interleaved.size(); index += 2) {
        product += double(take.interleaved[index]) * take.interleaved[index + 1];
        left += double(take.interleaved[index]) * take.interleaved[index];
        right += double(take.interleaved[index + 1]) * take.interleaved[index + 1];
    }
    // A silent channel reads as 1 too, so a take with nothing in one channel does not pass for a
    // stereo spread.
    return left > 0 && right > 0 ? product / std::sqrt(left * right) : 1.0;
}

// The updates of a candidate stream until it finished.
QList<gateway::VariationUpdate> collect(std::unique_ptr<gateway::VariationUpdateStream> stream) {
    // Takes ownership of the stream, which lives until the call returns. Both signals are
    // connected before start(), so an update sent from within start() is not lost.
    QList<gateway::VariationUpdate> updates;
    bool finished = false;
    QObject::connect(stream.get(), &gateway::VariationUpdateStream::updated,
                     [&](const gateway::VariationUpdate& update) { updates.append(update); });
    QObject::connect(stream.get(), &gateway::VariationUpdateStream::finished, [&] { finished = true; });
    stream->start();
    // The wait runs this thread's event loop, which the gateway and the client need to make
    // progress. After a minute it records a failure but still returns what has come so far, so the
    // callers check each slot themselves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60'000));
    return updates;
}

// The files of the finished slots, by slot; every slot must have finished with a file.
QList<QUrl> candidateFiles(const QList<gateway::VariationUpdate>& updates, qsizetype count) {
    // Starts with an empty URL for each slot. A slot without a finished update keeps it, and the
    // caller's read of that file then fails by slot number. The index of an update must be below
    // count.
    QList<QUrl> files(count);
    for (const gateway::VariationUpdate& update : updates) {
        if (update.kind == gateway::VariationUpdate::Kind::finished) {
            // The message after the check is evaluated only when the check fails, so
            // update.error() is followed only for a slot that ended without a file.
            EXPECT_NE(update.file(), nullptr)
                << "slot " << update.index << ": " << update.error()->errorDescription().toStdString();
            files[update.index] = update.file() ? *update.file() : QUrl();
        }
    }
    return files;
}

// A gateway over a temporary folder, with clients that talk to it over its real address from the
// same thread. Members go in reverse order of declaration: first the network session, then the
// gateway, and last the folder it keeps its clips in. Keep that order when adding members.
class LocalGatewayTest : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so no test starts on a folder that
    // could not be made.
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    // Opens a gateway on the fixture's folder. The new gateway is made before the assignment drops
    // the old one, so a test that restarts calls gateway_.reset() first; otherwise two would share
    // the folder for a moment.
    void start(qsizetype queueCapacity = Gateway::kQueueCapacity) {
        gateway_ = std::make_unique<Gateway>(
            folder_.path(), gateway::fake::trustedTestIdentity(),
            [](const QString& token) { return token == kIssuedToken; }, Gateway::kConnectionLimits,
            queueCapacity);
        // An assertion in a helper leaves only the helper: the test is marked failed but goes on
        // after start().
        ASSERT_TRUE(gateway_->error().isEmpty()) << gateway_->error().toStdString();
    }
    // A new client for each call, all over the one session_, which has to outlive the requests.
    // Tests may use the result as a temporary, since the task it hands back is waited for after
    // the client is gone.
    gateway::GatewayGenerationClient client(const QString& token = kIssuedToken) {
        return gateway::GatewayGenerationClient(gateway_->baseURL(), ScriptedTokenProvider::withToken(token),
                                                &session_);
    }
    // A generated 4-bar clip of `prompt` as the application holds it.
    model::Clip generate(const QString& prompt) {
        // One call spends one credit and adds one clip to the library, which the tests' totals
        // rely on.
        auto task = client().generateStem(prompt, QStringLiteral("House"), kFourBars, 0.5,
                                          model::GenerationModel::stableAudio3, false, false);
        const auto made = finish(task, std::chrono::seconds(60));
        EXPECT_TRUE(made.hasValue()) << made.error().description().toStdString();
        // On failure this gives an empty clip after the failure has been recorded, as a test
        // assertion that returns cannot be used in a function with a result.
        return made ? model::Clip::make(made->url, kFourBars.bpm, kFourBars, made->assetID) : model::Clip();
    }

    test::TemporaryDirectoryScope temporary_;
    QTemporaryDir folder_;
    std::unique_ptr<Gateway> gateway_;
    QNetworkAccessManager session_;
};

// The operations run in turn against one gateway, and the totals at the end (credits, pages,
// operation names, stored files) count all of them. Another operation added here changes those
// numbers too.
TEST_F(LocalGatewayTest, EveryOperationOfTheClientIsAnsweredWithAudioOfTheRequestedLength) {
    start();
    // The local variable hides the fixture's function of the same name, so the call needs this->.
    const auto client = this->client();
    auto sectionEdits = client.supportsSectionEdit();
    auto separation = client.supportsStemSeparation();
    EXPECT_TRUE(finish(sectionEdits));
    EXPECT_TRUE(finish(separation));

    QList<gateway::GenerationProgress> progress;
    auto generation = client.generateStem(QStringLiteral("deep sub bass"), QStringLiteral("House"), kFourBars,
                                          0.5, model::GenerationModel::elevenlabs, false, false,
                                          [&](gateway::GenerationProgress step) { progress.append(step); });
    const auto generated = finish(generation, std::chrono::seconds(60));
    ASSERT_TRUE(generated.hasValue()) << generated.error().description().toStdString();
    ASSERT_FALSE(progress.isEmpty());
    // Only the last step is compared, so places in line reported before the work began would not
    // matter.
    EXPECT_EQ(progress.last(), gateway::GenerationProgress::running());
    const model::Clip clip = model::Clip::make(generated->url, kFourBars.bpm, kFourBars, generated->assetID);
    const auto source = readFile(clip.fileURL);
    ASSERT_TRUE(source.has_value());
    // This clip is the reference for the rest of the test: the edits, the variations and the stems
    // are all compared with its samples.
    EXPECT_EQ(source->frames(), kFourBarFrames);

    // Whole-loop transforms by either model, from the library's asset or from the loop's audio.
    model::Clip withoutAsset = clip;
    withoutAsset.serverAssetID.reset();
    // Three transforms, so three of the clips counted at the end. The model and the way the source
    // reaches the gateway both vary, while the expected length stays that of the loop.
    for (const auto& [from, model] : {std::pair{clip, model::GenerationModel::stableAudio3},
                                      std::pair{withoutAsset, model::GenerationModel::stableAudio3},
                                      std::pair{clip, model::GenerationModel::elevenlabs}}) {
        auto transform =
            client.transform(from, model, QStringLiteral("bright piano chords"), QStringLiteral("House"),
                             kFourBars, 0.6, QStringLiteral("medium"), 7, false);
        const auto transformed = finish(transform, std::chrono::seconds(60));
        ASSERT_TRUE(transformed.hasValue()) << transformed.error().description().toStdString();
        const auto made = readFile(transformed->url);
        EXPECT_EQ(made->frames(), kFourBarFrames);
        // Stored in stereo: the chords' spread over the centred bass survives the file (two copies of one
        // channel would read 1).
        EXPECT_EQ(made->channels, 2);
        // Equal channels come out at 1 give or take the rounding of the sums, so the bound sits
        // just below it.
        EXPECT_LT(channelCorrelation(*made), 0.999);
    }

    // A section edit of bars 2–3 leaves bars 1 and 4 as they were, by either model: sample for sample from
    // the library's asset; within one step from the reference the client uploads, as its loop renderer rounds
    // positive samples down by up to a step.
    const model::Trim bars2to3{0.25, 0.75};
    // The trim is in fractions of the loop: 0.25 to 0.75 of four bars is bars 2 and 3. The second
    // value of each pair is how far a kept sample may be off, none for the first model and one
    // step for the other.
    for (const auto& [model, steps] : {std::pair{model::GenerationModel::stableAudio3, 0},
                                       std::pair{model::GenerationModel::elevenlabs, 1}}) {
        auto edit =
            client.editSection(clip, bars2to3, model, QStringLiteral("drum fill"), QStringLiteral("House"),
                               kFourBars, 0.8, QStringLiteral("low"), std::nullopt, false);
        const auto edited = finish(edit, std::chrono::seconds(60));
        ASSERT_TRUE(edited.hasValue()) << edited.error().description().toStdString();
        const auto audio = readFile(edited->url);
        ASSERT_TRUE(audio.has_value());
        ASSERT_EQ(audio->interleaved.size(), source->interleaved.size());
        // Counts the values of all channels together, so the offsets below hold for mono and
        // stereo alike: 58,800 frames a bar, times the channels. The equal sizes asserted just
        // before keep the ranges inside both takes.
        const std::size_t barSamples = source->interleaved.size() / 4;
        // The two samples are widened to int before the subtraction, so even opposite extremes do
        // not overflow.
        const auto within = [steps](qint16 made, qint16 kept) { return std::abs(made - kept) <= steps; };
        // Bars are counted from 0 here, so 0 and 3 are the first and the last; the message adds
        // one.
        for (const std::size_t bar : {0u, 3u}) {
            EXPECT_TRUE(std::equal(audio->interleaved.begin() + bar * barSamples,
                                   audio->interleaved.begin() + (bar + 1) * barSamples,
                                   source->interleaved.begin() + bar * barSamples, within))
                << "bar " << bar + 1;
        }
        // From the start of bar 2 to the end of bar 3. Without this check an edit that handed the
        // source back untouched would pass the two above.
        EXPECT_FALSE(std::equal(audio->interleaved.begin() + barSamples,
                                audio->interleaved.begin() + 3 * barSamples,
                                source->interleaved.begin() + barSamples, within));
    }

    // Four variations of an uploaded reference and four section-edit candidates, each slot reporting its
    // progress and ending with a clip of the loop's length.
    auto upload = client.uploadReference(clip);
    // The id names the uploaded audio in the variation requests that follow. The upload itself is
    // not among the clips and credits counted at the end.
    const auto songID = finish(upload);
    ASSERT_TRUE(songID.hasValue());
    // The variations as the application asks for them by default: no seed, the gateway chooses.
    const auto variations = collect(
        client.variations(*songID, QStringLiteral("deep sub bass"), QStringLiteral("House"), kFourBars, {}));
    model::GenerationSettings settings;
    // A fixed seed for the candidates, so this test covers both ways of asking: with a seed and
    // without one.
    settings.seed = 11;
    const auto candidates = collect(client.sectionEditVariants(
        clip, model::GenerationModel::stableAudio3, QStringLiteral("drum fill"), QStringLiteral("House"),
        bars2to3, kFourBars, 0.8, settings, QStringLiteral("low"), 4));
    QList<Pcm16> varied;
    // Both runs go through the same checks, by pointer so that the lists are not copied.
    for (const auto* run : {&variations, &candidates}) {
        const QList<gateway::VariationUpdate>& updates = *run;
        const QList<QUrl> files = candidateFiles(updates, 4);
        for (qsizetype slot = 0; slot < 4; ++slot) {
            // An update may carry no progress at all, and an empty one compares unequal to
            // running(). What is looked for is therefore an explicit report that this slot's work
            // began.
            const auto running = std::find_if(updates.begin(), updates.end(), [slot](const auto& update) {
                return update.index == slot && update.progress == gateway::GenerationProgress::running();
            });
            EXPECT_NE(running, updates.end()) << "slot " << slot;
            const auto audio = readFile(files[slot]);
            ASSERT_TRUE(audio.has_value()) << "slot " << slot;
            EXPECT_EQ(audio->frames(), kFourBarFrames);
            // Only the variations are kept for the comparison below. The candidates leave bars 1
            // and 4 of the clip as they were, so they are bound to resemble it and each other.
            if (run == &variations) {
                varied.append(*audio);
            }
        }
    }
    // The four variation requests reached the gateway together: those behind the first heard their place in
    // line.
    qsizetype waited = 0;
    // Counts slots, not updates: a slot that was told its place several times counts once.
    // Progress other than running() is taken as a place in line.
    for (qsizetype slot = 0; slot < 4; ++slot) {
        waited +=
            std::any_of(variations.begin(), variations.end(), [slot](const gateway::VariationUpdate& update) {
                return update.index == slot && update.progress &&
                       *update.progress != gateway::GenerationProgress::running();
            });
    }
    // Up to three slots can wait behind the first. Two are enough, since how close together the
    // requests arrive is a matter of timing.
    EXPECT_GE(waited, 2);
    // The four variations are four different takes: none the uploaded clip again, no two alike.
    for (qsizetype first = 0; first < varied.size(); ++first) {
        // Four comparisons with the clip and, in the inner loop, six between the variations. The
        // bound between variations is the stricter one.
        EXPECT_LT(correlation(varied[first], *source), 0.95) << first;
        for (qsizetype second = first + 1; second < varied.size(); ++second) {
            EXPECT_LT(correlation(varied[first], varied[second]), 0.9) << first << " and " << second;
        }
    }

    // The four stems of the clip's middle bars add up to the same bars of the clip, sample for sample.
    const auto half = cut(*source, kBarSeconds, 3 * kBarSeconds);
    // Sums are kept in int, because four 16-bit samples can add up to 131,068, far past what one
    // sample holds. The mix is compared only once all four stems are in.
    std::vector<int> sum(half->interleaved.size());
    for (const auto stem :
         {model::StemPart::drums, model::StemPart::bass, model::StemPart::vocals, model::StemPart::other}) {
        // This trim is in seconds, unlike the fractions of the section edit: 1.333 to 4 s, the
        // same span as the cut above.
        auto separate = client.separateStem(*clip.serverAssetID, stem, kBarSeconds, 3 * kBarSeconds);
        const auto separated = finish(separate, std::chrono::seconds(60));
        ASSERT_TRUE(separated.hasValue()) << separated.error().description().toStdString();
        EXPECT_EQ(separated->contentType, QStringLiteral("audio/wav"));
        const auto audio = readPcm16(separated->data);
        ASSERT_TRUE(audio.has_value());
        // Asserted before the loop, which indexes the stem by the length of the sum.
        ASSERT_EQ(audio->interleaved.size(), sum.size());
        for (std::size_t index = 0; index < sum.size(); ++index) {
            sum[index] += audio->interleaved[index];
        }
    }
    // No tolerance here: whatever rounding one stem has must be made up by the others. A stem that
    // is left out, doubled or shifted by a frame breaks the equality.
    EXPECT_TRUE(std::equal(sum.begin(), sum.end(), half->interleaved.begin()));

    // 1 generation, 3 transforms, 2 edits, 4 variations and 4 candidates: 14 clips, a credit each.
    auto balance = client.fetchCreditBalance();
    // The reference upload and the four separated stems are not in that list, so this also checks
    // that they cost nothing.
    EXPECT_EQ(finish(balance).value(), Library::kInitialCredits - 14);
    auto firstPage = client.listAssets(1, 10);
    const auto newest = finish(firstPage);
    ASSERT_TRUE(newest.hasValue());
    // The total is that of the whole library, not of the page: 14 clips make a page of 10 and one
    // of 4.
    EXPECT_EQ(newest->total, 14);
    EXPECT_EQ(newest->assets.size(), 10);
    // The oldest, on the second page, is the generated clip.
    auto secondPage = client.listAssets(2, 10);
    const auto oldest = finish(secondPage);
    ASSERT_TRUE(oldest.hasValue());
    ASSERT_EQ(oldest->assets.size(), 4);
    // Pages run from the newest to the oldest, so the first clip made is the last entry of the
    // last page.
    EXPECT_EQ(oldest->assets.last().assetID, clip.serverAssetID);
    EXPECT_EQ(oldest->assets.last().operationType, QStringLiteral("stem_generation"));
    EXPECT_EQ(oldest->assets.last().prompt, QStringLiteral("deep sub bass"));
    // Named as the real gateway names them, so the library's rows read "Transform" and "Variation".
    QMap<QString, int> operations;
    // Adds up both pages, so the counts must come to 14 again: 1 + 3 + 6 + 4. Section edits and
    // their candidates share one name, hence 2 + 4.
    for (const auto* page : {&*newest, &*oldest}) {
        for (const gateway::RemoteAsset& asset : page->assets) {
            ++operations[asset.operationType];
        }
    }
    EXPECT_EQ(operations, (QMap<QString, int>{{"stem_generation", 1},
                                              {"music_transform", 3},
                                              {"music_inpaint", 2 + 4},
                                              {"music_variation", 4}}));
    // One stored file per clip: the stems above were made when asked.
    EXPECT_EQ(QDir(folder_.filePath(QStringLiteral("clips"))).entryList(QDir::Files).size(), 14);
}

// Two clips are made and the older one starred, then a second gateway on the same folder has to
// show the same state. The star goes to the older clip so that a mix-up of order or of ids would
// show.
TEST_F(LocalGatewayTest, ARestartKeepsTheLibraryTheStarsAndTheBalance) {
    start();
    const model::Clip first = generate(QStringLiteral("first"));
    const model::Clip second = generate(QStringLiteral("second"));
    auto star = client().setStarred(*first.serverAssetID, true);
    ASSERT_TRUE(finish(star).hasValue());

    // Ends the first gateway before the second opens the folder, so what is listed below can only
    // come from what was stored there.
    gateway_.reset();
    start();
    const auto client = this->client();
    auto balance = client.fetchCreditBalance();
    // Two clips, two credits; setting a star is free.
    EXPECT_EQ(finish(balance).value(), Library::kInitialCredits - 2);
    auto page = client.listAssets(1, 10);
    const auto listed = finish(page);
    ASSERT_TRUE(listed.hasValue());
    ASSERT_EQ(listed->assets.size(), 2);
    // Newest first, so the second clip leads: the star has not moved the older one up.
    EXPECT_EQ(listed->assets[0].assetID, second.serverAssetID);
    EXPECT_FALSE(listed->assets[0].starred);
    EXPECT_EQ(listed->assets[1].assetID, first.serverAssetID);
    EXPECT_TRUE(listed->assets[1].starred);
    EXPECT_EQ(listed->assets[1].prompt, QStringLiteral("first"));
    ASSERT_TRUE(listed->assets[1].musicContext.has_value());
    EXPECT_EQ(*listed->assets[1].musicContext, kFourBars);
    auto download = client.downloadAsset(*first.serverAssetID);
    const auto audio = finish(download);
    ASSERT_TRUE(audio.hasValue());
    // The file the client saved when the clip was made. The download after the restart must match
    // it byte for byte, not merely sound alike.
    QFile kept(first.fileURL.toLocalFile());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(audio->data, kept.readAll());
}

TEST_F(LocalGatewayTest, RequestsWithAnyOtherTokenAreRefusedWith401AndSpendNothing) {
    start();
    const model::Clip clip = generate(QStringLiteral("kept"));
    struct Case {
        QByteArray method;
        QString path;
        QByteArray authorization;
    };
    // In order: a wrong token, no header at all, the right token with one character more, the
    // right token under another scheme, and the scheme with no token. A check that compared only
    // the start of the token, or ignored the scheme, would fail here.
    const Case cases[] = {
        {"GET", QStringLiteral("api/me/credits"), "Bearer another-token"},
        {"GET", QStringLiteral("api/assets?page=1&pageSize=10"), ""},
        {"GET", QStringLiteral("api/assets/") + *clip.serverAssetID,
         "Bearer " + QByteArray(kIssuedToken) + "x"},
        {"POST", QStringLiteral("api/generation/stem"), "Basic " + QByteArray(kIssuedToken)},
        {"POST", QStringLiteral("api/generation/stem-separation"), "Bearer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QNetworkRequest request(gateway_->baseURL().resolved(QUrl(c.path)));
        // An empty value stands for leaving the header out, which is not the same as sending it
        // empty.
        if (!c.authorization.isEmpty()) {
            request.setRawHeader("Authorization", c.authorization);
        }
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The body is an empty object, which lacks the music context a generation needs. Getting
        // 401 and not 422 shows that the token is judged before the body.
        QNetworkReply* reply = session_.sendCustomRequest(request, c.method, QByteArray("{}"));
        ASSERT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10'000));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        EXPECT_TRUE(reply->readAll().contains("\"unauthorized\""));
        delete reply;
    }
    // The client sees its sign-in refused.
    auto refused = client(QStringLiteral("another-token"))
                       .generateStem(QStringLiteral("anything"), QStringLiteral("House"), kFourBars, 0.5,
                                     model::GenerationModel::elevenlabs, false, false);
    const auto answer = finish(refused);
    ASSERT_FALSE(answer.hasValue());
    EXPECT_EQ(answer.error().generationError(), gateway::GenerationError::authentication());
    // The one credit and the one clip are those of generate() above; the refused requests added
    // nothing to either.
    EXPECT_EQ(gateway_->library().credits(), Library::kInitialCredits - 1);
    EXPECT_EQ(gateway_->library().clips().size(), 1);
}

TEST_F(LocalGatewayTest, ARequestItCannotServeIsRefusedWithWhyAndCostsNothing) {
    start();
    const model::Clip clip = generate(QStringLiteral("kept"));
    const QJsonObject music{{QStringLiteral("bpm"), 120},
                            {QStringLiteral("key"), QStringLiteral("C")},
                            {QStringLiteral("scale"), QStringLiteral("minor")},
                            {QStringLiteral("bars"), 4},
                            {QStringLiteral("beatsPerBar"), 4}};
    // Works on a copy, so the cases that use music keep their 120 BPM.
    QJsonObject tooFast = music;
    tooFast.insert(QStringLiteral("bpm"), 1000);
    struct Case {
        QByteArray method;
        QString path;
        QJsonObject body;
        int status;
    };
    // In order: no music context, a tempo out of range, a transform with nothing to transform, a
    // song id that was not uploaded, a stem that is none of the four, an asset id shaped like a
    // path to the library's own file, and a star that is text and not a boolean. The path is
    // answered like an unknown asset, with 404, where the others get 422.
    const Case cases[] = {
        {"POST",
         QStringLiteral("api/generation/stem"),
         {{QStringLiteral("prompt"), QStringLiteral("bass")}},
         422},
        {"POST", QStringLiteral("api/generation/stem"), {{QStringLiteral("musicContext"), tooFast}}, 422},
        {"POST",
         QStringLiteral("api/generation/transform"),
         {{QStringLiteral("musicContext"), music}, {QStringLiteral("transformStrength"), 0.5}},
         422},
        {"POST",
         QStringLiteral("api/generation/music-edit"),
         {{QStringLiteral("songId"), QStringLiteral("00000000-0000-0000-0000-000000000000")},
          {QStringLiteral("mode"), QStringLiteral("variation")},
          {QStringLiteral("musicContext"), music}},
         422},
        {"POST",
         QStringLiteral("api/generation/stem-separation"),
         {{QStringLiteral("assetId"), *clip.serverAssetID},
          {QStringLiteral("stem"), QStringLiteral("piano")},
          {QStringLiteral("trim"), QJsonObject{{QStringLiteral("start"), 0}, {QStringLiteral("end"), 1}}}},
         422},
        {"POST",
         QStringLiteral("api/generation/stem-separation"),
         {{QStringLiteral("assetId"), QStringLiteral("../library.json")},
          {QStringLiteral("stem"), QStringLiteral("bass")},
          {QStringLiteral("trim"), QJsonObject{{QStringLiteral("start"), 0}, {QStringLiteral("end"), 1}}}},
         404},
        {"PATCH",
         QStringLiteral("api/assets/") + *clip.serverAssetID,
         {{QStringLiteral("starred"), QStringLiteral("yes")}},
         422},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            (c.path + QLatin1Char(' ') + QJsonDocument(c.body).toJson(QJsonDocument::Compact)).toStdString());
        QNetworkRequest request(gateway_->baseURL().resolved(QUrl(c.path)));
        request.setRawHeader("Authorization", "Bearer " + QByteArray(kIssuedToken));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(session_.sendCustomRequest(
            request, c.method, QJsonDocument(c.body).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(QTest::qWaitFor([&reply] { return reply->isFinished(); }, 10'000));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        // Reads the message at error.message. A body that is not JSON or has another shape gives
        // empty objects all the way down, so the check below fails instead of the test crashing.
        const QJsonObject error =
            QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("error")).toObject();
        EXPECT_FALSE(error.value(QStringLiteral("message")).toString().isEmpty());
    }
    // The state is checked once, after all cases: one credit and one clip from generate(), and
    // still no star, so the refused PATCH changed nothing.
    EXPECT_EQ(gateway_->library().credits(), Library::kInitialCredits - 1);
    ASSERT_EQ(gateway_->library().clips().size(), 1);
    EXPECT_FALSE(gateway_->library().clips().front().starred);
}

TEST_F(LocalGatewayTest, ACreditHeldForAQueuedClipRefusesWhatItCannotPayAndAFullQueueAnswersBusy) {
    // One credit left, and room for one clip at a time.
    QFile library(folder_.filePath(QStringLiteral("library.json")));
    // Written before start(), because the gateway has to find this balance in its folder when it
    // opens, in place of the initial one.
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    library.write(R"({"credits": 1, "clips": []})");
    library.close();
    // The clip being made counts towards this bound, so with a capacity of 1 nothing else can
    // queue until it is done.
    start(1);
    // Three minutes of chords: long enough to be making while the others ask.
    const model::MusicContext threeMinutes{60.0, model::MusicalKey::c, model::MusicalScale::minor, 45, 4};
    bool running = false;
    // 45 bars of 4 beats at 60 BPM are 180 beats of one second each.
    auto first = client().generateStem(
        QStringLiteral("piano chords"), QStringLiteral("House"), threeMinutes, 0.5,
        model::GenerationModel::elevenlabs, false, false, [&](gateway::GenerationProgress step) {
            // Once set, the flag stays set, whatever steps follow.
            running = running || step == gateway::GenerationProgress::running();
        });
    // Waits until the work has begun, so the credit is held and the only place taken when the next
    // request arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running; }, 30'000));
    // Gives none when the request was served after all, so that a comparison with the expected
    // error fails plainly.
    const auto refusal = [this](const model::MusicContext& music) {
        auto second = client().generateStem(QStringLiteral("bass"), QStringLiteral("House"), music, 0.5,
                                            model::GenerationModel::elevenlabs, false, false);
        const auto answer = finish(second);
        return answer.hasValue() ? std::optional<gateway::GenerationError>()
                                 : answer.error().generationError();
    };
    // The one credit is held for the clip being made: another is refused before any work.
    EXPECT_EQ(refusal(kFourBars),
              gateway::GenerationError::insufficientCredits(QStringLiteral("No credits left.")));
    // The refusal above has not disturbed the clip being made: it finishes, and its held credit is
    // now spent, which leaves 0.
    ASSERT_TRUE(finish(first, std::chrono::seconds(120)).hasValue());
    EXPECT_EQ(gateway_->library().credits(), 0);
    EXPECT_EQ(gateway_->library().clips().size(), 1);

    // With credits again and the one place taken, the next is told the studio is busy, worth a retry.
    gateway_.reset();
    // The file is replaced while no gateway is open on the folder, so the new balance cannot be
    // overwritten by one that still holds the old.
    ASSERT_TRUE(library.open(QIODevice::WriteOnly | QIODevice::Truncate));
    library.write(R"({"credits": 5, "clips": []})");
    library.close();
    start(1);
    // Both runs share the flag. Left true from the first, it would let the wait below pass before
    // the second clip had started.
    running = false;
    auto again = client().generateStem(
        QStringLiteral("piano chords"), QStringLiteral("House"), threeMinutes, 0.5,
        model::GenerationModel::elevenlabs, false, false, [&](gateway::GenerationProgress step) {
            running = running || step == gateway::GenerationProgress::running();
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return running; }, 30'000));
    // With five credits and one held, only the full queue can refuse this. In the first half the
    // place was taken as well, yet the answer was about credits, so credits must be looked at
    // before the queue.
    const auto busy = refusal(kFourBars);
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(
        *busy,
        gateway::GenerationError::upstream(
            QStringLiteral("The local studio is busy making other clips; try again in a moment."), true));
    ASSERT_TRUE(finish(again, std::chrono::seconds(120)).hasValue());
    // Five less the one finished clip: the request told to come back later was not charged.
    EXPECT_EQ(gateway_->library().credits(), 4);
}

// The port of the authentication stand-in, from the host its publishable key names.
quint16 portOf(const auth::fake::AuthService& service) {
    const QByteArray host = QByteArray::fromBase64(service.publishableKey().mid(8).toLatin1());
    return static_cast<quint16>(host.mid(host.indexOf(':') + 1).chopped(1).toUInt());
}

// Sends each of two servers two oversized requests over a raw socket and, while that connection is
// open, an ordinary one through the session. Both run in this thread, so a server that blocked on
// the first would leave the second unanswered.
TEST_F(LocalGatewayTest, ARequestPastItsBoundsIsRefusedWhileOthersAreAnswered) {
    start();
    auth::fake::AuthService authentication;
    struct Server {
        const char* name;
        quint16 port;
        // A request the server answers with 200 at any time.
        QString ordinary;
    };
    const Server servers[] = {
        {"gateway", static_cast<quint16>(gateway_->baseURL().port()), QStringLiteral("api/capabilities")},
        {"authentication", portOf(authentication), QStringLiteral("v1/client?_is_native=1")},
    };
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray status;
    };
    // A head of 1 MB that never ends, and a JSON body far larger than any the client sends (with a token, so
    // the gateway reads on to its length).
    const Case cases[] = {
        {"endless head", "GET /api/me/credits HTTP/1.1\r\nX-Filler: " + QByteArray(1 << 20, 'a'), "431"},
        {"large body",
         "POST /api/generation/stem HTTP/1.1\r\nAuthorization: Bearer " + QByteArray(kIssuedToken) +
             "\r\nContent-Length: 1073741824\r\n\r\n" + QByteArray(1 << 16, '{'),
         "413"},
    };
    // Four combinations in all. The large body announces 1 GiB but only 64 KiB of it is sent, so a
    // server that waited for the whole body would not answer; the 413 has to come from the
    // announced length.
    for (const Server& server : servers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(server.name) + ", " + c.name);
            QSslSocket flood;
            flood.setPeerVerifyMode(QSslSocket::VerifyNone);
            flood.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port);
            // The servers answer from this thread's event loop: wait with it running.
            ASSERT_TRUE(QTest::qWaitFor([&flood] { return flood.isEncrypted(); }, 10'000));
            // The write only fills the socket's buffer. The bytes go out as the event loop turns,
            // that is during the wait for the ordinary request.
            flood.write(c.request);
            // Meanwhile an ordinary request is answered.
            QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.port))
                                        .resolved(QUrl(server.ordinary)));
            std::unique_ptr<QNetworkReply> reply(session_.get(request));
            ASSERT_TRUE(QTest::qWaitFor([&reply] { return reply->isFinished(); }, 10'000));
            EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            QByteArray answer;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    // Reads before looking at the state, so an answer that arrives together with
                    // the close is still kept. The wait ends at the blank line after the
                    // response's head, or when the server hangs up.
                    answer += flood.readAll();
                    return answer.contains("\r\n\r\n") || flood.state() == QAbstractSocket::UnconnectedState;
                },
                10'000));
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + c.status)) << answer.left(40).toStdString();
        }
    }
}

TEST(RenderQueue, WaitingJobsAreToldTheirPlaceInLineOnesNoLongerWantedNeverRunAndAFullQueueTakesNoMore) {
    // Room for three jobs, the running one included, and for 1,000 bytes held between them. The
    // queue is declared before the variables its jobs refer to, so it is destroyed after them.
    RenderQueue queue(3, 1'000);
    // This flag and the counter are atomic because the work runs beside this thread. The list of
    // events is a plain one, for callbacks that are to come on this thread.
    std::atomic<bool> release{false};
    QStringList seen;
    std::atomic<int> ran{0};
    // Makes a job that logs each callback under its name. The name is captured by copy, since the
    // job outlives the call that made it; the shared variables are captured by reference.
    const auto job = [&](const QString& name, bool wanted, qint64 heldBytes = 100) {
        RenderQueue::Job made;
        made.heldBytes = heldBytes;
        // Holds the job until the test lets go, so the line behind it can be filled and inspected
        // at leisure.
        made.work = [&ran, &release] {
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++ran;
        };
        made.waiting = [&seen, name](qint64 place) {
            seen << name + QStringLiteral(" waits at ") + QString::number(place);
        };
        made.started = [&seen, name] { seen << name + QStringLiteral(" runs"); };
        made.finished = [&seen, name] { seen << name + QStringLiteral(" done"); };
        made.wanted = [wanted] { return wanted; };
        return made;
    };
    EXPECT_TRUE(queue.enqueue(job(QStringLiteral("a"), true)));
    EXPECT_TRUE(queue.enqueue(job(QStringLiteral("b"), false)));
    EXPECT_TRUE(queue.enqueue(job(QStringLiteral("c"), true)));
    // One job running and two waiting fill the three places. A job of no size at all is refused
    // too, although only 300 of the 1,000 bytes are held.
    EXPECT_FALSE(queue.admits(0));
    EXPECT_FALSE(queue.enqueue(job(QStringLiteral("d"), true)));
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.endsWith(QStringLiteral("c done")); }, 10'000));
    // The first job starts at once and is told no place. The unwanted one is told its place but
    // neither runs nor finishes, and the third then starts without being told that it moved up.
    // The refused one does not appear at all.
    EXPECT_EQ(seen, (QStringList{"a runs", "b waits at 0", "c waits at 1", "a done", "c runs", "c done"}));
    // Only the first and the third did their work.
    EXPECT_EQ(ran, 2);
    // What the jobs held came back, the dropped one's too; the memory of all queued is bounded as a whole.
    EXPECT_TRUE(queue.admits(1'000));
    // Refused for its size alone: the queue is empty, but 1,001 bytes are more than it may ever
    // hold.
    EXPECT_FALSE(queue.enqueue(job(QStringLiteral("e"), true, 1'001)));
    // Closed again so that the next job stays in the queue while the bounds are asked about.
    release = false;
    EXPECT_TRUE(queue.enqueue(job(QStringLiteral("f"), true, 600)));
    // With 600 bytes held, 401 more would make 1,001, one too many, while 400 make exactly 1,000.
    // The limit itself is still allowed.
    EXPECT_FALSE(queue.admits(401));
    EXPECT_TRUE(queue.admits(400));
    release = true;
    // The job has to end within the test, since its callbacks refer to local variables.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.endsWith(QStringLiteral("f done")); }, 10'000));
}

QByteArray secretIn(const QString& folder) {
    return contentsOf(folder + QStringLiteral("/secret"));
}

// The status of a GET of `path` with this bearer token, and the body.
std::pair<int, QByteArray> get(QNetworkAccessManager& session, const QUrl& base, const QString& path,
                               const QString& token, const QSslConfiguration& trust) {
    QNetworkRequest request(base.resolved(QUrl(path)));
    request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // Set on the request and not on the session, so each caller decides which authorities this one
    // connection accepts.
    request.setSslConfiguration(trust);
    std::unique_ptr<QNetworkReply> reply(session.get(request));
    EXPECT_TRUE(QTest::qWaitFor([&reply] { return reply->isFinished(); }, 10'000));
    // With no HTTP answer at all, as when the TLS handshake fails or the wait runs out, the status
    // attribute is unset and reads as 0.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

TEST(Services, TheLocalPasswordIsASecretForItsOwnerOnlyAndOnlyTheIssuedTokenIsServed) {
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/studio");
    QString password;
    QNetworkAccessManager session;
    {
        // The inner block ends the first services before a second set opens the same folder, so
        // the password found afterwards is the stored one.
        Services services(QStringLiteral("com.example.localsecret"), folder);
        ASSERT_TRUE(services.isReady()) << services.error().toStdString();
        password = services.userPassword();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(password).hasMatch());
        // The file holds exactly the 64 hex digits, with no line end after them.
        EXPECT_EQ(secretIn(folder), password.toLatin1());
        EXPECT_FALSE(QFile::permissions(folder) & kOthers);
        EXPECT_FALSE(QFile::permissions(folder + QStringLiteral("/secret")) & kOthers);

        const auto token = services.sessionToken();
        ASSERT_TRUE(token.has_value());
        const QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        const QUrl base = services.gateway().baseURL();
        EXPECT_EQ(get(session, base, QStringLiteral("api/me/credits"), *token, trust).first, 200);
        // The same token with its payload changed by one character is not one the service issued.
        QString forged = *token;
        // Three past the first dot is the payload's third character. An A becomes a B and anything
        // else becomes an A, so the text is sure to change while its length, header and last part
        // stay as they were.
        const qsizetype payload = forged.indexOf(QLatin1Char('.')) + 3;
        forged[payload] = forged[payload] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        EXPECT_EQ(get(session, base, QStringLiteral("api/me/credits"), forged, trust).first, 401);
    }
    Services again(QStringLiteral("com.example.localsecret"), folder);
    ASSERT_TRUE(again.isReady());
    // The same folder gives the same password, so a restart does not lock its owner out.
    EXPECT_EQ(again.userPassword(), password);
}

// korvandel-local --services-only, as a script runs it, in a home of its own.
class ServicesOnly {
public:
    // The extra options go before the fixed one. The program starts as soon as the object is made,
    // and lines() and terminate() then follow it.
    ServicesOnly(const QString& home, const QStringList& options)
        : process_(QStringLiteral(KORVANDEL_LOCAL_PATH),
                   options + QStringList{QStringLiteral("--services-only")}, environmentIn(home)) {}

    // The three lines, by their first word.
    QMap<QString, QString> lines() {
        QMap<QString, QString> found;
        // Also stops when the program has ended, so an early exit does not use up the whole
        // minute. In that case the map is short, and the caller's check of the names reports it;
        // the check here fails only on a timeout.
        const bool printed = QTest::qWaitFor(
            [&] {
                for (const QString& line : process_.readLines()) {
                    const QString trimmed = line.trimmed();
                    // The first word is the key and all the rest the value, so "ca /my
                    // home/ca.pem" keeps its path whole, space included. The map lives across
                    // polls, so the lines may arrive in separate reads.
                    found.insert(trimmed.section(QLatin1Char(' '), 0, 0),
                                 trimmed.section(QLatin1Char(' '), 1));
                }
                return found.size() >= 3 || !process_.isRunning();
            },
            60'000);
        EXPECT_TRUE(printed);
        return found;
    }
    // Sends SIGTERM; the exit code, or -1 when it did not end normally.
    int terminate() {
        process_.terminate();
        const bool ended = QTest::qWaitFor([&] { return !process_.isRunning(); }, 10'000);
        // A program still running after ten seconds gives -1 as well, so the caller can simply
        // compare with 0.
        return ended ? process_.exitCode().value_or(-1) : -1;
    }

private:
    // Static because it is called while process_ is being initialised, before the object is
    // complete.
    static QStringList environmentIn(const QString& home) {
        // Starts from the environment of the test run and replaces only the home and the data and
        // configuration folders, so the program does not touch those of the user who runs the
        // tests.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        return environment.toStringList();
    }

    test::SpawnedProcess process_;
};

// Runs the launcher three times in one home and compares the secret and the certificate of each
// run with those of the run before. Each run has to end before the next begins, as they share the
// folder.
TEST(LocalLauncher, ServicesOnlyPrintsTheGatewayATokenAndTheCertificateAndEndsOnSigterm) {
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/data/com.korvandel.studio.local");
    QByteArray secret;
    QList<QSslCertificate> certificate;
    const struct Run {
        const char* name;
        QStringList options;
        bool afresh;
    } runs[] = {{"first", {}, true}, {"again", {}, false}, {"--reset", {QStringLiteral("--reset")}, true}};
    // The first run counts as afresh because the remembered secret and certificate are still
    // empty, so whatever it makes differs from them.
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        ServicesOnly launcher(home.path(), run.options);
        const QMap<QString, QString> lines = launcher.lines();
        // The map sorts its keys, so this holds in whatever order the lines were printed. It also
        // stops here when one is missing, before the values are used.
        ASSERT_EQ(lines.keys(), (QStringList{"ca", "gateway", "token"}));

        // A client that trusts only the printed certificate reaches the gateway with the printed token.
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        // Replaces the system's authorities instead of adding to them, so a connection that
        // succeeds was vouched for by the printed certificate.
        trust.setCaCertificates(QSslCertificate::fromPath(lines[QStringLiteral("ca")]));
        QNetworkAccessManager session;
        const auto [status, body] =
            get(session, QUrl(lines[QStringLiteral("gateway")]), QStringLiteral("api/me/credits"),
                lines[QStringLiteral("token")], trust);
        EXPECT_EQ(status, 200);
        // The fallback of -1 tells a missing balance from an empty one. No run makes a clip, so
        // the balance stays at its initial value throughout.
        EXPECT_EQ(QJsonDocument::fromJson(body).object().value(QStringLiteral("creditBalance")).toInteger(-1),
                  Library::kInitialCredits);
        // Every copy of the program carries the tests' authority and key: a client that trusts only those
        // does not take the stand-in for itself, so nobody who read the program can pose as it either.
        QSslConfiguration builtIn = QSslConfiguration::defaultConfiguration();
        builtIn.setCaCertificates(
            QSslCertificate::fromData(gateway::fake::kCertificateAuthorityPem, QSsl::Pem));
        // A session of its own: the other one may still hold an open connection made under the
        // printed certificate, and reusing that would skip the handshake this check is about.
        QNetworkAccessManager doubting;
        EXPECT_EQ(get(doubting, QUrl(lines[QStringLiteral("gateway")]), QStringLiteral("api/me/credits"),
                      lines[QStringLiteral("token")], builtIn)
                      .first,
                  0);
        // Ended by the signal with a normal exit code, and gone before its files are read and the
        // next run starts.
        EXPECT_EQ(launcher.terminate(), 0);

        // A run keeps the password and the certificate scripts were told to trust; --reset starts afresh.
        EXPECT_FALSE(QFile::permissions(folder) & kOthers);
        EXPECT_FALSE(QFile::permissions(folder + QStringLiteral("/server-key.pem")) & kOthers);
        EXPECT_EQ(secretIn(folder).size(), 64);
        // Works in both directions: the secret must differ from the last run's when the run starts
        // afresh and equal it when it does not. The certificate is held to the same rule.
        EXPECT_EQ(secretIn(folder) != secret, run.afresh);
        EXPECT_EQ(QSslCertificate::fromPath(lines[QStringLiteral("ca")]) != certificate, run.afresh);
        // Remembered for the next run's comparison, so the reset run is measured against the
        // second and not the first.
        secret = secretIn(folder);
        certificate = QSslCertificate::fromPath(lines[QStringLiteral("ca")]);
    }
}

}  // namespace
}  // namespace velmo::local_studio
