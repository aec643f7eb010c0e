#include "link_folder.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/files.h"
#include "digest/digest.h"

namespace kw::platform::fontconfig {
namespace {

namespace fs = std::filesystem;

// An entry's name: sixteen hex digits of the SHA-256 of the target's path (one name per path), a
// dash, and at most this much of its file name.
constexpr std::size_t kNameTail = 200;

std::error_code last_error() { return {errno, std::generic_category()}; }

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Copies the bytes of `from` into a new file `to`, with the modification time of `from`, so
// that a later look can tell whether the copy still matches.
std::error_code copy_file(const std::string& from, const std::string& to) {
  auto in = files::open_regular(from);
  if (!in.is_open()) return in.error_code();
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return last_error();
  std::error_code error;
  struct stat info {};
  if (::fstat(in.fd.get(), &info) != 0) error = last_error();
  for (off_t left = info.st_size; !error && left > 0;) {
    ssize_t sent = ::sendfile(out, in.fd.get(), nullptr, static_cast<std::size_t>(left));
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) error = last_error();
    // A file that shrank while it was copied is copied again at its next check.
    if (sent <= 0) break;
    left -= sent;
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (!error && ::futimens(out, times) != 0) error = last_error();
  if (::close(out) != 0 && !error) error = last_error();
  return error;
}

// A hard link refused for one of these reasons can still be a copy: another file system, a
// file system without hard links, a file the user may read but not link (protected_hardlinks).
bool copy_instead(int error) {
  return error == EXDEV || error == EPERM || error == EMLINK || error == EOPNOTSUPP;
}

}  // namespace

std::string entry_name(const std::string& target) {
  std::string name = fs::path(target).filename().string();
  std::size_t start = name.size() > kNameTail ? name.size() - kNameTail : 0;
  // Keeps the end (with the extension), starting on a whole UTF-8 character.
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;
  return digest::sha256_hex(target, 8) + "-" + name.substr(start);
}

std::string LinkFolder::entry_path(const std::string& target) const {
  return (fs::path(folder_) / entry_name(target)).string();
}

Entry LinkFolder::inspect(const std::string& target) const {
  Entry entry{entry_path(target)};
  struct stat own, original;
  if (::lstat(entry.path.c_str(), &own) != 0) return entry;
  if (S_ISLNK(own.st_mode)) {
    std::error_code error;
    entry.kind = EntryKind::symbolic_link;
    entry.current = fs::read_symlink(entry.path, error) == fs::path(target) && !error;
    return entry;
  }
  if (!S_ISREG(own.st_mode)) return entry;
  bool readable = ::stat(target.c_str(), &original) == 0;
  if (readable && own.st_dev == original.st_dev && own.st_ino == original.st_ino) {
    entry.kind = EntryKind::hard_link;
    entry.current = true;
    return entry;
  }
  // Another inode: a copy, or a hard link whose original was replaced by a new file.
  entry.kind = EntryKind::copy;
  entry.current =
      readable && own.st_size == original.st_size && same_time(own.st_mtim, original.st_mtim);
  entry.disk_bytes = static_cast<std::uint64_t>(own.st_blocks) * 512;
  return entry;
}

std::error_code LinkFolder::place(const std::string& target, bool& changed) {
  changed = false;
  Entry entry = inspect(target);
  if (entry.current && entry.kind != EntryKind::symbolic_link) return {};
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) return error;
  // fontconfig skips names that start with a dot, so it never reads a half-made entry.
  std::string part = (fs::path(folder_) / ("." + entry_name(target) + ".part")).string();
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return last_error();
  if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (!copy_instead(errno)) return last_error();
    if ((error = copy_file(target, part))) {
      ::unlink(part.c_str());
      return error;
    }
  }
  if (::rename(part.c_str(), entry.path.c_str()) != 0) {
    error = last_error();
    ::unlink(part.c_str());
    return error;
  }
  changed = true;
  return {};
}

std::error_code LinkFolder::remove(const std::string& target, bool& removed) {
  removed = false;
  std::string path = entry_path(target);
  if (::unlink(path.c_str()) != 0) return errno == ENOENT ? std::error_code{} : last_error();
  removed = true;
  return {};
}

}  // namespace kw::platform::fontconfig
