#include "shell/http/server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/platform.h"

namespace kw::app {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait looks at the stop flag this often, so that stopping never waits on a peer.
constexpr std::chrono::milliseconds kSlice{100};
// How long one write may wait for the peer to take more of the answer.
constexpr std::chrono::seconds kWriteDeadline{5};

// Whether `sock` became ready for `events` before `until`; false once `stopping` says so.
bool wait_for(int sock, short events, Clock::time_point until,
              const std::function<bool()>& stopping) {
  for (;;) {
    if (stopping()) return false;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{sock, events, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, kSlice).count()));
    if (ready > 0) return true;  // an error or a hang-up shows in the read or write that follows
    if (ready < 0 && errno != EINTR) return false;
  }
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length)) != 0) return;
  char host[NI_MAXHOST], service[NI_MAXSERV];
  if (::getnameinfo(raw, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return;
  }
  ip = host;
  port = std::atoi(service);
}

// A connection's bytes read through a small buffer (the request line is read a byte at a time),
// every read failing once the current request's deadline has passed.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int sock, std::function<bool()> stopping)
      : sock_(sock), stopping_(std::move(stopping)) {}

  void start_request(Clock::time_point deadline) { deadline_ = deadline; }

  bool is_readable() const override {
    return begin_ < end_ || wait_for(sock_, POLLIN, deadline_, stopping_);
  }
  bool is_writable() const override {
    return wait_for(sock_, POLLOUT, Clock::now() + kWriteDeadline, stopping_);
  }

  ssize_t read(char* ptr, size_t size) override {
    while (begin_ == end_) {
      if (!wait_for(sock_, POLLIN, deadline_, stopping_)) return -1;
      ssize_t got = ::recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) return got;  // 0: the peer closed the connection
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    std::size_t taken = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, taken);
    begin_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!is_writable()) return -1;
      ssize_t sent = ::send(sock_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent >= 0 || (errno != EAGAIN && errno != EINTR)) return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(sock_, false, ip, port);
  }
  int socket() const override { return sock_; }

 private:
  int sock_;
  std::function<bool()> stopping_;
  Clock::time_point deadline_ = Clock::now() + request_deadline();
  char buffer_[4096];
  std::size_t begin_ = 0, end_ = 0;
};

// Who holds the connection: the local user on its other end, else its address.
std::string peer_of(int sock) {
  if (auto user = platform::peer_user(sock)) return "user " + std::to_string(*user);
  std::string ip;
  int port = 0;
  address_of(sock, true, ip, port);
  return "address " + ip;
}

void refuse(int sock) {
  static constexpr char kAnswer[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 21\r\n"
      "Connection: close\r\n\r\ntoo many connections\n";
  [[maybe_unused]] auto sent =
      ::send(sock, kAnswer, sizeof kAnswer - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

// Only ever shorter: a setting left in the environment cannot loosen what protects the server.
std::chrono::milliseconds request_deadline() {
  static const std::chrono::milliseconds deadline = [] {
    const char* text = std::getenv(kRequestDeadlineVariable);
    std::uint64_t milliseconds = 0;
    if (!text) return kRequestDeadline;
    auto [end, error] = std::from_chars(text, text + std::strlen(text), milliseconds);
    bool shorter = error == std::errc() && *end == '\0' && milliseconds > 0 &&
                   milliseconds < static_cast<std::uint64_t>(kRequestDeadline.count());
    return shorter ? std::chrono::milliseconds(milliseconds) : kRequestDeadline;
  }();
  return deadline;
}

BoundedServer::BoundedServer() {
  new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
}

void BoundedServer::raise_backlog() { ::listen(svr_sock_, SOMAXCONN); }

bool BoundedServer::process_and_close_socket(int sock) {
  std::string peer = peer_of(sock);
  if (admit(peer)) {
    serve(sock);
    leave(peer);
  } else {
    refuse(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

// Requests one after another on the connection, as keep-alive allows, each given the deadline.
void BoundedServer::serve(int sock) {
  auto stop = [this] { return stopping(); };
  DeadlineStream stream(sock, stop);
  for (std::size_t served = 0; served < keep_alive_max_count_; ++served) {
    if (!wait_for(sock, POLLIN, Clock::now() + kIdleDeadline, stop)) return;
    stream.start_request(Clock::now() + request_deadline());
    bool last = served + 1 == keep_alive_max_count_;
    bool closed = false;
    if (!process_request(stream, last, closed, nullptr) || closed) return;
  }
}

bool BoundedServer::admit(const std::string& peer) {
  std::lock_guard lock(mutex_);
  std::size_t& open = open_by_peer_[peer];
  if (open >= kConnectionsPerPeer) return false;
  ++open;
  return true;
}

void BoundedServer::leave(const std::string& peer) {
  std::lock_guard lock(mutex_);
  if (--open_by_peer_[peer] == 0) open_by_peer_.erase(peer);
}

}  // namespace kw::app
