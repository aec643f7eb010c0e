// The diagnostic log: every entry opens kernwell.log, appends one line and closes it.
#include "state/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "state/app.h"

namespace kw::app {

void log_line(std::string_view message) {
  std::filesystem::path folder = platform::data_directory();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // A link planted under the log's name is never followed, and a FIFO or device there is
  // neither waited on nor written to.
  int fd =
      ::open((folder / "kernwell.log").c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  std::string line = std::to_string(now_seconds());
  line += ' ';
  line += message;
  line += '\n';
  // One write per entry, so concurrent writers never interleave within a line.
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace kw::app
