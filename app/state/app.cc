// Start-up and the stored file: library.json is read once and rewritten whole after every
// change, so that it always holds one complete state of the library; a save that fails says
// why, and the change stays in memory until a later save succeeds.
#include "state/app.h"

#include <filesystem>

#include "platform/platform.h"
#include "state/log.h"
#include "state/stored_file.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;

library::Library new_library() {
  library::Library fresh;
  fresh.watched_folders = platform::system_font_directories();
  return fresh;
}

// The file a save replaces: library.json, or the file its symbolic link names (as the link
// was read, so is it written: replacing the link would leave the file it names behind, stale).
// A link that names nothing is replaced.
fs::path save_target(const fs::path& stored) {
  std::error_code error;
  if (!fs::is_symlink(stored, error)) return stored;
  fs::path target = fs::canonical(stored, error);
  return error ? stored : target;
}

// Writes library.json's bytes, first setting aside a stored file that could not be read
// (`unreadable_file` is cleared once it is).
std::optional<std::string> write_library(const std::string& bytes,
                                         std::optional<std::string>& unreadable_file) {
  fs::path folder = platform::make_data_directory();
  fs::path stored = folder / "library.json";
  if (unreadable_file) {
    if (auto failed = set_aside(stored, now_seconds())) {
      return "library.json cannot be read (" + *unreadable_file + ") and cannot be set aside (" +
             *failed + "), so it is left as it is";
    }
    unreadable_file.reset();
  }
  return replace_durably(save_target(stored), bytes);
}

}  // namespace

std::int64_t now_seconds() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

void ChangeFeed::publish(std::string origin, std::optional<std::string> save_problem,
                         std::string summary) {
  {
    std::lock_guard lock(mutex_);
    latest_.summary = std::move(summary);
    latest_.generation++;
    latest_.origin = std::move(origin);
    latest_.save_problem = std::move(save_problem);
  }
  woken_.notify_all();
}

void ChangeFeed::publish_scan(bool running, std::uint64_t read, std::uint64_t total) {
  {
    std::lock_guard lock(mutex_);
    scan_ = {scan_.sequence + 1, running, read, total};
    if (running) running_ = scan_;
  }
  woken_.notify_all();
}

FeedNotes ChangeFeed::wait_any(FeedPosition after, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  woken_.wait_until(lock, deadline, [&] {
    return stopped_ || latest_.generation > after.change || scan_.sequence > after.scan;
  });
  return {latest_, scan_, running_};
}

FeedPosition ChangeFeed::position() {
  std::lock_guard lock(mutex_);
  return {latest_.generation, scan_.sequence};
}

ChangeNote ChangeFeed::latest() {
  std::lock_guard lock(mutex_);
  return latest_;
}

void ChangeFeed::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  woken_.notify_all();
}

bool ChangeFeed::stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

App App::create() {
  fs::path folder = platform::make_data_directory();
  StoredFile stored = read_stored_file(folder / "library.json");
  if (stored.library) return App(std::move(*stored.library));
  if (stored.unreadable) {
    log_line("error: library.json cannot be read (" + *stored.unreadable +
             "): starting with a new library; the file is set aside at the first save");
  }
  return App(new_library(), std::move(stored.unreadable));
}

std::optional<std::string> App::save() {
  // The library is written as it is when its bytes are taken; saves follow each other in that
  // order, and commands and snapshots go on while the bytes reach the disk.
  std::lock_guard one_at_a_time(saves_);
  std::optional<std::string> bytes, problem;
  std::optional<std::string> unreadable;
  {
    auto access = library.lock();
    if (access.damaged()) {
      problem = "a command failed part way, so the library in memory may be inconsistent";
    } else {
      bytes = library::to_json(*access);
      if (!bytes) problem = "a path or a name in it is not valid UTF-8";
      // Never a library.json that no start could read.
      if (bytes && bytes->size() > kStoredFileAtMost) {
        problem = "library.json would hold " + std::to_string(bytes->size() >> 20) +
                  " MB, more than the " + std::to_string(kStoredFileAtMost >> 20) +
                  " MB a library can take";
        bytes.reset();
      }
    }
    unreadable = unreadable_file_;
  }
  if (bytes) problem = write_library(*bytes, unreadable);
  if (problem) log_line("error: could not save the library: " + *problem);
  auto access = library.lock();
  if (!unreadable) unreadable_file_.reset();
  save_problem_ = problem;
  return problem;
}

}  // namespace kw::app
