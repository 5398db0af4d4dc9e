// Restoring a stored sign-in when the service gives no verdict on it, the service's own verdict that drops
// it, the answer header that clears the credential, the stored credential's checks, answers far larger than
// any the service sends, and token lifetimes no clock arithmetic can overflow on.

#include "AuthTestSupport.h"

#include "auth/CredentialStore.h"

#include <QDir>
#include <QFile>
#include <QSslServer>
#include <QSslSocket>

#include <functional>
#include <limits>

using namespace velmo::auth;
namespace fake = velmo::auth::fake;
namespace gateway = velmo::gateway::fake;
using fake::finish;

namespace {

// Restores stored sign-ins through ClerkFrontendClient and checks both what the client reports and
// what is left in the credential file. The RestoreTest fixture signs in once with a client that is
// then gone, so only the file carries the sign-in on; its tests mostly script the next answer to
// GET /v1/client and load a second client. The other tests need no such sign-in: they write the
// file directly, serve an oversized answer over TLS, or build tokens with extreme claims. Each
// puts a data directory scope in place before anything is stored.
const QString ada = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse");

// Built from the name in the options the clients are configured with, so it works on the same file
// as they do.
CredentialStore testStore() {
    return CredentialStore(fake::testAuthOptions().credentialServiceName);
}

// Members are built in the order they are declared, so the data directory is in place before the
// service starts and before the constructor's client stores its credential.
class RestoreTest : public ::testing::Test {
protected:
    RestoreTest() {
        service.addAccount(ada, password);
        // With client trust on, the password would only lead to a step that asks for a mailed
        // code, and the fixture would hold no finished sign-in.
        service.clientTrust = false;
        ClerkFrontendClient first;
        fake::configureAndLoad(first, service.publishableKey());
        auto signIn = first.signInWithPassword(ada, password);
        EXPECT_TRUE(finish(signIn).hasValue());
    }

