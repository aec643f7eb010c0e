// The folder watcher: inotify on every folder of the tree, a quiet timer, one rescan per burst.
#include "live/watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/paths.h"
#include "commands/commands.h"
#include "platform/platform.h"
#include "state/log.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR;
// What a folder above a missing watched folder is watched for: a folder made or moved in, or
// itself going away. Added to any watch it already has, never replacing it.
constexpr std::uint32_t kAwaitEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// Whether an event can change what a scan finds: a font file or a folder came, went or
// changed, or events were lost. Other files (the library's own saves among them) do not.
bool matters(const inotify_event& event) {
  if (event.mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_ISDIR)) return true;
  return event.len > 0 && library::is_font_file_name(event.name);
}

// The folder itself when it exists, else the nearest folder above it that does.
fs::path nearest_existing(fs::path folder) {
  std::error_code error;
  while (!fs::is_directory(folder, error) && folder.has_relative_path()) {
    folder = folder.parent_path();
  }
  return folder;
}

}  // namespace

FolderWatcher::FolderWatcher(App& app) : app_(app) {
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    log_line(std::string("error: the font folders cannot be watched: ") + std::strerror(errno));
    app_.watch_limit_reached = true;
    return;
  }
  watch_all();  // before the constructor returns: nothing copied after it is missed
  thread_ = std::thread([this] { run(); });
}

FolderWatcher::~FolderWatcher() {
  if (thread_.joinable()) {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : {inotify_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void FolderWatcher::run() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> due;  // when the pending burst is applied
  for (;;) {
    auto wait = kFolderListCheck;
    if (due)
      wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()),
                        std::chrono::milliseconds(0), kFolderListCheck);
    pollfd watched[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, static_cast<int>(wait.count())) < 0 && errno != EINTR) return;
    if (watched[1].revents) return;
    if ((watched[0].revents & POLLIN) && take_events()) due = Clock::now() + kQuiet;
    if (due && Clock::now() >= *due) {
      due.reset();
      std::vector<std::string> scope;
      if (!changed_anywhere_) scope = std::move(changed_folders_);
      changed_folders_.clear();
      changed_anywhere_ = false;
      rescan_for_watcher(app_, std::move(scope));
    }
    // A folder added to the list is watched at once, then rescanned: what was copied into it
    // between the scan that added it and its watch is found as well.
    if (app_.changes.latest().generation != seen_ && watch_all()) {
      changed_anywhere_ = true;
      due = Clock::now() + kQuiet;
    }
  }
}

// Reads every queued event; answers whether any of them matters. A watched folder that went
// away is awaited, and one that came back is watched and matters.
bool FolderWatcher::take_events() {
  bool any = false, missing_changed = false;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t got; (got = ::read(inotify_, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (take_event(*event, missing_changed)) any = true;
    }
  }
  if (missing_changed && await_missing()) any = true;
  return any;
}

// Takes one event; answers whether it matters, and notes when a watched folder may have gone
// or come back. New folders are watched at once, with their subfolders, so files copied into
// them right after are seen as well.
bool FolderWatcher::take_event(const inotify_event& event, bool& missing_changed) {
  auto folder = folders_.find(event.wd);
  bool root = folder != folders_.end() &&
              std::find(roots_.begin(), roots_.end(), folder->second) != roots_.end();
  if (above_missing_.contains(event.wd) || (root && (event.mask & IN_IGNORED)))
    missing_changed = true;
  // A watched folder moved elsewhere is no longer the folder of its path.
  if (root && (event.mask & IN_MOVE_SELF)) ::inotify_rm_watch(inotify_, event.wd);
  if (event.mask & IN_IGNORED) {
    above_missing_.erase(event.wd);
    if (folder != folders_.end()) folders_.erase(folder);
    return false;
  }
  if (!matters(event)) return false;
  if (folder == folders_.end() && above_missing_.contains(event.wd)) return false;
  note_change(event, folder == folders_.end() ? nullptr : &folder->second);
  if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) &&
      folder != folders_.end()) {
    watch_tree((fs::path(folder->second) / event.name).string());
  }
  return true;
}

