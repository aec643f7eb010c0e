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
#include <string_view>

#include "platform/platform.h"

namespace kw::app {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait looks at the stop flag this often, so that stopping never waits on a peer.
constexpr std::chrono::milliseconds kSlice{100};
// How long one write may wait for the peer to take more of the answer.
constexpr std::chrono::seconds kWriteDeadline{5};
// How long a refused peer's further bytes are read and dropped before the connection closes.
constexpr std::chrono::seconds kLingerDeadline{1};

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

// How a request's head (its request line and header fields) arrived.
enum class Head { whole, line_too_long, fields_too_large, cut };

// A connection's bytes read through a small buffer, every read failing once the current
// request's deadline has passed. The head is read here first, within its limits, and then
// handed to the library's parser as it came.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int sock, std::function<bool()> stopping)
      : sock_(sock), stopping_(std::move(stopping)) {}

  void start_request(Clock::time_point deadline) { deadline_ = deadline; }

  // The head up to its empty line, as the library's parser takes it: lines end at LF, the
  // first is the request line, and a line of CR LF ends the fields.
  Head read_head() {
    head_.clear();
    replayed_ = 0;
    std::size_t line_start = 0, fields_start = 0, fields = 0;
    char c = 0;
    for (;;) {
      if (receive(&c, 1) != 1) return Head::cut;
      head_.push_back(c);
      if (fields_start == 0 && head_.size() > kRequestLineLimit) return Head::line_too_long;
      if (fields_start > 0 && head_.size() - fields_start > kHeaderBytesLimit) {
        return Head::fields_too_large;
      }
      if (c != '\n') continue;
      if (fields_start == 0) {
        fields_start = head_.size();
      } else if (head_.size() - line_start == 2 && head_[line_start] == '\r') {
        return Head::whole;
      } else if (++fields > kHeaderFieldsLimit) {
        return Head::fields_too_large;
      }
      line_start = head_.size();
    }
  }

  bool is_readable() const override {
    return replayed_ < head_.size() || begin_ < end_ ||
           wait_for(sock_, POLLIN, deadline_, stopping_);
  }
  bool is_writable() const override {
    return wait_for(sock_, POLLOUT, Clock::now() + kWriteDeadline, stopping_);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (replayed_ == head_.size()) return receive(ptr, size);
    std::size_t taken = std::min(size, head_.size() - replayed_);
    std::memcpy(ptr, head_.data() + replayed_, taken);
    replayed_ += taken;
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
  ssize_t receive(char* ptr, size_t size) {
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

  int sock_;
  std::function<bool()> stopping_;
  Clock::time_point deadline_ = Clock::now() + request_deadline();
  char buffer_[4096];
  std::size_t begin_ = 0, end_ = 0;
  std::string head_;
  std::size_t replayed_ = 0;
};

// Who holds the connection: the local user on its other end, else its address.
std::string peer_of(int sock) {
  if (auto user = platform::peer_user(sock)) return "user " + std::to_string(*user);
  std::string ip;
  int port = 0;
  address_of(sock, true, ip, port);
  return "address " + ip;
}

// Sends a short fixed answer that closes the connection; it fits the socket's buffer.
void answer(int sock, std::string_view status, std::string_view body) {
  std::string text =
      "HTTP/1.1 " + std::string(status) +
      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + std::string(body);
  [[maybe_unused]] auto sent = ::send(sock, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Answers a request whose head went beyond its limits, then lets the peer read the answer:
// what it still sends is read and dropped for a moment, since closing with unread bytes would
// reset the connection and could discard the answer before the peer reads it.
void answer_oversized(int sock, Head head, const std::function<bool()>& stopping) {
  if (head == Head::line_too_long) {
    answer(sock, "414 URI Too Long", "request line too long\n");
  } else {
    answer(sock, "431 Request Header Fields Too Large", "header fields too large\n");
  }
  ::shutdown(sock, SHUT_WR);
  char dropped[4096];
  auto until = Clock::now() + kLingerDeadline;
  while (wait_for(sock, POLLIN, until, stopping)) {
    ssize_t got = ::recv(sock, dropped, sizeof dropped, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

// The connection the calling worker serves, for the handlers' stream functions.
struct Connection {
  BoundedServer* server = nullptr;
  int sock = -1;
  std::string peer;
  bool stream = false;
};
thread_local Connection* current = nullptr;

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

bool hold_as_stream() {
  if (!current || current->stream) return current != nullptr;
  current->stream = current->server->move_to_streams(current->peer);
  return current->stream;
}

bool peer_gone() {
  if (!current) return true;
  pollfd entry{current->sock, POLLIN | POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) > 0;
}

bool BoundedServer::process_and_close_socket(int sock) {
  Connection connection{this, sock, peer_of(sock)};
  if (admit(connection.peer)) {
    current = &connection;
    serve(sock);
    current = nullptr;
    leave(connection.peer, connection.stream);
  } else {
    answer(sock, "503 Service Unavailable", "too many connections\n");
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
    Head head = stream.read_head();
    if (head == Head::cut) return;
    if (head != Head::whole) return answer_oversized(sock, head, stop);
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

bool BoundedServer::move_to_streams(const std::string& peer) {
  std::lock_guard lock(mutex_);
  std::size_t& streams = streams_by_peer_[peer];
  if (streams >= kStreamsPerPeer) return false;
  ++streams;
  if (--open_by_peer_[peer] == 0) open_by_peer_.erase(peer);
  return true;
}

void BoundedServer::leave(const std::string& peer, bool stream) {
  std::lock_guard lock(mutex_);
  auto& counts = stream ? streams_by_peer_ : open_by_peer_;
  if (--counts[peer] == 0) counts.erase(peer);
}

}  // namespace kw::app