    fake::DataDirectoryScope data;
    fake::AuthService service;
};

TEST_F(RestoreTest, ARestoreWithoutTheServicesVerdictKeepsTheSignInAndSaysWhyUntilARetryRestoresIt) {
    struct Case {
        const char* name;
        // Empty for the row without any service: nothing is scripted then, and the client gets a
        // key whose host cannot be reached.
        std::optional<gateway::Response> answer;
        AuthError::Kind kind;
        // Left empty where the text is not compared.
        QString words;
    };
    // The rows differ in who failed: nobody there, a service that stays silent, the service's own
    // error, and pages that something else sent. The HTML 401 belongs to the last kind, so the
    // status alone must not end the sign-in; a 401 in the service's own error format does, as a
    // later test shows.
    const Case cases[] = {
        {"unreachable", std::nullopt, AuthError::Kind::unreachable, {}},
        {"time-out", gateway::Response::hang(), AuthError::Kind::timedOut,
         QStringLiteral("The sign-in service did not answer in time.")},
        {"5xx",
         fake::AuthService::serviceError(500, QStringLiteral("internal_error"),
                                         QStringLiteral("Oops, an error.")),
         AuthError::Kind::unavailable, QStringLiteral("Oops, an error.")},
        {"429", fake::AuthService::htmlPage(429), AuthError::Kind::rateLimited,
         QStringLiteral("The sign-in service asks to wait a moment before trying again.")},
        {"HTML 403 from a proxy", fake::AuthService::htmlPage(403), AuthError::Kind::invalidResponse,
         QStringLiteral("Something other than the sign-in service answered (HTTP 403).")},
        {"HTML 401 from a proxy", fake::AuthService::htmlPage(401), AuthError::Kind::invalidResponse,
         QStringLiteral("Something other than the sign-in service answered (HTTP 401).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each row, since the successful retry that ended the row before may have
        // left another credential.
        const auto stored = testStore().read();
        ASSERT_TRUE(stored.has_value());
        if (c.answer) {
            // The first load uses this answer up, so the retry further down meets the service's
            // normal one.
            service.answerNext("GET", "/v1/client", *c.answer);
        }
        // The short limit of 300 ms lets the row whose answer hangs end quickly.
        ClerkFrontendClient client(&std::chrono::steady_clock::now, std::chrono::milliseconds(300));
        fake::configureAndLoad(client,
                               c.answer ? service.publishableKey() : fake::unreachablePublishableKey());
        EXPECT_FALSE(client.user());
        ASSERT_TRUE(client.restoreError().has_value());
        EXPECT_EQ(client.restoreError()->kind(), c.kind);
        if (!c.words.isEmpty()) {
            EXPECT_EQ(client.restoreError()->localizedDescription(), c.words);
        }
        // Nothing has judged the credential yet, so the file must hold the same bytes as before:
        // deleted or replaced, it would leave the retry nothing to restore.
        EXPECT_EQ(testStore().read(), stored);

        // Once the service answers, the same stored sign-in is restored.
        client.configure(service.publishableKey(), fake::testAuthOptions());
        // Configuring only starts the load; the wait runs the event loop, which the answer needs
        // to arrive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLoaded(); }, 10'000));
        ASSERT_TRUE(client.user());
        EXPECT_EQ(client.user()->primaryEmailAddress, ada);
        EXPECT_FALSE(client.restoreError());
    }
}

TEST_F(RestoreTest, NoClientForTheCredentialEndsTheSignInAndANewSignInReplacesTheCredentialItKept) {
    const auto stored = testStore().read();
    ASSERT_TRUE(stored.has_value());
    // The service answers, but with no client for this credential. That ends the sign-in and
    // leaves the file alone, while the verdict in the next test also deletes the file.
    service.answerNext("GET", "/v1/client", fake::AuthService::nullResponse());
    ClerkFrontendClient client;
    fake::configureAndLoad(client, service.publishableKey());
    EXPECT_FALSE(client.user());
    // There is no restore error because the service did answer: a retry would have nothing to wait
    // for.
    EXPECT_FALSE(client.restoreError());
    EXPECT_TRUE(client.sessionEnded());
    EXPECT_EQ(testStore().read(), stored);
    // Requests no longer carry the credential the service does not know, and what they bring back is only
    // stored once a sign-in completes.
    auto environment = client.environment();
    ASSERT_TRUE(finish(environment).hasValue());
    auto wrong = client.signInWithPassword(ada, QStringLiteral("wrong"));
    ASSERT_FALSE(finish(wrong).hasValue());
    EXPECT_FALSE(service.requests().last().hasHeader("authorization"));
    EXPECT_EQ(testStore().read(), stored);
    auto signIn = client.signInWithPassword(ada, password);
    ASSERT_TRUE(finish(signIn).hasValue());
    EXPECT_FALSE(client.sessionEnded());
    const auto replaced = testStore().read();
    ASSERT_TRUE(replaced.has_value());
    EXPECT_NE(replaced, stored);
    // A changed value alone proves little: the new one must also be accepted by the service, or
    // the next start could not restore the sign-in.
    EXPECT_TRUE(service.validCredentials().contains(QString::fromLatin1(*replaced)));
}

TEST_F(RestoreTest, OnlyTheServicesOwnVerdictThatTheClientIsInvalidDropsTheStoredSignIn) {
    service.answerNext("GET", "/v1/client",
                       fake::AuthService::serviceError(401, QStringLiteral("authentication_invalid"),
                                                       QStringLiteral("Unknown client.")));
    ClerkFrontendClient client;
    fake::configureAndLoad(client, service.publishableKey());
    EXPECT_FALSE(client.user());
    EXPECT_FALSE(client.restoreError());
    EXPECT_TRUE(client.sessionEnded());
    EXPECT_FALSE(testStore().read());
    // Checked apart from read(), which also gives nothing for a file that exists but fails the
    // store's checks.
    EXPECT_FALSE(QFile::exists(testStore().filePath()));
}

TEST_F(RestoreTest, ACredentialThatCannotBeWrittenOrDeletedIsReported) {
    // A folder in the credential file's place: it can be neither replaced nor unlinked.
    QFile::remove(testStore().filePath());
    // mkdir fails while a file has that name, so the stored credential goes first, and the client
    // below starts with nothing to restore.
    ASSERT_TRUE(QDir().mkdir(testStore().filePath()));
    ClerkFrontendClient client;
    fake::configureAndLoad(client, service.publishableKey());
    auto signIn = client.signInWithPassword(ada, password);
    ASSERT_TRUE(finish(signIn).hasValue());
    // A failed write does not fail the sign-in, which works for this run; only the credential
    // problem tells that the next start will not find it.
    ASSERT_TRUE(client.credentialProblem().has_value());
    EXPECT_EQ(
        *client.credentialProblem(),
        QStringLiteral("Korvandel could not save your sign-in on this computer, so you will have to sign in "
                       "again next time."));
    // The service's verdict that the client is invalid cannot delete it either, and says so.
    service.answerNext("GET", "/v1/client",
                       fake::AuthService::serviceError(401, QStringLiteral("authentication_invalid"),
                                                       QStringLiteral("Unknown client.")));
    // Loads again with the same settings, and its request for the client picks up the verdict
    // scripted above.
    client.reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLoaded(); }, 10'000));
    ASSERT_TRUE(client.credentialProblem().has_value());
    EXPECT_EQ(
        *client.credentialProblem(),
        QStringLiteral("Korvandel could not delete the stored sign-in from this computer. It is no longer "
                       "valid."));
    // Once the file can be written again, the next sign-in stores it and the problem is gone.
    ASSERT_TRUE(QDir().rmdir(testStore().filePath()));
    auto again = client.signInWithPassword(ada, password);
    ASSERT_TRUE(finish(again).hasValue());
    EXPECT_FALSE(client.credentialProblem());
    EXPECT_TRUE(testStore().read().has_value());
}

TEST_F(RestoreTest, AnAuthorizationHeaderThatClearsTheCredentialIsNeverStoredAsOne) {
    // (An empty header value never reaches the client: Qt's HTTP parser drops such a header.)
    for (const QByteArray& cleared : {QByteArrayLiteral("Bearer"), QByteArrayLiteral("bearer  ")}) {
        SCOPED_TRACE(cleared.toStdString());
        gateway::Response answer =
            gateway::Response::json(200, QJsonObject{{QStringLiteral("response"), QJsonObject{}},
                                                     {QStringLiteral("client"), QJsonValue()}});
        // A scheme with nothing behind it, in either case and with blanks after it, says that
        // there is no credential any more. The stored one has to go, and no empty text may take
        // its place.
        answer.header("Authorization", cleared);
        service.answerNext("GET", "/v1/client", answer);
        ClerkFrontendClient client;
        fake::configureAndLoad(client, service.publishableKey());
        EXPECT_FALSE(client.user());
        EXPECT_FALSE(testStore().read());
        // The next request goes without the forgotten credential and starts a new client.
        client.reload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLoaded(); }, 10'000));
        EXPECT_FALSE(service.requests().last().hasHeader("authorization"));
        // Stored at once, although nobody is signed in yet: unlike after the null answer above, no
        // older credential is being kept in the file.
        EXPECT_TRUE(testStore().read().has_value());
        // Besides checking the sign-in, this leaves a credential on disk for the next round of the
        // loop to see cleared.
        auto signIn = client.signInWithPassword(ada, password);
        ASSERT_TRUE(finish(signIn).hasValue());
    }
}

TEST(CredentialStoreChecks, AStoredCredentialIsReadOnlyFromASmallRegularFileWithoutControlCharacters) {
    fake::DataDirectoryScope data;
    const CredentialStore store = testStore();
    // Writing through the store first makes sure that the folder exists, as QFile does not create
    // missing folders.
    ASSERT_TRUE(store.write("client_1.v1"));
    const QString path = store.filePath();
    // Puts bytes on disk past the checks in write(), to see what read() makes of them. A failed
    // ASSERT_TRUE leaves only this lambda: the test is marked as failed, but the loop goes on.
    const auto writeRaw = [&](const QByteArray& content) {
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    struct Case {
        const char* name;
        QByteArray content;
        std::optional<QByteArray> read;
    };
    // A line break at the end belongs to the file and is dropped on reading. One inside the text
    // is refused, since in a request header it would start a header line of its own. The last two
    // rows fix the size limit as inclusive: largestCredential bytes pass, one more does not.
    const Case cases[] = {
        {"a credential and a line break", "client_1.v2\n", QByteArray("client_1.v2")},
        {"a control character inside", "client_1\r\nX-Injected: 1", std::nullopt},
        {"a delete character", "client_1\x7f", std::nullopt},
        {"empty", "", std::nullopt},
        {"one byte over the limit", QByteArray(CredentialStore::largestCredential + 1, 'a'), std::nullopt},
        {"exactly the limit", QByteArray(CredentialStore::largestCredential, 'a'),
         QByteArray(CredentialStore::largestCredential, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(c.content);
        EXPECT_EQ(store.read(), c.read);
        // Writing takes the same checks as reading.
        EXPECT_EQ(store.write(c.content.trimmed()), c.read.has_value());
    }

    // A link in the credential's place is never followed, neither to read nor to write.
    const QString target = data.path() + QStringLiteral("/elsewhere");
    QFile elsewhere(target);
    ASSERT_TRUE(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.write("client_9.v9");
    elsewhere.close();
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_FALSE(store.read());
    // Succeeds by putting a regular file where the link was: afterwards the store reads
    // client_2.v1, while the link's target still holds client_9.v9.
    ASSERT_TRUE(store.write("client_2.v1"));
    EXPECT_EQ(store.read(), QByteArray("client_2.v1"));
    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("client_9.v9"));
}

TEST(CredentialStoreChecks, ADeleteThatFailsIsReportedAndAResetSaysSo) {
    fake::DataDirectoryScope data;
    fake::AuthService service;
    const CredentialStore store = testStore();
    ASSERT_TRUE(store.write("client_1.v1"));
    EXPECT_TRUE(store.remove());
    // Already gone counts as removed.
    EXPECT_TRUE(store.remove());

    ASSERT_TRUE(store.write("client_1.v1"));
    // A folder in the credential's place cannot be unlinked.
    QFile::remove(store.filePath());
    ASSERT_TRUE(QDir().mkdir(store.filePath()));
    EXPECT_FALSE(store.remove());
    ClerkFrontendClient client;
    fake::configureAndLoad(client, service.publishableKey());
    // Both ways to delete the credential tell of the failure: this call by returning false, the
    // reconfigure below by an error with words for the user.
    EXPECT_FALSE(client.removeStoredCredentials());
    auto reset = client.reconfigure(service.publishableKey(), fake::testAuthOptions());
    const auto result = finish(reset);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().localizedDescription(),
              QStringLiteral("The stored sign-in could not be deleted from this computer."));
}

// Answers every request with 3 GB over TLS, a piece at a time as the client takes them, counting what it
// sent.
class HugeAnswerServer {
public:
    // The flag picks how the client can learn the size. With a Content-Length the head alone gives
    // it away; without one the body lasts until the connection closes, so the client has to count
    // what arrives.
    explicit HugeAnswerServer(bool announceLength) : announceLength_(announceLength) {
        server_.setSslConfiguration(gatewayConfiguration());
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
            // QSslServer hands out a connection after its TLS handshake, so the request can be
            // read from this socket as plain bytes.
            auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                // The property marks a socket whose answer has begun, so that further incoming
                // bytes do not start a second one.
                if (!socket->property("answering").toBool() && socket->readAll().contains("\r\n\r\n")) {
                    socket->setProperty("answering", true);
                    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
                    head += announceLength_ ? "Content-Length: " + QByteArray::number(total) + "\r\n"
                                            : QByteArray("Connection: close\r\n");
                    socket->write(head + "\r\n");
                    writeMore(socket);
                }
            });
            // Another piece only once the last ones have gone out to the network, so what waits here stays
            // small however fast the pieces are encrypted.
            QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket,
                             [this, socket] { writeMore(socket); });
        });
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            qFatal("no loopback port");
        }
    }
    QString publishableKey() const { return fake::publishableKeyFor(server_.serverPort()); }
    qint64 sent() const { return sent_; }

    // The LL keeps the product in 64 bits: 3,221,225,472 is more than a 32-bit int holds. It is
    // also exactly 49,152 pieces of 64 KiB, so sent_ can end on it without overshooting.
    static constexpr qint64 total = 3LL * 1024 * 1024 * 1024;

