// The data folder's owner: its lock file and its socket. Messages on the socket are framed
// as lengths and bytes: a request is a kind byte ('c' a command with its name and arguments,
// 'p' bring the window to the front); a command's answer is ok, body, whether a save problem
// follows, problem; a present's answer one byte.
#include "live/owner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "digest/digest.h"
#include "platform/platform.h"
#include "state/log.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kNameAtMost = 64;
constexpr std::uint32_t kArgsAtMost = 4 << 20;  // as the loopback server's body limit
constexpr std::size_t kPeersAtMost = 64;
constexpr timeval kRequestDeadline{10, 0};  // a peer that sends nothing for this long is dropped
constexpr timeval kAnswerDeadline{60, 0};   // ... and one that reads nothing

bool send_all(int fd, const void* data, std::size_t size) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool receive_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = ::recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool send_text(int fd, std::string_view text) {
  auto size = static_cast<std::uint32_t>(text.size());
  return send_all(fd, &size, sizeof size) && send_all(fd, text.data(), text.size());
}

std::optional<std::string> receive_text(int fd, std::uint32_t at_most) {
  std::uint32_t size = 0;
  if (!receive_all(fd, &size, sizeof size) || size > at_most) return std::nullopt;
  std::string text(size, '\0');
  if (!receive_all(fd, text.data(), size)) return std::nullopt;
  return text;
}

// The peer's credentials, when the kernel has them.
std::optional<ucred> peer_of(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer;
}

bool same_user(const std::optional<ucred>& peer) { return peer && peer->uid == ::geteuid(); }

std::optional<sockaddr_un> address_of(const std::string& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
  return address;
}

