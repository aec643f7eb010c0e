// One owner per data folder. The window or `kernwell --serve` holds the folder's lock file for
// as long as it runs and answers the other Kernwell processes of the same user on a
// Unix-domain socket; `kernwell call` sends its command there, or, with no owner running,
// holds the lock itself for its read, change and save. So only one process ever writes
// library.json, and a change made in a terminal is never lost to the window's next save.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "commands/commands.h"
#include "state/app.h"

namespace kw::app {

/// The exclusive lock on a data folder's lock file, held until this object ends.
class FolderLock {
 public:
  /// Takes the lock of `folder` when no process holds it; nothing when one does, or when the
  /// lock file cannot be opened (then `error` says why).
  static std::optional<FolderLock> try_take(const std::string& folder, std::string* error);
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

/// Where the owner of the data folder `folder` listens: in $XDG_RUNTIME_DIR when that is a
/// private folder of this user, else in the data folder itself.
std::string socket_path(const std::string& folder);

/// A connection to the running owner, whose user id was checked to be ours.
class OwnerConnection {
 public:
  /// Connects to the owner listening on `socket`; nothing when none listens, or when the
  /// listener is not of this user (then `error` says so).
  static std::optional<OwnerConnection> connect(const std::string& socket, std::string* error);
  OwnerConnection(OwnerConnection&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_) {}
  OwnerConnection& operator=(OwnerConnection&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(pid_, other.pid_);
    return *this;
  }
  ~OwnerConnection();

  /// The owner's process id.
  pid_t pid() const { return pid_; }
  /// Runs one command in the owner; nothing when the owner ended before it answered.
  std::optional<Reply> call(std::string_view name, std::string_view args);
  /// Asks the owner to bring its window to the front: whether it has one.
  bool present();

 private:
  OwnerConnection(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
  int fd_;
  pid_t pid_;
};

/// The owner's socket: each peer of this user is answered on a thread of its own.
class OwnerEndpoint {
 public:
  /// Brings the window to the front; answers whether there is a window.
  using Present = std::function<bool()>;

  /// Listens on `socket` (owner-only permissions); the caller holds the folder's lock, so a
  /// file left there by an owner that died is removed first.
  static std::unique_ptr<OwnerEndpoint> listen(const std::string& socket, std::string* error);
  ~OwnerEndpoint();
  OwnerEndpoint(const OwnerEndpoint&) = delete;
  OwnerEndpoint& operator=(const OwnerEndpoint&) = delete;

  /// Starts answering: commands go to `app`, whose changes they publish as made by "call".
  void serve(App& app, Present present);
  /// Stops accepting, lets every running command finish, removes the socket.
  void stop();

 private:
  OwnerEndpoint(int fd, int wake_read, int wake_write, std::string socket);
  void accept_loop();
  void answer_peer(int peer);
  void join_finished(bool all);

  int fd_, wake_read_, wake_write_;
  std::string socket_;
  App* app_ = nullptr;
  Present present_;
  std::thread acceptor_;
  std::mutex peers_mutex_;
  struct Peer {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Peer> peers_;
};

/// What the window or --serve finds when it starts: either it owns the data folder now, or
/// another process does and answers on the socket.
struct Claim {
  std::optional<FolderLock> lock;
  std::unique_ptr<OwnerEndpoint> endpoint;  // listening, not serving yet
  std::optional<OwnerConnection> running;   // the owner already running
  std::string error;                        // why neither could be had
};

/// Becomes the owner of the data folder, waiting while a `kernwell call` holds it.
Claim claim_data_folder();

/// The data folder's lock for one `kernwell call`, or a connection to the running owner,
/// waiting while another call holds the lock.
struct CallRoute {
  std::optional<FolderLock> lock;
  std::optional<OwnerConnection> owner;
  std::string error;
};
/// Finds the route for one `kernwell call`.
CallRoute route_call();

}  // namespace kw::app