private:
    static QSslConfiguration gatewayConfiguration() {
        return velmo::loopback::presenting(gateway::trustedTestIdentity());
    }
    // Queues one 64 KiB piece, but only while less than 256 KiB wait in the socket, plain and
    // encrypted bytes together. It is called once after the head and then whenever encrypted bytes
    // have left, so the answer keeps itself going as long as the client reads and stops when the
    // connection closes. The count goes up when a piece is queued, so it can run a little ahead of
    // what the client received.
    void writeMore(QSslSocket* socket) {
        const qint64 waiting = socket->bytesToWrite() + socket->encryptedBytesToWrite();
        if (sent_ < total && waiting < 4 * piece.size() &&
            socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(piece);
            sent_ += piece.size();
        }
    }

    // JSON allows blanks before a value, so the content gives a parser no reason to stop early;
    // only the size can end the answer.
    const QByteArray piece = QByteArray(64 * 1024, ' ');
    bool announceLength_;
    qint64 sent_ = 0;
    // Declared last and so destroyed first, while the members its handlers use still exist.
    QSslServer server_;
};

// A memory figure of this process in bytes: "VmRSS" (held now) or "VmHWM" (the most held at once since the
// last reset).
qint64 memoryBytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            // A line such as "VmRSS:   5120 kB" loses its name and colon, then the blanks; the
            // first word left is 5120, and times 1024 that makes 5,242,880 bytes.
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

