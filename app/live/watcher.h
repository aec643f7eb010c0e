// Following the disk: while the window or --serve runs, the watched folders and the system
// font folders are watched with inotify, and each burst of changes becomes one rescan.
#pragma once

#include <sys/inotify.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "state/app.h"

namespace kw::app {

/// Watches the library's folders (subfolders included, new ones as they appear) on a thread
/// of its own; a burst of changes is applied as one rescan once the folders are quiet for
/// `kQuiet`, published as a change made by `kFolderWatcher` when it found something changed.
/// The rescan looks only at the folders where the events happened, unless events were lost. A
/// watched folder that is removed, or missing, is awaited from the nearest folder above it
/// that exists; when it is made again it is watched and rescanned.
class FolderWatcher {
 public:
  static constexpr std::chrono::milliseconds kQuiet{250};
  /// How often the library's folder list is looked at for folders added or removed.
  static constexpr std::chrono::milliseconds kFolderListCheck{100};

  explicit FolderWatcher(App& app);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

 private:
  void run();
  bool take_events();
  bool take_event(const inotify_event& event, bool& missing_changed);
  void note_change(const inotify_event& event, const std::string* folder);
  bool watch_all();
  void watch_tree(const std::string& folder);
  bool watch_one(const std::string& folder, bool follow);
  bool left_out(const std::string& folder) const;
  bool await_missing();
  bool watching(const std::string& folder) const;
  std::string await_in(const std::string& folder);

  App& app_;
  int inotify_ = -1;
  int wake_[2] = {-1, -1};
  std::map<int, std::string> folders_;  // by watch descriptor
  std::vector<std::string> roots_;      // the folders watched with all below them
  // Folders above missing roots, watched only to see those roots made again.
  std::map<int, std::string> above_missing_;
  std::vector<std::string> never_enter_;  // where switching on keeps its entries
  // The library's folder list as last watched (none before the first time).
  std::optional<std::vector<std::string>> watched_folders_;
  std::uint64_t seen_ = 0;  // the change that list is as of
  // Where the pending burst changed things: these folders (and below), or anywhere.
  std::vector<std::string> changed_folders_;
  bool changed_anywhere_ = false;
  bool limit_told_ = false;
  std::thread thread_;
};

}  // namespace kw::app
