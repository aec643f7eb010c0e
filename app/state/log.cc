// The diagnostic log: every entry opens kernwell.log, appends one line and closes it. Names of
// files and folders may say where a user keeps private things, so the log is the user's alone.
#include "state/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "platform/platform.h"
#include "state/app.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCutMark = " [cut]";

// A link planted under the log's name is never followed, and a FIFO or device there is neither
// waited on nor written to. A log left readable by an older version is closed to others.
files::Descriptor open_log(const fs::path& path, struct stat& info) {
  files::Descriptor fd(
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return files::Descriptor();
  }
  if ((info.st_mode & 077) != 0) ::fchmod(fd.get(), info.st_mode & 0700);
  return fd;
}

// The entry as one line, its message cut at a character's start to fit the longest entry.
std::string entry(std::string_view message) {
  std::string line = std::to_string(now_seconds()) + ' ';
  std::size_t room = kLogLineBytesAtMost - line.size() - 1;
  if (message.size() > room) {
    std::size_t keep = room - kCutMark.size();
    while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) --keep;
    line.append(message.substr(0, keep)).append(kCutMark);
  } else {
    line.append(message);
  }
  return line + '\n';
}

// Renames a full log to kernwell.log.1, unless another process turned it over first (the name
// then holds a newer file): the lock keeps two writers from turning it over twice.
void turn_over(const fs::path& path, int fd, const struct stat& opened) {
  if (::flock(fd, LOCK_EX) != 0) return;
  struct stat now;
  if (::lstat(path.c_str(), &now) == 0 && now.st_ino == opened.st_ino &&
      now.st_dev == opened.st_dev) {
    std::error_code ignored;
    fs::rename(path, fs::path(path) += ".1", ignored);
  }
  ::flock(fd, LOCK_UN);
}

}  // namespace

void log_line(std::string_view message) {
  fs::path folder = platform::make_data_directory();
  fs::path path = folder / "kernwell.log";
  std::string line = entry(message);
  struct stat info;
  files::Descriptor fd = open_log(path, info);
  if (fd.get() < 0) return;
  if (static_cast<std::uint64_t>(info.st_size) + line.size() > kLogBytesAtMost) {
    turn_over(path, fd.get(), info);
    fd = open_log(path, info);
    if (fd.get() < 0) return;
  }
  // One write per entry, so concurrent writers never interleave within a line.
  [[maybe_unused]] auto written = ::write(fd.get(), line.data(), line.size());
}

}  // namespace kw::app