TEST(HugeAnswers, AThreeGigabyteAnswerIsRefusedAtTheLimitWithLittleMemory) {
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with its length announced" : "with no length");
        fake::DataDirectoryScope data;
        HugeAnswerServer server(announced);
        ClerkFrontendClient client;
        // The peak is measured from here on (writing 5 resets it).
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
        clear.write("5");
        // QFile buffers what is written, so closing makes sure the reset reaches the kernel before
        // the first measurement.
        clear.close();
        const qint64 before = memoryBytes("VmRSS");
        client.configure(server.publishableKey(), fake::testAuthOptions());
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLoaded(); }, 60'000));
        EXPECT_FALSE(client.user());
        // Nothing was stored, so the failure leaves nobody signed in without a restore error; the sign-in
        // answers the same way.
        auto signIn = client.signInWithPassword(ada, password);
        const auto result = finish(signIn);
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().kind(), AuthError::Kind::invalidResponse);
        // The peak also counts memory that was freed again before this line. Server and client
        // share the process, so what the server keeps waiting is part of the figure, which is why
        // its queue has to stay small.
        EXPECT_LT(memoryBytes("VmHWM") - before, 100LL * 1024 * 1024);
        // The count runs on across connections, so the load and the sign-in together must stay
        // under a tenth of one full answer, about 322 million bytes.
        EXPECT_LT(server.sent(), HugeAnswerServer::total / 10);
    }
}

