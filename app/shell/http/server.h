// The loopback server's connections: each request's headers and body read within one deadline,
// and at most a few connections per peer, so that slow clients cannot hold every worker.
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
/// How many connections one peer (a local user, else an address) may hold open at once.
constexpr std::size_t kConnectionsPerPeer = 12;
/// How many connections are served at once: enough for the user's browser beside two peers
/// at their limit.
constexpr std::size_t kWorkers = 48;

/// An httplib server that reads each connection itself, with the deadlines above, and refuses
/// a peer's connections beyond its share with 503. Stopping it ends every wait within a tenth
/// of a second.
class BoundedServer : public httplib::Server {
 public:
  BoundedServer();
  /// Once bound: lets the kernel queue many connections for acceptance instead of the
  /// library's five, so that a burst of connections is not held back by SYN retransmits.
  void raise_backlog();

 private:
  bool process_and_close_socket(int sock) override;
  void serve(int sock);
  bool admit(const std::string& peer);
  void leave(const std::string& peer);
  bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

  std::mutex mutex_;
  std::map<std::string, std::size_t> open_by_peer_;
};

}  // namespace kw::app