// Notes where an event changed things: in the folder it names, or for a folder that went
// away, in the folder that held it; anywhere when events were lost.
void FolderWatcher::note_change(const inotify_event& event, const std::string* folder) {
  if (!folder || (event.mask & IN_Q_OVERFLOW)) {
    changed_anywhere_ = true;
    return;
  }
  bool went = event.mask & (IN_DELETE_SELF | IN_MOVE_SELF);
  std::string where = went ? fs::path(*folder).parent_path().string() : *folder;
  if (std::find(changed_folders_.begin(), changed_folders_.end(), where) == changed_folders_.end())
    changed_folders_.push_back(std::move(where));
}

// Watches the library's folders as they are now, noting the change they are as of; answers
// whether the list has folders it did not have before.
bool FolderWatcher::watch_all() {
  never_enter_ = platform::activation_folders();
  std::vector<std::string> folders;
  {
    auto library = app_.library.lock();
    seen_ = app_.changes.latest().generation;
    if (watched_folders_ == library->watched_folders) return false;
    folders = library->watched_folders;
  }
  bool added = std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
    return !watched_folders_ || std::find(watched_folders_->begin(), watched_folders_->end(),
                                          folder) == watched_folders_->end();
  });
  watched_folders_ = folders;
  for (const auto& system : platform::system_font_directories()) folders.push_back(system);
  roots_ = folders;
  for (const auto& folder : folders) watch_tree(folder);
  return await_missing() || added;
}

// Watches each watched folder that is back, noting it as changed, and for each one still
// missing the nearest folder above it that exists; watches no longer needed for that end.
// Answers whether a folder came back.
bool FolderWatcher::await_missing() {
  bool back = false;
  std::vector<std::string> awaited;
  for (const auto& root : roots_) {
    if (left_out(root) || watching(root)) continue;
    std::string above = await_in(root);
    if (!above.empty()) {
      awaited.push_back(std::move(above));
    } else if (watching(root)) {
      back = true;
      if (std::find(changed_folders_.begin(), changed_folders_.end(), root) ==
          changed_folders_.end())
        changed_folders_.push_back(root);
    }
  }
  std::erase_if(above_missing_, [&](const auto& watch) {
    if (std::find(awaited.begin(), awaited.end(), watch.second) != awaited.end()) return false;
    if (!folders_.contains(watch.first)) ::inotify_rm_watch(inotify_, watch.first);
    return true;
  });
  return back;
}

// Watches `root` when it exists (answering nothing), else the nearest folder above it that
// exists, for its making (answering that folder). A folder made meanwhile is seen by looking
// again once the watch is there.
std::string FolderWatcher::await_in(const std::string& root) {
  for (;;) {
    fs::path above = nearest_existing(root);
    if (above == root) {
      watch_tree(root);
      return {};
    }
    int wd = ::inotify_add_watch(inotify_, above.c_str(), kAwaitEvents);
    if (wd >= 0) above_missing_[wd] = above.string();
    if (nearest_existing(root) == above) return above.string();
  }
}

bool FolderWatcher::watching(const std::string& folder) const {
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const auto& watch) { return watch.second == folder; });
}

// Watches `folder` (a link to a folder is followed) and every folder below it (links not).
// Adding a watch that exists already is harmless: inotify answers the same descriptor.
// The folders where switching on keeps its entries are left out, as the scan leaves them out.
void FolderWatcher::watch_tree(const std::string& folder) {
  if (left_out(folder) || !watch_one(folder, true)) return;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code type_error;
    if (it->is_directory(type_error) && !it->is_symlink(type_error)) {
      std::string path = it->path().string();
      if (left_out(path) || !watch_one(path, false)) it.disable_recursion_pending();
    }
  }
}

bool FolderWatcher::left_out(const std::string& folder) const {
  return std::any_of(never_enter_.begin(), never_enter_.end(),
                     [&](const std::string& skip) { return paths::same(skip, folder); });
}

bool FolderWatcher::watch_one(const std::string& folder, bool follow) {
  int wd =
      ::inotify_add_watch(inotify_, folder.c_str(), kFolderEvents | (follow ? 0 : IN_DONT_FOLLOW));
  if (wd >= 0) {
    folders_[wd] = folder;
    return true;
  }
  if (errno == ENOSPC && !limit_told_) {
    limit_told_ = true;
    app_.watch_limit_reached = true;
    log_line(
        "the kernel's limit on watched folders is reached (fs.inotify.max_user_watches): "
        "folders beyond it are rescanned when the window comes to the front");
  }
  return false;
}

}  // namespace kw::app
