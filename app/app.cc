// Start-up and the stored file: library.json is read once and rewritten whole after every
// change, so that it always holds one complete state of the library.
#include "app.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes the bytes to `path`, creating or truncating it, and flushes them to the disk.
bool write_durably(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

void flush_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

library::Library new_library() {
  library::Library fresh;
  fresh.watched_folders = platform::system_font_directories();
  return fresh;
}

}  // namespace

std::int64_t now_seconds() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

App App::create() {
  fs::path folder = platform::data_directory();
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  // One read into a buffer the JSON parser reads in place.
  simdjson::padded_string text;
  if (simdjson::padded_string::load((folder / "library.json").string()).get(text)) {
    return App(new_library());
  }
  if (auto stored = library::from_padded_json(text)) return App(std::move(*stored));
  return App(new_library(), true);
}

void App::save() {
  fs::path folder = platform::data_directory();
  auto access = library.lock();
  if (access.damaged()) return;
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  auto bytes = library::to_json(*access);
  if (!bytes) return;
  fs::path stored = folder / "library.json", temporary = folder / "library.tmp";
  if (!write_durably(temporary, *bytes)) return;
  if (keep_unreadable_file.exchange(false)) {
    fs::rename(stored, fs::path(stored) += ".unreadable-" + std::to_string(now_seconds()), ignored);
  }
  fs::rename(temporary, stored, ignored);
  flush_folder(folder);
}

}  // namespace kw::app
