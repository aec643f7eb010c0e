// The loopback server's connections: each request's headers and body read within one deadline,
// its head within a few kilobytes, and at most a few connections per peer, so that slow or
// flooding clients cannot hold every worker or the memory.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace kw::app {

/// How long a request may take to arrive whole, headers and body, from its first byte, unless
/// the environment names a shorter time for tests.
constexpr std::chrono::milliseconds kRequestDeadline{10'000};
/// The variable naming that shorter time in milliseconds (read once, at the first request).
constexpr const char* kRequestDeadlineVariable = "KW_REQUEST_DEADLINE_MS";
/// The deadline in force: kRequestDeadline, or the variable's time when it names a shorter one.
std::chrono::milliseconds request_deadline();
/// How long an open connection may wait for its next request.
constexpr std::chrono::seconds kIdleDeadline{5};
/// The longest request line (answered 414 beyond): a preview's address with its 256
/// characters percent-encoded takes under 4 KiB.
constexpr std::size_t kRequestLineLimit = 8 << 10;
/// The most bytes and lines of header fields a request may send (answered 431 beyond): a
/// browser sends under 2 KiB in about 15 lines.
constexpr std::size_t kHeaderBytesLimit = 32 << 10;
constexpr std::size_t kHeaderFieldsLimit = 100;
/// How many connections one peer (a local user, else an address) may hold open at once.
constexpr std::size_t kConnectionsPerPeer = 12;
/// How many long-lived streams (a page's change events) one peer may hold besides: counted
/// apart, so that a page's own files are never refused for the sake of its streams.
constexpr std::size_t kStreamsPerPeer = 8;
/// How many connections are served at once: enough for the user's browser beside two peers
/// at their limit.
constexpr std::size_t kWorkers = 3 * (kConnectionsPerPeer + kStreamsPerPeer);

/// For a handler answering a long-lived stream: counts the connection it runs on among its
/// peer's streams instead of its connections; false, counting nothing, when the peer holds
/// kStreamsPerPeer streams already.
bool hold_as_stream();
/// For a handler answering a long-lived stream: whether its peer has closed the connection (or
/// sent more on it, which a stream's client never does).
bool peer_gone();

/// An httplib server that reads each connection itself, with the deadlines and limits above:
/// it refuses a peer's connections beyond its share with 503, and a request head beyond its
/// limits with 414 or 431, closing the connection. Stopping it ends every wait within a tenth
/// of a second.
class BoundedServer : public httplib::Server {
 public:
  BoundedServer();
  /// Once bound: lets the kernel queue many connections for acceptance instead of the
  /// library's five, so that a burst of connections is not held back by SYN retransmits.
  void raise_backlog();

 private:
  friend bool hold_as_stream();

  bool process_and_close_socket(int sock) override;
  void serve(int sock);
  bool admit(const std::string& peer);
  bool move_to_streams(const std::string& peer);
  void leave(const std::string& peer, bool stream);
  bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

  std::mutex mutex_;
  std::map<std::string, std::size_t> open_by_peer_;
  std::map<std::string, std::size_t> streams_by_peer_;
};

}  // namespace kw::app
