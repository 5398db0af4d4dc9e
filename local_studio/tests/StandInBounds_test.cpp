// The stand-ins as a hostile client on this computer sees them: numbers past any range, lengths that lie or
// exceed what a route takes, requests that arrive slowly or never, audio that declares more than it holds and
// connections opened in a loop are each refused with the gateway's status, and afterwards both stand-ins go
// on serving, having held no more than a bounded amount of memory.

#include "local_studio/auth/PasswordOnlyAuthService.h"
#include "local_studio/gateway/Gateway.h"
#include "local_studio/gateway/Wav.h"
#include "local_studio/launcher/Services.h"

#include "RawRequests.h"

#include "fakes/gateway/TestCertificates.h"
#include "platform/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectoryScope.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <iostream>

namespace velmo::local_studio {
namespace {

using test::peakKilobytes;
using test::statusFor;

constexpr auto kToken = "issued-token";
// Small limits, so a slow peer is let go within the test's time, yet an idle time long enough that the
// cap's four connections are all still open when the fifth comes, however busy the machine (their TLS
// handshakes come one after another).
constexpr loopback::ConnectionLimits kTestLimits{4, std::chrono::milliseconds(3'000)};

// A FLAC file of nothing but its stream description: ten minutes of 16-bit stereo at 192 kHz declared, and
// not one frame.
QByteArray flacDeclaring(quint64 seconds, quint32 rate) {
    QByteArray file("fLaC");
    file.append(char(0x80)).append(char(0)).append(char(0)).append(char(34));  // the last block: STREAMINFO
    for (const int byte : {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0}) {  // block sizes 4096, frame sizes
        file.append(char(byte));
    }
    const quint64 samples = seconds * rate;
    // Rate (20 bits), channels − 1 (3), bits per sample − 1 (5), total samples (36).
    const quint64 packed = (quint64(rate) << 44) | (quint64(1) << 41) | (quint64(15) << 36) | samples;
    for (int shift = 56; shift >= 0; shift -= 8) {
        file.append(char((packed >> shift) & 0xff));
    }
    return file.append(QByteArray(16, '\0'));  // no checksum
}

// The frames libsndfile says the file holds.
sf_count_t declaredFrames(const QByteArray& bytes) {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("declared.flac")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return -1;
    }
    file.close();
    SF_INFO info{};
    SNDFILE* sound = sf_open(QFile::encodeName(file.fileName()).constData(), SFM_READ, &info);
    if (sound == nullptr) {
        return -1;
    }
    sf_close(sound);
    return info.frames;
}

QByteArray multipart(const QList<std::pair<QByteArray, QByteArray>>& parts) {
    QByteArray body;
    for (const auto& [name, bytes] : parts) {
        body += "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"x\"\r\n\r\n" +
                bytes + "\r\n";
    }
    return body + "--B--\r\n";
}

QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& type = "application/json") {
    return "POST " + path + " HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

TEST(StandInBounds, AudioThatDeclaresMoreThanThreeMinutesIsRefusedBeforeItsSamplesAreHeld) {
    const QByteArray tenMinutes = flacDeclaring(600, 192'000);
    ASSERT_EQ(declaredFrames(tenMinutes), 600LL * 192'000) << "the fixture declares what it says";
    const long before = peakKilobytes();
    struct Case {
        const char* name;
        QByteArray file;
    };
    const Case cases[] = {
        {"ten minutes at 192 kHz", tenMinutes},
        {"three minutes and a second", flacDeclaring(181, 48'000)},
        {"two minutes declared, nothing held", flacDeclaring(120, 192'000)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(readPcm16(c.file).has_value()) << c.name;
    }
    // Ten minutes at 192 kHz would be 440 MB of samples, two minutes 88 MB.
    EXPECT_LT(peakKilobytes() - before, 32 * 1024);
}

TEST(StandInBounds, TrimsPastAnyRangeAreClampedToTheAudioBeforeTheyBecomeFrames) {
    Pcm16 second;
    second.sampleRate = 48'000;
    second.interleaved.assign(2 * 48'000, 0);
    struct Case {
        double start;
        double end;
        qint64 frames;  // -1: no range
    };
    const Case cases[] = {
        {0.25, 0.5, 12'000}, {0.0, 1e308, 48'000}, {-1e308, 0.5, 24'000}, {1e308, 1e308, -1}, {0.5, 0.25, -1},
    };
    for (const Case& c : cases) {
        const auto range = cut(second, c.start, c.end);
        EXPECT_EQ(range ? range->frames() : -1, c.frames) << c.start << " to " << c.end;
    }
}

class StandInBoundsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        gateway_ = std::make_unique<Gateway>(
            folder_.path(), gateway::fake::trustedTestIdentity(),
            [](const QString& token) { return token == kToken; }, kTestLimits);
        ASSERT_TRUE(gateway_->error().isEmpty());
    }
    quint16 port() const { return static_cast<quint16>(gateway_->baseURL().port()); }

    test::TemporaryDirectoryScope temporary_;
    QTemporaryDir folder_;
    std::unique_ptr<Gateway> gateway_;
};

TEST_F(StandInBoundsTest, HostileNumbersLengthsAndSlowRequestsAreRefusedWithTheGatewaysStatuses) {
    const QByteArray credits =
        "GET /api/me/credits HTTP/1.1\r\nAuthorization: Bearer " + QByteArray(kToken) + "\r\n\r\n";
    const auto page = [](const QByteArray& query) {
        return "GET /api/assets?" + query + " HTTP/1.1\r\nAuthorization: Bearer " + QByteArray(kToken) +
               "\r\n\r\n";
    };
    const auto declaring = [](const QByteArray& path, const QByteArray& length) {
        return "POST " + path + " HTTP/1.1\r\nAuthorization: Bearer " + QByteArray(kToken) +
               "\r\nContent-Length: " + length + "\r\n\r\n";
    };
    const QByteArray tenMinutes = flacDeclaring(600, 192'000);
    const QByteArray music =
        R"({"prompt":"bass","musicContext":{"bpm":120,"key":"C","scale":"minor","bars":4,"beatsPerBar":4},)"
        R"("transformStrength":0.5})";
    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"the largest page there is", page("page=9223372036854775807&pageSize=10"), 422},
        {"a page past any integer", page("page=99999999999999999999&pageSize=10"), 422},
        {"a page of zero", page("page=0&pageSize=10"), 422},
        {"a negative page size", page("page=1&pageSize=-3"), 422},
        {"a page size past the largest", page("page=1&pageSize=101"), 422},
        {"a page that is no number", page("page=two&pageSize=10"), 422},
        {"a length past any integer", declaring("/api/generation/stem", "99999999999999999999"), 400},
        {"a negative length", declaring("/api/generation/stem", "-1"), 400},
        // Refused by the declared length alone: not a byte of the body is sent.
        {"a JSON body of a gigabyte", declaring("/api/generation/stem", "1073741824"), 413},
        {"an upload past three minutes of WAV", declaring("/api/generation/reference", "36000000"), 413},
        {"a body that stops half way", declaring("/api/generation/stem", "100") + "{\"prompt\":", 408},
        {"a head that never ends", "GET /api/me/credits HTTP/1.1\r\n", 408},
        {"a reference declaring ten minutes",
         post("/api/generation/reference", multipart({{"audio", tenMinutes}}),
              "multipart/form-data; boundary=B"),
         422},
        {"a loop to transform declaring ten minutes",
         post("/api/generation/transform", multipart({{"request", music}, {"audio", tenMinutes}}),
              "multipart/form-data; boundary=B"),
         422},
    };
    const long before = peakKilobytes();
    for (const Case& c : cases) {
        EXPECT_EQ(statusFor(port(), c.request), c.status) << c.name;
        // And it goes on serving.
        EXPECT_EQ(statusFor(port(), credits), 200) << "after " << c.name;
    }
    EXPECT_LT(peakKilobytes() - before, 64 * 1024);
    EXPECT_EQ(gateway_->library().credits(), Library::kInitialCredits);
    EXPECT_TRUE(gateway_->library().clips().isEmpty());
}

TEST_F(StandInBoundsTest, ConnectionsPastTheCapAreClosedAndIdleOnesLetGoSoServingGoesOn) {
    QList<std::shared_ptr<QSslSocket>> idle;
    for (qsizetype index = 0; index < kTestLimits.maxConnections; ++index) {
        auto socket = std::make_shared<QSslSocket>();
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port());
        ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket->isEncrypted(); }, 10'000));
        idle.append(socket);
    }
    const QByteArray credits =
        "GET /api/me/credits HTTP/1.1\r\nAuthorization: Bearer " + QByteArray(kToken) + "\r\n\r\n";
    // With every place taken, one more is closed unanswered…
    EXPECT_EQ(statusFor(port(), credits), 0);
    // …and once the idle ones have been let go (408), the next is served.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(idle.begin(), idle.end(), [](const auto& socket) {
                return socket->state() == QAbstractSocket::UnconnectedState;
            });
        },
        10'000));
    EXPECT_EQ(statusFor(port(), credits), 200);
}

TEST_F(StandInBoundsTest, ABodyWithoutATokenIsRefusedWith401BeforeItIsRead) {
    constexpr qsizetype kBody = 30 * 1024 * 1024;
    const QByteArray slice(256 * 1024, 'x');
    const long before = peakKilobytes();
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port());
    ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket.isEncrypted(); }, 10'000));
    socket.write(
        "POST /api/generation/reference HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
        "Content-Length: " +
        QByteArray::number(kBody) + "\r\n\r\n");
    // The body goes out a slice at a time, never more than a megabyte waiting in this client, until the
    // answer comes or all of it is sent.
    QByteArray answer;
    qsizetype sent = 0;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            if (sent < kBody && socket.bytesToWrite() < 1024 * 1024 &&
                socket.state() == QAbstractSocket::ConnectedState) {
                socket.write(slice);
                sent += slice.size();
            }
            return answer.contains("\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        },
        30'000);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 401")) << answer.left(40).toStdString();
    const long after = peakKilobytes();
    std::cout << "VmHWM before " << before << " kB, after a 30 MB body without a token " << after << " kB ("
              << sent / 1024 << " kB of it sent)\n";
    if (test::kPeaksMeasured) {
        EXPECT_LT(after - before, 8 * 1024);
    }
    const QByteArray credits =
        "GET /api/me/credits HTTP/1.1\r\nAuthorization: Bearer " + QByteArray(kToken) + "\r\n\r\n";
    EXPECT_EQ(statusFor(port(), credits), 200);
}

TEST_F(StandInBoundsTest, AClipThatCannotBeHandedOutIsRefusedBeforeItIsCharged) {
    // No private temporary folder can be made where the temporary folder is a file.
    QFile blocked(folder_.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    blocked.close();
    {
        platform::ScopedEnvironmentVariable temporary("TMPDIR");
        temporary.set(QFile::encodeName(blocked.fileName()));
        const QByteArray stem =
            R"({"prompt":"bass","musicContext":{"bpm":120,"key":"C","scale":"minor","bars":4,"beatsPerBar":4}})";
        EXPECT_EQ(statusFor(port(), post("/api/generation/stem", stem)), 503);
        EXPECT_EQ(gateway_->library().credits(), Library::kInitialCredits);
        EXPECT_TRUE(gateway_->library().clips().isEmpty());
    }
    const QByteArray credits =
        "GET /api/me/credits HTTP/1.1\r\nAuthorization: Bearer " + QByteArray(kToken) + "\r\n\r\n";
    EXPECT_EQ(statusFor(port(), credits), 200);
}

// Three minutes of a quiet 220 Hz tone, 16-bit stereo FLAC at 48 kHz: written a second at a time, so the
// test itself never holds the samples.
QByteArray threeMinutesOfFlac() {
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("reference.flac")));
    SF_INFO info{};
    info.samplerate = 48'000;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(path.constData(), SFM_WRITE, &info);
    if (sound == nullptr) {
        return {};
    }
    std::vector<float> second(2 * 48'000);
    for (int seconds = 0; seconds < 180; ++seconds) {
        for (std::size_t frame = 0; frame < second.size() / 2; ++frame) {
            const float value = 0.1f * float(std::sin(2.0 * M_PI * 220.0 * double(frame) / 48'000.0));
            second[2 * frame] = second[2 * frame + 1] = value;
        }
        sf_writef_float(sound, second.data(), 48'000);
    }
    sf_close(sound);
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(StandInBounds, VariationsOfALargeReferenceFillTheQueueWithoutADecodedCopyEach) {
    test::TemporaryDirectoryScope temporary;
    QTemporaryDir folder;
    Gateway gateway(folder.path(), gateway::fake::trustedTestIdentity(),
                    [](const QString& token) { return token == kToken; });
    const auto port = static_cast<quint16>(gateway.baseURL().port());
    const QByteArray flac = threeMinutesOfFlac();
    ASSERT_GT(flac.size(), 1024 * 1024);
    // The upload, as the client sends it, answered with the reference's song id.
    QSslSocket upload;
    upload.setPeerVerifyMode(QSslSocket::VerifyNone);
    upload.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(QTest::qWaitFor([&upload] { return upload.isEncrypted(); }, 10'000));
    upload.write(
        post("/api/generation/reference", multipart({{"audio", flac}}), "multipart/form-data; boundary=B"));
    QByteArray answer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            answer += upload.readAll();
            return upload.state() == QAbstractSocket::UnconnectedState || answer.contains("}");
        },
        30'000));
    const QString songID = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
                               .object()
                               .value(QStringLiteral("songId"))
                               .toString();
    ASSERT_FALSE(songID.isEmpty()) << answer.left(200).toStdString();

    const long before = peakKilobytes();
    const QByteArray variation =
        R"({"songId":")" + songID.toLatin1() +
        R"(","mode":"variation","conditionStrength":"xhigh","prompt":"pad","genre":"House",)"
        R"("musicContext":{"bpm":120,"key":"C","scale":"minor","bars":4,"beatsPerBar":4}})";
    // Four more than the queue holds: once it is full the next are answered busy, the rest wait in line (the
    // first ones may have been made meanwhile, making room again).
    QList<std::shared_ptr<QSslSocket>> asking;
    for (qsizetype index = 0; index < Gateway::kQueueCapacity + 4; ++index) {
        auto socket = std::make_shared<QSslSocket>();
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(QTest::qWaitFor([&socket] { return socket->isEncrypted(); }, 10'000));
        socket->write(post("/api/generation/music-edit", variation));
        asking.append(socket);
    }
    QList<QByteArray> answers(asking.size());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bool all = true;
            for (qsizetype index = 0; index < asking.size(); ++index) {
                answers[index] += asking[index]->readAll();
                all =
                    all && (answers[index].contains("event: ") || answers[index].startsWith("HTTP/1.1 503"));
            }
            return all;
        },
        30'000));
    const auto busy = std::count_if(answers.begin(), answers.end(),
                                    [](const QByteArray& text) { return text.startsWith("HTTP/1.1 503"); });
    EXPECT_GE(busy, 1);
    EXPECT_LE(busy, 4);
    // Let the first job decode and run a while with the others queued behind it.
    QTest::qWait(2'000);
    const long after = peakKilobytes();
    std::cout << "VmHWM before " << before << " kB, with a three-minute reference and a full queue " << after
              << " kB\n";
    // One job's decoded source at a time (its file, 34 MB of samples and 69 MB as floats) and what that job
    // makes; a decoded copy in each of sixteen jobs would be more than a gigabyte.
    if (test::kPeaksMeasured) {
        EXPECT_LT(after - before, 256 * 1024);
    }
    asking.clear();
    EXPECT_EQ(statusFor(port, "GET /api/me/credits HTTP/1.1\r\nAuthorization: Bearer " + QByteArray(kToken) +
                                  "\r\n\r\n"),
              200);
}

TEST(StandInBounds, TheAuthenticationStandInRefusesLargeAndSlowRequestsAndKeepsNoHistoryAndBoundedClients) {
    QTemporaryDir home;
    PasswordOnlyAuthService* auth = nullptr;
    Services services(QStringLiteral("com.example.bounds"), home.path() + QStringLiteral("/studio"),
                      [&auth](const loopback::ServerIdentity& identity, const LocalAccount& account) {
                          auto made = std::make_unique<PasswordOnlyAuthService>(identity, account);
                          auth = made.get();
                          return std::unique_ptr<AuthStandIn>(std::move(made));
                      });
    ASSERT_TRUE(services.isReady()) << services.error().toStdString();
    const QByteArray host = QByteArray::fromBase64(auth->publishableKey().mid(8).toLatin1());
    const auto port = static_cast<quint16>(host.mid(host.indexOf(':') + 1).chopped(1).toUInt());
    const QByteArray newClient = "GET /v1/client?_is_native=1 HTTP/1.1\r\n\r\n";
    EXPECT_EQ(
        statusFor(port, "POST /v1/client/sign_ins?_is_native=1 HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n"),
        413);
    EXPECT_EQ(statusFor(port, newClient), 200);
    // A client started in a loop: each a new one, none kept past the cap, no request remembered.
    for (int round = 0; round < 80; ++round) {
        ASSERT_EQ(statusFor(port, newClient), 200) << round;
    }
    EXPECT_LE(auth->keptClients(), PasswordOnlyAuthService::kKeptClients);
    // The local user still signs in.
    EXPECT_TRUE(services.sessionToken().has_value());
}

}  // namespace
}  // namespace velmo::local_studio
