// A reply's body held to its limit however the bytes arrive: announced, counted as they come, or found only
// when the reply has finished, with and without the signals that tell of them.

#include "platform/BoundedBody.h"

#include <gtest/gtest.h>

#include <QNetworkReply>
#include <QNetworkRequest>

#include <optional>
#include <vector>

namespace velmo::platform {

namespace {

constexpr qint64 kLimit = 1000;

// A reply whose head and bytes the test hands over itself, with or without the signal that would tell of
// them: the network layer may well deliver a whole body at once and finish before anyone read a byte.
class ScriptedReply : public QNetworkReply {
public:
    ScriptedReply() { QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    void announce(qint64 length, bool tell) {
        setHeader(QNetworkRequest::ContentLengthHeader, length);
        if (tell) {
            emit metaDataChanged();
        }
    }
    void arrive(const QByteArray& bytes, bool tell) {
        if (aborted) {
            return;
        }
        pending_ += bytes;
        if (tell) {
            emit readyRead();
        }
    }
    void end() {
        if (!isFinished()) {
            setFinished(true);
            emit finished();
        }
    }

    void abort() override {
        aborted = true;
        pending_.clear();
        setError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
        end();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return pending_.size() + QNetworkReply::bytesAvailable(); }

    bool aborted = false;
    // Every byte anyone took out of the reply.
    qint64 taken = 0;

protected:
    qint64 readData(char* data, qint64 most) override {
        const qint64 count = std::min<qint64>(most, pending_.size());
        std::copy_n(pending_.constData(), count, data);
        pending_.remove(0, count);
        taken += count;
        return count;
    }

private:
    QByteArray pending_;
};

TEST(BoundedBody, ABodyLargerThanTheLimitIsRefusedHoweverItsBytesArrive) {
    struct Arrival {
        qint64 bytes;
        bool told;
    };
    struct Case {
        const char* what;
        std::optional<qint64> announced;
        bool announcementTold;
        std::vector<Arrival> arrivals;
        // Refused while the reply still ran, so the rest of it was never waited for.
        bool refusedEarly;
        // The body handed out once finished, of this size; none when refused.
        std::optional<qint64> body;
    };
    const Case cases[] = {
        {"exactly the limit in many small reads", kLimit, true, std::vector<Arrival>(10, {100, true}), false,
         kLimit},
        {"exactly the limit in one read nobody was told of",
         std::nullopt,
         false,
         {{kLimit, false}},
         false,
         kLimit},
        {"an announced length past the limit", kLimit + 1, true, {}, true, std::nullopt},
        {"past the limit in many small reads", std::nullopt, false, std::vector<Arrival>(11, {100, true}),
         true, std::nullopt},
        {"three times the limit in one read nobody was told of",
         std::nullopt,
         false,
         {{3 * kLimit, false}},
         false,
         std::nullopt},
        {"the last bytes past the limit, nobody told of them",
         std::nullopt,
         false,
         {{900, true}, {200, false}},
         false,
         std::nullopt},
        {"a length announced with no signal, past the limit",
         3 * kLimit,
         false,
         {{3 * kLimit, false}},
         false,
         std::nullopt},
        {"a short announced length and a longer body",
         500,
         true,
         {{600, true}, {600, true}},
         true,
         std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        ScriptedReply reply;
        const auto body = BoundedBody::gather(&reply, kLimit);
        if (item.announced) {
            reply.announce(*item.announced, item.announcementTold);
        }
        for (const Arrival& arrival : item.arrivals) {
            reply.arrive(QByteArray(arrival.bytes, 'x'), arrival.told);
        }
        EXPECT_EQ(body->exceeded(), item.refusedEarly);
        EXPECT_EQ(reply.aborted, item.refusedEarly);
        reply.end();

        const std::optional<QByteArray> whole = body->finish(reply);
        ASSERT_EQ(whole.has_value(), item.body.has_value());
        if (whole) {
            EXPECT_EQ(whole->size(), *item.body);
        }
        EXPECT_EQ(body->exceeded(), !item.body.has_value());
        // One byte past the limit tells enough; nothing beyond it is ever read.
        EXPECT_LE(reply.taken, kLimit + 1);
    }
}

}  // namespace

}  // namespace velmo::platform
