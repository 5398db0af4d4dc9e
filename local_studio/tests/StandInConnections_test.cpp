// The stand-ins' servers as other processes on this computer meet them: connections that never start their
// handshake, past the cap and then closed, and another user's clients reconnecting in a loop; through all of
// it both stand-ins go on accepting, and the owner's requests are answered.

#include "local_studio/launcher/Services.h"

#include "local_studio/server/PeerUser.h"

#include "RawRequests.h"
#include "support/TemporaryDirectoryScope.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

namespace velmo::local_studio {
namespace {

using test::peakKilobytes;
using test::statusFor;

const QByteArray kCapabilities = "GET /api/capabilities HTTP/1.1\r\n\r\n";
const QByteArray kNewClient = "GET /v1/client?_is_native=1 HTTP/1.1\r\n\r\n";

// The user no process of these tests runs as.
constexpr uid_t kStranger = 65534;

quint16 authPort(Services& services) {
    const QByteArray host =
        QByteArray::fromBase64(services.authService()->publishableKey().mid(8).toLatin1());
    return static_cast<quint16>(host.mid(host.indexOf(':') + 1).chopped(1).toUInt());
}

// Asks again while the server closes at once (a place is being given back), up to `seconds`.
int statusWithin(quint16 port, const QByteArray& request, int seconds) {
    QDeadlineTimer deadline(seconds * 1000);
    int status = 0;
    while (status == 0 && !deadline.hasExpired()) {
        status = statusFor(port, request);
    }
    return status;
}

// A loopback TCP connection made with the calling thread's user.
int connectRaw(quint16 port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (descriptor >= 0 &&
        ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

class StandInConnectionsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        services_ = std::make_unique<Services>(QStringLiteral("com.example.connections"),
                                               home_.path() + QStringLiteral("/studio"));
        ASSERT_TRUE(services_->isReady()) << services_->error().toStdString();
    }
    struct Server {
        const char* name;
        quint16 port;
        qsizetype cap;
        QByteArray ordinary;
    };
    QList<Server> servers() {
        return {{"gateway", static_cast<quint16>(services_->gateway().baseURL().port()),
                 Gateway::kConnectionLimits.maxConnections, kCapabilities},
                {"authentication", authPort(*services_), 16, kNewClient}};
    }

    test::TemporaryDirectoryScope temporary_;
    QTemporaryDir home_;
    std::unique_ptr<Services> services_;
};

TEST_F(StandInConnectionsTest, ConnectionsPastTheCapHeldWithoutAHandshakeThenClosedLeaveServingAsBefore) {
    const long before = peakKilobytes();
    for (const Server& server : servers()) {
        SCOPED_TRACE(server.name);
        ASSERT_EQ(statusFor(server.port, server.ordinary), 200);
        // Its connection gives its place back once the server has had its close.
        QTest::qWait(100);
        QList<std::shared_ptr<QTcpSocket>> held;
        for (qsizetype index = 0; index < server.cap + 2; ++index) {
            auto socket = std::make_shared<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), server.port);
            ASSERT_TRUE(socket->waitForConnected(5'000));
            held.append(socket);
        }
        QTest::qWait(1'000);
        // The two past the cap were closed at once; the rest still wait in their handshake.
        const auto closed = std::count_if(held.begin(), held.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
        EXPECT_EQ(closed, 2);
        held.clear();
        // Their places come back as they close, long before the handshakes' own time-out would free them.
        EXPECT_EQ(statusWithin(server.port, server.ordinary, 3), 200);
    }
    const long after = peakKilobytes();
    std::cout << "VmHWM before " << before << " kB, after the held connections " << after << " kB\n";
    if (test::kPeaksMeasured) {
        EXPECT_LT(after - before, 32 * 1024);
    }
}

TEST(PeerUser, TheSocketTableNamesTheUserAtTheOtherEndOfALoopbackConnection) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const auto userOfNextPeer = [&listener](int descriptor) -> std::optional<uid_t> {
        EXPECT_GE(descriptor, 0);
        if (!listener.waitForNewConnection(5'000)) {
            return std::nullopt;
        }
        std::unique_ptr<QTcpSocket> accepted(listener.nextPendingConnection());
        const auto user = loopback::peerUser(accepted->peerAddress(), accepted->peerPort(),
                                             accepted->localAddress(), accepted->localPort());
        ::close(descriptor);
        return user;
    };
    EXPECT_EQ(userOfNextPeer(connectRaw(listener.serverPort())), ::geteuid());
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a connection of another user needs root to make";
    }
    // The raw call changes this thread's user only, as glibc's setresuid would not.
    int descriptor = -1;
    std::thread([&] {
        if (::syscall(SYS_setresuid, kStranger, kStranger, kStranger) == 0) {
            descriptor = connectRaw(listener.serverPort());
        }
    }).join();
    EXPECT_EQ(userOfNextPeer(descriptor), kStranger);
}

TEST_F(StandInConnectionsTest, AnotherUsersClientsReconnectingInALoopLeaveTheOwnersRequestsAnswered) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's connections need root to make";
    }
    const long before = peakKilobytes();
    for (const Server& server : servers()) {
        SCOPED_TRACE(server.name);
        std::atomic<bool> stop{false};
        std::atomic<int> made{0};
        // Whether the flood runs as the other user: unknown until its thread has tried.
        std::atomic<int> strange{-1};
        // Eighty clients at once, each connecting, waiting a moment and closing, over and over.
        std::thread flood([&, port = server.port] {
            strange = ::syscall(SYS_setresuid, kStranger, kStranger, kStranger) == 0 ? 1 : 0;
            for (int round = 0; strange == 1 && !stop && round < 400; ++round) {
                QList<int> open;
                for (int client = 0; client < 80; ++client) {
                    if (const int descriptor = connectRaw(port); descriptor >= 0) {
                        open.append(descriptor);
                    }
                }
                made += int(open.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                for (const int descriptor : open) {
                    ::close(descriptor);
                }
            }
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return made > 1'000 || strange == 0; }, 20'000));
        for (int request = 0; request < 20; ++request) {
            EXPECT_EQ(statusFor(server.port, server.ordinary), 200) << request;
        }
        stop = true;
        flood.join();
        EXPECT_EQ(strange, 1);
        std::cout << server.name << ": " << made << " connections of another user meanwhile\n";
        EXPECT_EQ(statusFor(server.port, server.ordinary), 200);
    }
    const long after = peakKilobytes();
    std::cout << "VmHWM before " << before << " kB, after the floods " << after << " kB\n";
    if (test::kPeaksMeasured) {
        EXPECT_LT(after - before, 32 * 1024);
    }
}

}  // namespace
}  // namespace velmo::local_studio
