#include "RawRequests.h"

#include <QSslSocket>
#include <QTest>

namespace velmo::test {

int statusFor(quint16 port, const QByteArray& request) {
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // The servers answer from this thread's event loop: wait with it running.
    // A server may close at once instead.
    if (!QTest::qWaitFor(
            [&socket] { return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState; },
            10'000) ||
        !socket.isEncrypted()) {
        return 0;
    }
    socket.write(request);
    QByteArray answer;
    // Whether the status line came in time shows in what is answered.
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return answer.contains("\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        },
        10'000);
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

}  // namespace velmo::test
