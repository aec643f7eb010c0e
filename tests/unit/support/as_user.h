// Test helper: running a check as a user without root's powers. Root reads and writes through
// any permission, so a test of an unreadable file or a read-only folder that runs as root
// runs its check in a child process that has become `nobody`.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kw::testing {

/// Whether run_unprivileged switches to `nobody` (the files its check needs must then be
/// reachable by that user).
inline bool switches_user() { return ::geteuid() == 0; }

/// The user id and group id the check runs as.
inline std::pair<uid_t, gid_t> unprivileged_ids() {
  if (!switches_user()) return {::geteuid(), ::getegid()};
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? std::pair{nobody->pw_uid, nobody->pw_gid} : std::pair{uid_t(65534), gid_t(65534)};
}

/// Lets the unprivileged user enter every folder from `top` down to `folder` and own `folder`.
inline void hand_over(const std::filesystem::path& top, const std::filesystem::path& folder) {
  if (!switches_user()) return;
  auto [uid, gid] = unprivileged_ids();
  for (auto path = folder;; path = path.parent_path()) {
    std::filesystem::permissions(path, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    if (path == top || path == path.parent_path()) break;
  }
  [[maybe_unused]] int changed = ::chown(folder.c_str(), uid, gid);
}

/// Runs `check` unprivileged and answers its failure message, empty when it passed.
inline std::string run_unprivileged(const std::function<std::string()>& check) {
  if (!switches_user()) return check();
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(pipe_ends[0]);
    auto [uid, gid] = unprivileged_ids();
    std::string message = ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0
                              ? check()
                              : std::string("cannot become nobody");
    [[maybe_unused]] auto written = ::write(pipe_ends[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the check's process ended abnormally: " + message;
  return message;
}

}  // namespace kw::testing
