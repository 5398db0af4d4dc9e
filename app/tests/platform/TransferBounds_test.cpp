// The shared network transfer against servers that would make it balloon: a head that never ends is cut at
// the head's own time however fast its bytes come, and a body near its limit costs about its own size.

#include "fakes/gateway/FakeGateway.h"
#include "local_studio/server/HttpsServer.h"
#include "platform/BoundedBody.h"
#include "platform/NetworkTransfer.h"
#include "support/PeakMemory.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

#include <iostream>
#include <memory>

namespace velmo::platform {
namespace {

using loopback::HttpRequestReader;

using test::kPeaksMeasured;
using test::peakKilobytes;

// Answers every request with a status line and then header lines, a kilobyte every millisecond, forever.
class EndlessHeadServer {
public:
    EndlessHeadServer()
        : server_(gateway::fake::trustedTestIdentity(), {}, {64 * 1024, [](const auto&) { return 0; }, {}},
                  [](QSslSocket* socket, const HttpRequestReader&) {
                      socket->write("HTTP/1.1 200 OK\r\n");
                      auto* more = new QTimer(socket);
                      QObject::connect(more, &QTimer::timeout, socket, [socket] {
                          if (socket->bytesToWrite() < 256 * 1024) {
                              socket->write("X-Filler: " + QByteArray(1024, 'a') + "\r\n");
                          }
                      });
                      more->start(1);
                  }) {}
    QUrl url() const { return server_.url(); }

private:
    loopback::HttpsServer server_;
};

TEST(TransferBounds, AHeadThatNeverEndsIsCutAtTheHeadsTimeWhileItsBytesKeepComing) {
    EndlessHeadServer endless;
    gateway::fake::Gateway ordinary;
    ordinary.route("GET", "/ok", gateway::fake::Response::raw(200, "text/plain", "fine"));
    QNetworkAccessManager session;
    const long before = peakKilobytes();
    QElapsedTimer clock;
    clock.start();
    NetworkTransfer transfer(session.get(QNetworkRequest(endless.url())),
                             {.head = std::chrono::milliseconds(1'500)}, CancelToken());
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfer.isFinished(); }, 20'000));
    const qint64 took = clock.elapsed();
    EXPECT_EQ(transfer.ending(), NetworkTransfer::Ending::timedOut);
    EXPECT_FALSE(transfer.hasHead());
    // At the head's time, long before the minute of inactivity.
    EXPECT_GE(took, 1'400);
    EXPECT_LT(took, 5'000);
    const long after = peakKilobytes();
    std::cout << "VmHWM before " << before << " kB, after an endless head " << after << " kB\n";
    if (kPeaksMeasured) {
        EXPECT_LT(after - before, 16 * 1024);
    }

    NetworkTransfer next(session.get(QNetworkRequest(ordinary.url("/ok"))), {}, CancelToken());
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.isFinished(); }, 10'000));
    EXPECT_EQ(next.ending(), NetworkTransfer::Ending::completed);
    EXPECT_EQ(next.reply()->readAll(), "fine");
}

TEST(TransferBounds, ABodyNearItsLimitCostsAboutItsOwnSize) {
    constexpr qint64 kMegabyte = 1024 * 1024;
    constexpr qint64 kPieces = 96;
    gateway::fake::Gateway server;
    gateway::fake::Response large;
    large.header("Content-Type", "audio/wav");
    // One megabyte shared by every piece, so the server holds little of its own.
    const QByteArray piece(kMegabyte, 'w');
    for (qint64 index = 0; index < kPieces; ++index) {
        large.pieces.append(piece);
    }
    large.pieceDelayMs = 2;
    server.route("GET", "/large", large);
    QNetworkAccessManager session;
    const long before = peakKilobytes();
    QNetworkReply* reply = session.get(QNetworkRequest(server.url("/large")));
    NetworkTransfer transfer(reply, {}, CancelToken());
    const auto body = BoundedBody::gather(reply, kPieces * kMegabyte);
    ASSERT_TRUE(QTest::qWaitFor([&] { return transfer.isFinished(); }, 60'000));
    const auto whole = body->finish(*reply);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), kPieces * kMegabyte);
    const long after = peakKilobytes();
    std::cout << "VmHWM before " << before << " kB, after a " << kPieces << " MB body " << after << " kB\n";
    // The body itself and a little: neither a doubling buffer nor a second copy in the reply.
    if (kPeaksMeasured) {
        EXPECT_LT(after - before, (kPieces + 24) * 1024);
    }
}

}  // namespace
}  // namespace velmo::platform
