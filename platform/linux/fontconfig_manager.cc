#include "fontconfig_manager.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "base/paths.h"
#include "fontconfig_view.h"
#include "reject_list.h"
#include "xdg.h"

namespace kw::platform::fontconfig {
namespace {

namespace fs = std::filesystem;

using Kind = ManagerAnswer::Kind;

ManagerAnswer refused(long code, std::string description) {
  return {Kind::refused, ManagerError{code, std::move(description)}};
}

ManagerAnswer refused(std::error_code error) { return refused(error.value(), error.message()); }

ManagerAnswer refused(std::errc error) { return refused(std::make_error_code(error)); }

ManagerAnswer answer(bool changed) { return {changed ? Kind::done : Kind::unchanged, {}}; }

std::string normal(const std::string& path) { return fs::path(path).lexically_normal().string(); }

// Registers files by an entry in the link folder (elsewhere) or by removing their reject entry
// (in the user's font folders, which fontconfig always reads); unregisters by the reverse.
class FontconfigManager : public FontManager {
 public:
  FontconfigManager() : folders_(user_folders()), rejects_(folders_.rejects) {}

  std::string_view name() const override { return "fontconfig"; }

  ManagerAnswer register_file(const std::string& path) override {
    std::error_code error;
    std::string target = fs::absolute(path, error).string();
    if (error) return refused(error);
    // Only a regular file of its own name is taken: a FIFO or a device would block or never
    // end, a symbolic link could lead anywhere, a folder would bring every font inside it.
    HeldFile file = hold(target);
    if (file.error == std::errc::invalid_argument) return {Kind::unreadable_font, {}};
    if (file.error) return refused(file.error);
    bool inside = in_user_folders(folders_, target);
    if (!inside && folders_.links.path().empty()) return no_home();
    if (!readable(file.name())) return {Kind::unreadable_font, {}};
    if (inside) return allow(target);
    bool changed = false;
    if ((error = folders_.links.place(target, file, changed))) return refused(error);
    links_changed_ |= changed;
    return answer(changed);
  }

  ManagerAnswer unregister_file(const std::string& path) override {
    std::error_code error;
    std::string target = fs::absolute(path, error).string();
    if (error) return refused(error);
    if (folders_.links.path().empty()) return no_home();
    bool removed = false;
    if ((error = folders_.links.remove(target, removed))) return refused(error);
    links_changed_ |= removed;
    if (removed) return {};
    if (in_user_folders(folders_, target)) return reject(target);
    return answer(false);
  }

  // Brings fontconfig's caches of the link folder and its parent up to date, so the next
  // program to start finds them valid and sees the entries without scanning again. What an
  // earlier version left there that is not a regular file goes first: fontconfig would open it.
  void finish() override {
    links_changed_ |= folders_.links.remove_strays();
    if (!links_changed_) return;
    const std::string& folder = folders_.links.path();
    refresh_caches({fs::path(folder).parent_path().string(), folder});
    links_changed_ = false;
  }

  // Asks a configuration read afresh whether each switch took effect; a file switched on that
  // it does not list loses its entry again, so nothing is left that the library does not record.
  void confirm(Direction direction, std::vector<ActivationOutcome>& outcomes) {
    FreshConfig fresh;
    for (ActivationOutcome& outcome : outcomes) {
      if (!outcome.ok) continue;
      std::error_code error;
      std::string target = fs::absolute(outcome.path, error).string();
      bool listed = false;
      for (const std::string& path : listed_paths(folders_, target)) {
        listed = listed || fresh.files().contains(normal(path));
      }
      if (listed == (direction == Direction::on)) continue;
      outcome.ok = false;
      outcome.reason = !fresh.loaded() ? "fontconfig cannot read its configuration"
                       : listed        ? "fontconfig still lists this file from a folder of its "
                                         "own configuration"
                                       : "fontconfig does not list this file: a rule of its "
                                         "configuration leaves it out";
      if (direction == Direction::on) undo(target);
    }
    finish();
  }

