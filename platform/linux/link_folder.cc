#include "link_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "digest/digest.h"
#include "font/font.h"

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

bool not_before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// A copy is never more readable than its file: the file's read and write bits, and none for the
// group when the copy's group (the user's) is not the file's.
std::error_code limit_mode(int out, const struct stat& original) {
  struct stat made {};
  if (::fstat(out, &made) != 0) return last_error();
  if (made.st_gid == original.st_gid || (made.st_mode & 070) == 0) return {};
  if (::fchmod(out, made.st_mode & 0707) != 0) return last_error();
  return {};
}

// Copies the bytes of the file held into a new file `to`, with its modification time, so that a
// later look can tell whether the copy still matches.
std::error_code copy_file(const HeldFile& from, const std::string& to) {
  // The held inode opened to read: its name in /proc leads to it and nowhere else.
  auto in = files::open_regular(from.name());
  if (!in.is_open()) return in.error_code();
  struct stat info {};
  if (::fstat(in.fd.get(), &info) != 0) return last_error();
  if (static_cast<std::uint64_t>(info.st_size) > font::kLargestFontFile) {
    return std::make_error_code(std::errc::file_too_large);
  }
  files::Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               info.st_mode & 0644));
  if (out.get() < 0) return last_error();
  std::error_code error = limit_mode(out.get(), info);
  for (off_t left = info.st_size; !error && left > 0;) {
    ssize_t sent = ::sendfile(out.get(), in.fd.get(), nullptr, static_cast<std::size_t>(left));
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) error = last_error();
    // A file that shrank while it was copied is copied again at its next check.
    if (sent <= 0) break;
    left -= sent;
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (!error && ::futimens(out.get(), times) != 0) error = last_error();
  if (!out.close() && !error) error = last_error();
  return error;
}

// A hard link refused for one of these reasons can still be a copy: another file system, a
// file system without hard links, a file the user may read but not link (protected_hardlinks).
bool copy_instead(int error) {
  return error == EXDEV || error == EPERM || error == EMLINK || error == EOPNOTSUPP;
}

}  // namespace

std::string HeldFile::name() const { return "/proc/self/fd/" + std::to_string(fd.get()); }

HeldFile hold(const std::string& path) {
  HeldFile file;
  files::Descriptor fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), &file.info) != 0) {
    file.error = last_error();
  } else if (S_ISDIR(file.info.st_mode)) {
    file.error = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(file.info.st_mode)) {
    file.error = std::make_error_code(std::errc::invalid_argument);
  } else if (static_cast<std::uint64_t>(file.info.st_size) > font::kLargestFontFile) {
    file.error = std::make_error_code(std::errc::file_too_large);
  } else {
    file.fd = std::move(fd);
  }
  return file;
}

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
  struct stat original;
  bool regular = ::lstat(target.c_str(), &original) == 0 && S_ISREG(original.st_mode);
  return inspect(target, regular ? &original : nullptr);
}

Entry LinkFolder::inspect(const std::string& target, const struct stat* original) const {
  Entry entry{entry_path(target)};
  struct stat own;
  if (::lstat(entry.path.c_str(), &own) != 0) return entry;
  if (S_ISLNK(own.st_mode)) {
    std::error_code error;
    entry.kind = EntryKind::symbolic_link;
    entry.current = fs::read_symlink(entry.path, error) == fs::path(target) && !error;
    return entry;
  }
  if (!S_ISREG(own.st_mode)) return entry;
  if (original && own.st_dev == original->st_dev && own.st_ino == original->st_ino) {
    entry.kind = EntryKind::hard_link;
    entry.current = true;
    return entry;
  }
  // Another inode: a copy, or a hard link whose original was replaced by a new file.
  entry.kind = EntryKind::copy;
  entry.current =
      original && own.st_size == original->st_size && same_time(own.st_mtim, original->st_mtim);
  entry.disk_bytes = static_cast<std::uint64_t>(own.st_blocks) * 512;
  return entry;
}

std::error_code LinkFolder::place(const std::string& target, const HeldFile& file, bool& changed) {
  changed = false;
  Entry entry = inspect(target, &file.info);
  if (entry.current && entry.kind != EntryKind::symbolic_link) return {};
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) return error;
  // fontconfig skips names that start with a dot, so it never reads a half-made entry.
  std::string part = (fs::path(folder_) / ("." + entry_name(target) + ".part")).string();
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return last_error();
  // Through /proc the link is made to the held inode itself, never to what the name means now.
  if (::linkat(AT_FDCWD, file.name().c_str(), AT_FDCWD, part.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (!copy_instead(errno)) return last_error();
    if ((error = copy_file(file, part))) {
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

bool LinkFolder::remove_strays() {
  DIR* listing = ::opendir(folder_.c_str());
  if (listing == nullptr) return false;
  bool removed = false;
  while (const dirent* item = ::readdir(listing)) {
    struct stat info;
    if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) continue;
    removed |= ::unlinkat(::dirfd(listing), item->d_name, 0) == 0;
  }
  ::closedir(listing);
  return removed;
}

bool LinkFolder::changed_since(const struct timespec& time) const {
  DIR* listing = ::opendir(folder_.c_str());
  if (listing == nullptr) return false;
  bool changed = false;
  while (const dirent* item = ::readdir(listing)) {
    struct stat info;
    if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    changed |= S_ISREG(info.st_mode) && not_before(info.st_ctim, time);
  }
  ::closedir(listing);
  return changed;
}

}  // namespace kw::platform::fontconfig