TEST(TokenLifetimes, ClaimsOfAnySizeGiveALifetimeWithinADay) {
    const auto token = [](qint64 issued, qint64 expires) {
        const auto part = [](const QJsonObject& object) {
            return QString::fromLatin1(
                QJsonDocument(object)
                    .toJson(QJsonDocument::Compact)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        return part({}) + QLatin1Char('.') +
               part(QJsonObject{{QStringLiteral("iat"), issued}, {QStringLiteral("exp"), expires}}) +
               QStringLiteral(".s");
    };
    constexpr qint64 big = 1LL << 52;  // the largest integers a JSON number holds exactly
    struct Case {
        const char* name;
        qint64 issued;
        qint64 expires;
        std::optional<std::chrono::seconds> lifetime;
    };
    // Between -2^52 and 2^52 lie 2^53 seconds. In nanoseconds that is about 9 * 10^24, far beyond
    // the 9.2 * 10^18 that 64 bits hold, so such a lifetime has to be capped before it meets a
    // clock. The second row gives -60 seconds, which is no lifetime at all.
    const Case cases[] = {
        {"a minute", 1'700'000'000, 1'700'000'060, std::chrono::seconds(60)},
        {"expired before issued", 1'700'000'060, 1'700'000'000, std::nullopt},
        {"issued at a huge negative time", -big, big, longestTokenLifetime},
        {"expiring at the end of time", 0, big, longestTokenLifetime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statedTokenLifetime(token(c.issued, c.expires)), c.lifetime);
    }
    fake::ManualClock clock;
    SessionTokenCache cache(clock.function());
    cache.store(QStringLiteral("k"), token(-big, big));
    // The clock moves only by hand. At 11 seconds before the capped end, more than the 10 seconds
    // asked for are left and the token is usable; two seconds later only 9 are left and it is not.
    clock.now += longestTokenLifetime - std::chrono::seconds(11);
    EXPECT_TRUE(cache.usable(QStringLiteral("k"), std::chrono::seconds(10)));
    clock.now += std::chrono::seconds(2);
    EXPECT_FALSE(cache.usable(QStringLiteral("k"), std::chrono::seconds(10)));
}

}  // namespace