 private:
  static ManagerAnswer no_home() { return refused(ENOENT, "there is no home folder for fonts"); }

  void undo(const std::string& target) {
    bool removed = false;
    folders_.links.remove(target, removed);
    links_changed_ |= removed;
  }

  ManagerAnswer allow(const std::string& target) {
    std::string entry = normal(target);
    if (std::error_code error = load_rejects()) return refused(error);
    if (!rejects_.contains(entry)) return answer(false);
    if (std::error_code error = rejects_.change(entry, false)) return refused(error);
    return {};
  }

  ManagerAnswer reject(const std::string& target) {
    std::string entry = normal(target);
    // An entry for a folder would hide every font inside it.
    struct stat info;
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return refused(std::errc::is_a_directory);
    }
    if (!expressible(entry)) return {Kind::unreadable_path, std::nullopt};
    if (std::error_code error = load_rejects()) return refused(error);
    if (rejects_.contains(entry)) return answer(false);
    if (std::error_code error = rejects_.change(entry, true)) return refused(error);
    return {};
  }

  std::error_code load_rejects() {
    if (rejects_loaded_) return {};
    std::error_code error = rejects_.load();
    rejects_loaded_ = !error;
    return error;
  }

  UserFolders folders_;
  RejectList rejects_;
  bool rejects_loaded_ = false;
  bool links_changed_ = false;
};

std::vector<ActivationOutcome> checked(const std::vector<std::string>& paths, Direction direction) {
  std::lock_guard lock(batch_mutex());
  FontconfigManager manager;
  auto outcomes = direction == Direction::on ? platform::activate(manager, paths)
                                             : platform::deactivate(manager, paths);
  if (!paths.empty()) manager.confirm(direction, outcomes);
  return outcomes;
}

}  // namespace

std::mutex& batch_mutex() {
  // One batch at a time: the reject file is read, changed and rewritten by one batch only.
  static std::mutex mutex;
  return mutex;
}

UserFolders user_folders() {
  UserFolders folders{xdg::user_font_directories(), LinkFolder(""), ""};
  if (auto data = xdg::data_home()) {
    folders.links = LinkFolder((fs::path(*data) / "fonts/kernwell").string());
  }
  if (auto config = xdg::config_home()) {
    folders.rejects = (fs::path(*config) / "fontconfig/conf.d/90-kernwell-rejects.conf").string();
  }
  return folders;
}

bool in_user_folders(const UserFolders& folders, const std::string& path) {
  std::string normal_path = normal(path);
  for (const std::string& folder : folders.fonts) {
    if (paths::inside(normal_path, normal(folder))) return true;
  }
  return false;
}

std::vector<std::string> listed_paths(const UserFolders& folders, const std::string& path) {
  std::vector<std::string> paths{normal(path)};
  if (!folders.links.path().empty()) paths.push_back(normal(folders.links.entry_path(path)));
  return paths;
}

std::vector<ActivationOutcome> switch_unchecked(const std::vector<std::string>& paths,
                                                Direction direction) {
  std::lock_guard lock(batch_mutex());
  FontconfigManager manager;
  return direction == Direction::on ? platform::activate(manager, paths)
                                    : platform::deactivate(manager, paths);
}

std::vector<ActivationOutcome> activate(const std::vector<std::string>& paths) {
  return checked(paths, Direction::on);
}

std::vector<ActivationOutcome> deactivate(const std::vector<std::string>& paths) {
  return checked(paths, Direction::off);
}

}  // namespace kw::platform::fontconfig

namespace kw::platform {

std::vector<ActivationOutcome> activate(const std::vector<std::string>& paths) {
  return fontconfig::activate(paths);
}

std::vector<ActivationOutcome> deactivate(const std::vector<std::string>& paths) {
  return fontconfig::deactivate(paths);
}

}  // namespace kw::platform
