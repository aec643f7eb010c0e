// The diagnostic log: every entry opens kernwell.log, appends one line and closes it.
#include "log.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app.h"
#include "platform.h"

namespace kw::app {

void log_line(std::string_view message) {
  std::filesystem::path folder = platform::data_directory();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  int fd =
      ::open((folder / "kernwell.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string line = std::to_string(now_seconds());
  line += ' ';
  line += message;
  line += '\n';
  // One write per entry, so concurrent writers never interleave within a line.
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace kw::app
