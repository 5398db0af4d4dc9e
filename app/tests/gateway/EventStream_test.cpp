/*
 * Checks the two stages that turn an event stream into the outcome of a generation.
 * EventStreamLineSplitter takes raw reads of any size and yields lines without their line ends;
 * EventStreamReader takes such lines one at a time and yields progress, a completed generation or
 * an error. The stages are tested apart: the splitting tests cut one stream in several ways and
 * expect one list of lines, while the reading tests start from ready-made lines. Both objects
 * carry state from call to call, an unfinished line in the first and the current event name in the
 * second, so each run needs a fresh object.
 */
#include "gateway/EventStream.h"

#include <gtest/gtest.h>

#include <random>

namespace velmo::gateway {

namespace {

// Splits `stream` with the given cut positions and collects every line, the unterminated last one included.
QList<QByteArray> splitAt(const QByteArray& stream, const QList<qsizetype>& cuts) {
    EventStreamLineSplitter splitter;
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (const qsizetype cut : cuts) {
        // Cuts are absolute offsets, so they must ascend and stay inside the stream: cuts 2 and 5
        // feed bytes 0-1, then 2-4. EXPECT is used because ASSERT cannot return from a function
        // that has a result.
        EXPECT_TRUE(splitter.feed(QByteArrayView(stream).sliced(start, cut - start), lines));
        start = cut;
    }
    // Feeds what follows the last cut. Without cuts this is the whole stream, and for an empty
    // stream it is an empty view, which must be accepted and add no line.
    EXPECT_TRUE(splitter.feed(QByteArrayView(stream).sliced(start), lines));
    // Only a line that still lacks its line end comes out here; after a final line end there must
    // be nothing left, or the lists would gain an extra empty entry.
    if (auto last = splitter.finish()) {
        lines.append(*last);
    }
    return lines;
}

QList<QByteArray> splitWhole(const QByteArray& stream) {
    return splitAt(stream, {});
}

QList<QByteArray> splitByteByByte(const QByteArray& stream) {
    QList<qsizetype> cuts;
    // Stops before the size because splitAt feeds the remainder itself: three bytes give cuts 1
    // and 2. Streams of one byte or none give no cuts.
    for (qsizetype index = 1; index < stream.size(); ++index) {
        cuts.append(index);
    }
    return splitAt(stream, cuts);
}

QList<QByteArray> splitUnevenly(const QByteArray& stream, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so a failing seed gives the same
    // cuts on every platform.
    std::mt19937 random(seed);
    QList<qsizetype> cuts;
    qsizetype position = 0;
    for (;;) {
        // Steps are 1 to 7 bytes long. The 1 keeps every read non-empty and guarantees that the
        // loop reaches the end.
        position += 1 + static_cast<qsizetype>(random() % 7);
        if (position >= stream.size()) {
            break;
        }
        cuts.append(position);
    }
    return splitAt(stream, cuts);
}

struct LineCase {
    const char* name;
    QByteArray stream;
    QList<QByteArray> lines;
};

class LineSplitting : public testing::TestWithParam<LineCase> {};

TEST_P(LineSplitting, GivesTheSameLinesWholeByteByByteAndInUnevenReads) {
    const LineCase& c = GetParam();
    EXPECT_EQ(splitWhole(c.stream), c.lines) << c.name;
    EXPECT_EQ(splitByteByByte(c.stream), c.lines) << c.name;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        EXPECT_EQ(splitUnevenly(c.stream, seed), c.lines) << c.name << " seed " << seed;
    }
}

// A CR LF pair is one line end however the reads fall, but CR CR LF and LF CR are two. In
// "\r\n\n\r" the ends are CR LF, LF and CR, hence three empty lines. A line end that closes the
// stream starts no further line.
const LineCase kLineCases[] = {
    {"LF", "event: queued\ndata: {}\n\n", {"event: queued", "data: {}", ""}},
    {"CRLF", "event: queued\r\ndata: {}\r\n\r\n", {"event: queued", "data: {}", ""}},
    {"CR", "event: queued\rdata: {}\r\r", {"event: queued", "data: {}", ""}},
    {"mixed", "a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
    {"CR CR LF is two line ends", "a\r\r\nb\n", {"a", "", "b"}},
    {"LF CR is two line ends", "a\n\rb\n", {"a", "", "b"}},
    {"last line without a line end",
     "event: done\ndata: {\"audioUrl\":\"x\"}",
     {"event: done", "data: {\"audioUrl\":\"x\"}"}},
    {"empty stream", "", {}},
    {"only line ends", "\r\n\n\r", {"", "", ""}},
    {"utf-8 kept as bytes",
     "data: {\"finalPrompt\":\"caf\xc3\xa9\"}\n",
     {"data: {\"finalPrompt\":\"caf\xc3\xa9\"}"}},
};

INSTANTIATE_TEST_SUITE_P(Table, LineSplitting, testing::ValuesIn(kLineCases));

TEST(LineSplitting, ACarriageReturnEndingOneReadPairsWithALineFeedStartingTheNext) {
    EventStreamLineSplitter splitter;
    QList<QByteArray> lines;
    ASSERT_TRUE(splitter.feed("event: running\r", lines));
    // The line is reported as soon as the CR arrives, without waiting to see whether an LF
    // follows. A stream that pauses after a CR would otherwise hold its last event back.
    EXPECT_EQ(lines, QList<QByteArray>{"event: running"});
    ASSERT_TRUE(splitter.feed("\ndata: {}\r", lines));
    // This LF belongs to the CR that ended the previous read, so it must add no empty line.
    ASSERT_TRUE(splitter.feed("\n", lines));
    EXPECT_EQ(lines, (QList<QByteArray>{"event: running", "data: {}"}));
    EXPECT_FALSE(splitter.finish().has_value());
}

TEST(LineSplitting, RefusesALineThatNeverEnds) {
    EventStreamLineSplitter splitter;
    QList<QByteArray> lines;
    // Up to five blocks of 1 MiB without a line end are fed, so the test only demands that the
    // splitter gives up within 5 MiB, not at an exact size.
    const QByteArray block(1024 * 1024, 'x');
    bool accepted = true;
    for (int index = 0; index < 5 && accepted; ++index) {
        accepted = splitter.feed(block, lines);
    }
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(lines.isEmpty());
    // The refusal lasts: even the line end that would have completed the line is turned down.
    EXPECT_FALSE(splitter.feed("\n", lines));
}

// Runs lines through a reader and records what it reported.
struct ReadResult {
    QList<GenerationProgress> progress;
    // At most one of completed and error is set, because readLines stops at the first of them.
    // Both stay empty when the lines run out first.
    std::optional<CompletedGeneration> completed;
    std::optional<GenerationError> error;
};

ReadResult readLines(const QList<QByteArray>& lines) {
    ReadResult result;
    EventStreamReader reader;
    const ProgressCallback progress = [&result](const GenerationProgress& value) {
        result.progress.append(value);
    };
    for (const QByteArray& line : lines) {
        // The outcome has three forms: an error, a value holding nothing, which means read on, and
        // a value holding the completed generation. Hence the two dereferences below, one for each
        // layer.
        auto outcome = reader.readLine(line, progress);
        if (!outcome) {
            result.error = outcome.error();
            break;
        }
        if (outcome->has_value()) {
            result.completed = **outcome;
            break;
        }
    }
    return result;
}

// Completion comes with the data line itself, with no blank line after it. The error event that
// follows is never read, since readLines has stopped by then.
TEST(EventReading, ReportsQueuePositionThenRunningThenCompletes) {
    const ReadResult result = readLines({
        "event: queued",
        "data: {\"position\":3}",
        "",
        "event: running",
        "data: {}",
        "",
        "event: done",
        "data: {\"audioUrl\":\"/files/a.wav\",\"assetId\":\"asset-1\",\"finalPrompt\":\"warm pad\","
        "\"promptRewritten\":true}",
        "event: error",
        "data: {\"code\":\"rate_limited\"}",
    });
    EXPECT_EQ(result.progress,
              (QList<GenerationProgress>{GenerationProgress::queued(3), GenerationProgress::running()}));
    ASSERT_TRUE(result.completed.has_value());
    EXPECT_EQ(*result.completed,
              (CompletedGeneration{"/files/a.wav", QString("asset-1"), QString("warm pad"), true}));
    EXPECT_FALSE(result.error.has_value());
}

// A data line is what triggers an event and uses up its name; a blank line neither triggers nor
// clears anything, unlike in the EventSource standard. A skipped line such as "data:{}" leaves the
// name in place, so the next "data: {}" still reports running.
TEST(EventReading, FollowsTheGrammarOfEventAndDataLines) {
    const struct {
        const char* name;
        QList<QByteArray> lines;
        QList<GenerationProgress> progress;
    } cases[] = {
        {"data without an event line is ignored", {"data: {\"position\":1}"}, {}},
        {"blank line between event and data keeps the name",
         {"event: position", "", "data: {\"position\":2}"},
         {GenerationProgress::queued(2)}},
        {"comment between event and data keeps the name",
         {"event: running", ": keep-alive", "data: {}"},
         {GenerationProgress::running()}},
        {"second data line of an event is read without a name",
         {"event: queued", "data: {\"position\":5}", "data: {\"position\":6}"},
         {GenerationProgress::queued(5)}},
        {"event without the blank is skipped", {"event:running", "data: {}"}, {}},
        {"data without the blank is skipped",
         {"event: running", "data:{}", "data: {}"},
         {GenerationProgress::running()}},
        {"other fields are skipped",
         {"event: queued", "id: 7", "retry: 1000", "data: {\"position\":4}"},
         {GenerationProgress::queued(4)}},
        {"unknown event names are ignored",
         {"event: heartbeat", "data: {}", "event: running", "data: {}"},
         {GenerationProgress::running()}},
        {"event names compare exactly", {"event: Running", "data: {}", "event: running ", "data: {}"}, {}},
        {"empty position object reports 0", {"event: position", "data: {}"}, {GenerationProgress::queued(0)}},
        {"fractional position drops the fraction",
         {"event: queued", "data: {\"position\":2.7}"},
         {GenerationProgress::queued(2)}},
        {"position as text reports 0",
         {"event: queued", "data: {\"position\":\"3\"}"},
         {GenerationProgress::queued(0)}},
        {"malformed data reports 0", {"event: queued", "data: {position:3"}, {GenerationProgress::queued(0)}},
        {"a later event line replaces the name",
         {"event: queued", "event: running", "data: {}"},
         {GenerationProgress::running()}},
    };
    for (const auto& c : cases) {
        const ReadResult result = readLines(c.lines);
        EXPECT_EQ(result.progress, c.progress) << c.name;
        EXPECT_FALSE(result.completed.has_value()) << c.name;
        EXPECT_FALSE(result.error.has_value()) << c.name;
    }
}

// Only a missing, empty or wrongly typed audioUrl fails the event. Other members of the wrong type
// count as absent. An empty assetId also becomes absent, whereas an empty finalPrompt stays an
// empty string and a false promptRewritten stays distinct from none.
TEST(EventReading, DoneNeedsAnAudioUrlAndTakesOnlyWellTypedMembers) {
    const struct {
        const char* data;
        std::optional<CompletedGeneration> completed;
        std::optional<GenerationError> error;
    } cases[] = {
        {"{\"audioUrl\":\"https://cdn/a.mp3\"}", CompletedGeneration{"https://cdn/a.mp3", {}, {}, {}}, {}},
        {"{\"audioUrl\":\"a.wav\",\"assetId\":\"\",\"finalPrompt\":\"\"}",
         CompletedGeneration{"a.wav", std::nullopt, QString(""), std::nullopt},
         {}},
        {"{\"audioUrl\":\"a.wav\",\"assetId\":7,\"finalPrompt\":null,\"promptRewritten\":\"yes\"}",
         CompletedGeneration{"a.wav", {}, {}, {}},
         {}},
        {"{\"audioUrl\":\"a.wav\",\"promptRewritten\":false}",
         CompletedGeneration{"a.wav", {}, {}, false},
         {}},
        {"{\"audioUrl\":\"\"}", {}, GenerationError::invalidResponse()},
        {"{\"audioUrl\":42}", {}, GenerationError::invalidResponse()},
        {"{}", {}, GenerationError::invalidResponse()},
        {"not json", {}, GenerationError::invalidResponse()},
    };
    for (const auto& c : cases) {
        const ReadResult result = readLines({"event: done", QByteArray("data: ") + c.data});
        EXPECT_EQ(result.completed, c.completed) << c.data;
        EXPECT_EQ(result.error, c.error) << c.data;
    }
}

// Unreadable data still ends in an error, with the default message and no retry. Members are
// judged one by one: in the last case the numeric code and retryable are ignored while the message
// "Odd" is kept.
TEST(EventReading, ErrorEventsFailWithTheMappedError) {
    const struct {
        const char* data;
        GenerationError error;
    } cases[] = {
        {"{\"code\":\"rate_limited\",\"message\":\"slow down\"}", GenerationError::rateLimited()},
        {"{}", GenerationError::upstream("Generation failed.", false)},
        {"garbage", GenerationError::upstream("Generation failed.", false)},
        {"{\"code\":\"model_crashed\",\"message\":\"Boom\",\"retryable\":true}",
         GenerationError::upstream("Boom", true)},
        {"{\"code\":\"insufficient_credits\",\"message\":\"No credits\"}",
         GenerationError::insufficientCredits("No credits")},
        {"{\"code\":\"copyright\",\"message\":\"Protected\"}", GenerationError::validation("Protected")},
        {"{\"code\":5,\"message\":\"Odd\",\"retryable\":1}", GenerationError::upstream("Odd", false)},
    };
    for (const auto& c : cases) {
        const ReadResult result = readLines({"event: error", QByteArray("data: ") + c.data});
        EXPECT_EQ(result.error, c.error) << c.data;
    }
}

// Stands for the case where the lines run out with neither a result nor an error, which the reader
// alone cannot notice.
TEST(EventReading, AStreamThatEndsEarlyIsARetryableUpstreamError) {
    EXPECT_EQ(streamEndedEarlyError(),
              GenerationError::upstream("The generation stream ended before it finished.", true));
}

}  // namespace

}  // namespace velmo::gateway