// A runtime folder only this user can enter: the session's own, made by the login manager.
bool private_runtime_folder(const char* folder) {
  struct stat info {};
  return folder && folder[0] == '/' && ::lstat(folder, &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Retries `attempt` with a growing pause until it answers, telling the user once when the
// wait grows long (another `kernwell call` is working on the library, or an owner starting).
template <typename Attempt>
auto wait_for(Attempt attempt) {
  auto started = std::chrono::steady_clock::now();
  auto pause = std::chrono::milliseconds(1);
  bool told = false;
  for (;;) {
    if (auto answer = attempt()) return std::move(*answer);
    if (!told && std::chrono::steady_clock::now() - started > std::chrono::seconds(2)) {
      std::fprintf(stderr, "Waiting for another Kernwell process to finish with the library...\n");
      told = true;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Temporary files of a save that was killed: whoever holds the lock is the only writer, so
// any there now belongs to a process that has ended.
void remove_leftovers(const std::string& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("library.tmp")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace

std::optional<FolderLock> FolderLock::try_take(const std::string& folder, std::string* error) {
  std::string path = (fs::path(folder) / "kernwell.lock").string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // A folder this user cannot write: a lock file already there still locks when opened
    // for reading; with none, no process can save here at all, so there is nothing to guard.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) return FolderLock(-1);
  }
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK && error) *error = "cannot lock " + path + ": " + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

std::string socket_path(const std::string& folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (private_runtime_folder(runtime)) {
    std::string in_runtime =
        (fs::path(runtime) / ("kernwell-" + digest::sha256_hex(folder, 8) + ".sock")).string();
    if (address_of(in_runtime)) return in_runtime;
  }
  return (fs::path(folder) / "kernwell.sock").string();
}

std::optional<OwnerConnection> OwnerConnection::connect(const std::string& socket,
                                                        std::string* error) {
  auto address = address_of(socket);
  if (!address) {
    if (error) *error = "the socket's path is too long: " + socket;
    return std::nullopt;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  auto peer = peer_of(fd);
  if (!same_user(peer)) {
    if (error) *error = "refused: " + socket + " is served by another user";
    ::close(fd);
    return std::nullopt;
  }
  return OwnerConnection(fd, peer->pid);
}

OwnerConnection::~OwnerConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Reply> OwnerConnection::call(std::string_view name, std::string_view args) {
  char kind = 'c';
  if (!send_all(fd_, &kind, 1) || !send_text(fd_, name) || !send_text(fd_, args)) {
    return std::nullopt;
  }
  Reply reply;
  char ok = 0, has_problem = 0;
  auto body = receive_all(fd_, &ok, 1) ? receive_text(fd_, UINT32_MAX) : std::nullopt;
  if (!body || !receive_all(fd_, &has_problem, 1)) return std::nullopt;
  auto problem = receive_text(fd_, UINT32_MAX);
  if (!problem) return std::nullopt;
  reply.ok = ok != 0;
  reply.body = std::move(*body);
  if (has_problem) reply.save_problem = std::move(*problem);
  return reply;
}

bool OwnerConnection::present() {
  char kind = 'p', presented = 0;
  return send_all(fd_, &kind, 1) && receive_all(fd_, &presented, 1) && presented != 0;
}

std::unique_ptr<OwnerEndpoint> OwnerEndpoint::listen(const std::string& socket,
                                                     std::string* error) {
  auto fail = [&](const std::string& what) -> std::unique_ptr<OwnerEndpoint> {
    *error = what + " " + socket + ": " + std::strerror(errno);
    return nullptr;
  };
  auto address = address_of(socket);
  if (!address) {
    errno = ENAMETOOLONG;
    return fail("cannot listen on");
  }
  ::unlink(socket.c_str());  // left by an owner that died: we hold the lock, so none runs
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("cannot make a socket for");
  // Created with owner-only permissions from the start: no moment in which another user
  // could connect (each peer's user id is checked as well).
  mode_t old_mask = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  ::umask(old_mask);
  int wake[2];
  if (bound != 0 || ::listen(fd, static_cast<int>(kPeersAtMost)) != 0 ||
      ::pipe2(wake, O_CLOEXEC) != 0) {
    auto failed = fail("cannot listen on");
    ::close(fd);
    return failed;
  }
  return std::unique_ptr<OwnerEndpoint>(new OwnerEndpoint(fd, wake[0], wake[1], socket));
}

OwnerEndpoint::OwnerEndpoint(int fd, int wake_read, int wake_write, std::string socket)
    : fd_(fd), wake_read_(wake_read), wake_write_(wake_write), socket_(std::move(socket)) {}

OwnerEndpoint::~OwnerEndpoint() {
  stop();
  ::close(fd_);
  ::close(wake_read_);
  ::close(wake_write_);
}

void OwnerEndpoint::serve(App& app, Present present) {
  app_ = &app;
  present_ = std::move(present);
  acceptor_ = std::thread([this] { accept_loop(); });
}

void OwnerEndpoint::stop() {
  if (socket_.empty()) return;
  char byte = 1;
  [[maybe_unused]] auto written = ::write(wake_write_, &byte, 1);
  if (acceptor_.joinable()) acceptor_.join();
  join_finished(true);
  ::unlink(socket_.c_str());
  socket_.clear();
}

void OwnerEndpoint::join_finished(bool all) {
  std::lock_guard lock(peers_mutex_);
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (all || it->done) {
      it->thread.join();
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
}

void OwnerEndpoint::accept_loop() {
  for (;;) {
    pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
    if (watched[1].revents) return;
    if (!(watched[0].revents & POLLIN)) continue;
    int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    join_finished(false);
    std::lock_guard lock(peers_mutex_);
    if (peers_.size() >= kPeersAtMost) {
      ::close(peer);  // the caller sees the owner end before answering, and says so
      continue;
    }
    Peer& slot = peers_.emplace_back();
    slot.thread = std::thread([this, peer, &slot] {
      answer_peer(peer);
      ::close(peer);
      slot.done = true;
    });
  }
}

void OwnerEndpoint::answer_peer(int peer) {
  auto credentials = peer_of(peer);
  if (!same_user(credentials)) {
    log_line("refused a connection on " + socket_ + " from user " +
             (credentials ? std::to_string(credentials->uid) : std::string("unknown")));
    return;
  }
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &kRequestDeadline, sizeof kRequestDeadline);
  ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &kAnswerDeadline, sizeof kAnswerDeadline);
  char kind = 0;
  if (!receive_all(peer, &kind, 1)) return;
  if (kind == 'p') {
    char presented = present_() ? 1 : 0;
    send_all(peer, &presented, 1);
    return;
  }
  auto name = kind == 'c' ? receive_text(peer, kNameAtMost) : std::nullopt;
  auto args = name ? receive_text(peer, kArgsAtMost) : std::nullopt;
  if (!args) return;
  Reply reply = dispatch(*app_, *name, *args, "call");
  char ok = reply.ok ? 1 : 0, has_problem = reply.save_problem ? 1 : 0;
  // A peer gone before the answer is sent has nothing left to be told.
  (void)(send_all(peer, &ok, 1) && send_text(peer, reply.body) && send_all(peer, &has_problem, 1) &&
         send_text(peer, reply.save_problem.value_or("")));
}

Claim claim_data_folder() {
  std::string folder = platform::make_data_directory();
  std::string socket = socket_path(folder);
  return wait_for([&]() -> std::optional<Claim> {
    Claim claim;
    claim.lock = FolderLock::try_take(folder, &claim.error);
    if (claim.lock) {
      remove_leftovers(folder);
      claim.endpoint = OwnerEndpoint::listen(socket, &claim.error);
      if (!claim.endpoint) claim.lock.reset();
      return claim;
    }
    if (!claim.error.empty()) return claim;
    claim.running = OwnerConnection::connect(socket, &claim.error);
    if (claim.running || !claim.error.empty()) return claim;
    return std::nullopt;
  });
}

CallRoute route_call() {
  std::string folder = platform::make_data_directory();
  std::string socket = socket_path(folder);
  return wait_for([&]() -> std::optional<CallRoute> {
    CallRoute route;
    route.owner = OwnerConnection::connect(socket, &route.error);
    if (route.owner || !route.error.empty()) return route;
    route.lock = FolderLock::try_take(folder, &route.error);
    if (route.lock) remove_leftovers(folder);
    if (route.lock || !route.error.empty()) return route;
    return std::nullopt;
  });
}

}  // namespace kw::app
