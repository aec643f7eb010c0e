// The user behind a loopback connection, asked of the kernel's socket table (sock_diag): the
// connecting socket is found by its exact addresses, and its owner is answered.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace kw::platform {
namespace {

// Header directly followed by the request, sent as one datagram whose nlmsg_len covers both.
struct Request {
  nlmsghdr header;
  inet_diag_req_v2 diag;
};

// The request for the socket at the other end of `sock`: its source is our peer, its
// destination us.
bool describe_peer(int sock, Request& request) {
  // Both ends of the accepted connection; differing families give no answer.
  sockaddr_storage local{}, remote{};
  socklen_t local_length = sizeof local, remote_length = sizeof remote;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
      ::getpeername(sock, reinterpret_cast<sockaddr*>(&remote), &remote_length) != 0 ||
      local.ss_family != remote.ss_family) {
    return false;
  }
  inet_diag_sockid& id = request.diag.id;
  if (local.ss_family == AF_INET) {
    const auto& us = reinterpret_cast<const sockaddr_in&>(local);
    const auto& them = reinterpret_cast<const sockaddr_in&>(remote);
    // From the peer socket's side the roles swap: its source is our remote end. Ports and
    // addresses are copied in network byte order, as the sockaddr holds them.
    id.idiag_sport = them.sin_port;
    id.idiag_dport = us.sin_port;
    std::memcpy(id.idiag_src, &them.sin_addr, sizeof them.sin_addr);
    std::memcpy(id.idiag_dst, &us.sin_addr, sizeof us.sin_addr);
  } else if (local.ss_family == AF_INET6) {
    const auto& us = reinterpret_cast<const sockaddr_in6&>(local);
    const auto& them = reinterpret_cast<const sockaddr_in6&>(remote);
    id.idiag_sport = them.sin6_port;
    id.idiag_dport = us.sin6_port;
    std::memcpy(id.idiag_src, &them.sin6_addr, sizeof them.sin6_addr);
    std::memcpy(id.idiag_dst, &us.sin6_addr, sizeof us.sin6_addr);
  } else {
    return false;
  }
  // No cookie is known, so the kernel matches on addresses and ports alone.
  id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  request.diag.sdiag_family = static_cast<std::uint8_t>(local.ss_family);
  request.diag.sdiag_protocol = IPPROTO_TCP;
  // Every TCP state is accepted, whatever state the peer is in.
  request.diag.idiag_states = ~0u;
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without NLM_F_DUMP this is an exact lookup that answers with at most one socket.
  request.header.nlmsg_flags = NLM_F_REQUEST;
  return true;
}

}  // namespace

std::optional<unsigned> peer_user(int sock) {
  Request request{};
  if (!describe_peer(sock, request)) return std::nullopt;
  int netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (netlink < 0) return std::nullopt;
  // Aligned so that the buffer can be read as a netlink header.
  alignas(nlmsghdr) char reply[1024];
  ssize_t got = -1;
  // A short send leaves `got` at -1, which fails the check below.
  if (::send(netlink, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request)) {
    got = ::recv(netlink, reply, sizeof reply, 0);
  }
  ::close(netlink);
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  // A reply of another type, such as an error when no socket matched, is refused; the length check
  // ensures a whole inet_diag_msg is present before its uid is read.
  if (got < 0 || !NLMSG_OK(header, static_cast<unsigned>(got)) ||
      header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  return static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
}

}  // namespace kw::platform
