#include "local_studio/server/PeerUser.h"

#include <QtEndian>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace velmo::loopback {
namespace {

// `address` in the table's form: network byte order, IPv4 in the first word.
void writeAddress(const QHostAddress& address, __be32 (&into)[4]) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        into[0] = qToBigEndian(address.toIPv4Address());
        return;
    }
    const Q_IPV6ADDR raw = address.toIPv6Address();
    std::memcpy(into, raw.c, sizeof(into));
}

class NetlinkSocket {
public:
    NetlinkSocket() : descriptor_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

}  // namespace

std::optional<uid_t> peerUser(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local,
                              quint16 localPort) {
    const NetlinkSocket diag;
    if (diag.descriptor() < 0) {
        return std::nullopt;
    }
    struct {
        nlmsghdr head;
        inet_diag_req_v2 request;
    } ask{};
    ask.head.nlmsg_len = sizeof(ask);
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = peer.protocol() == QAbstractSocket::IPv4Protocol ? AF_INET : AF_INET6;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0U;
    // The socket whose own end is the peer's and whose remote end is ours.
    ask.request.id.idiag_sport = qToBigEndian(peerPort);
    ask.request.id.idiag_dport = qToBigEndian(localPort);
    writeAddress(peer, ask.request.id.idiag_src);
    writeAddress(local, ask.request.id.idiag_dst);
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.descriptor(), &ask, sizeof(ask), 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) != ssize_t(sizeof(ask))) {
        return std::nullopt;
    }
    // One answer: the socket's description, or an error when there is no such socket.
    alignas(nlmsghdr) char answer[8192];
    const ssize_t received = ::recv(diag.descriptor(), answer, sizeof(answer), 0);
    const auto* head = reinterpret_cast<const nlmsghdr*>(answer);
    if (received < ssize_t(sizeof(nlmsghdr)) || !NLMSG_OK(head, size_t(received)) ||
        head->nlmsg_type != SOCK_DIAG_BY_FAMILY || head->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return std::nullopt;
    }
    // A socket its process has closed belongs to nobody any more, and the table names root for it.
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(head));
    if (found->idiag_state != TCP_ESTABLISHED) {
        return std::nullopt;
    }
    return uid_t(found->idiag_uid);
}

}  // namespace velmo::loopback
