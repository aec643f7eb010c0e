#include <fontconfig/fontconfig.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "activation.h"
#include "base/paths.h"
#include "reject_list.h"
#include "xdg.h"

namespace kw::platform::fontconfig {
namespace {

namespace fs = std::filesystem;

using Kind = ManagerAnswer::Kind;

// fontconfig keeps no registrations of its own; these codes say the same as CoreText's.
constexpr long kAlreadyRegistered = 105;
constexpr long kNotRegistered = 201;
// A link's name: a hash of the target's path, a dash, and at most this much of its file name.
constexpr std::size_t kNameTail = 200;

ManagerAnswer refused(long code, std::string description) {
  return {Kind::refused, ManagerError{code, std::move(description)}};
}

ManagerAnswer refused(std::error_code error) { return refused(error.value(), error.message()); }

ManagerAnswer refused_errno() { return refused(std::error_code(errno, std::generic_category())); }

// Sixteen hex digits of the SHA-256 of the path: one link name per target path.
std::string path_hash(const std::string& path) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(path.data(), path.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < 8 && i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

// The name has no slash and never is "." or "..", so the link stays inside the link folder.
std::string link_name(const std::string& target) {
  std::string name = fs::path(target).filename().string();
  std::size_t start = name.size() > kNameTail ? name.size() - kNameTail : 0;
  // Keeps the end (with the extension), starting on a whole UTF-8 character.
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;
  return path_hash(target) + "-" + name.substr(start);
}

// The fontconfig activation of one user: links in a folder of the program's own for files
// elsewhere, reject entries for files in the user's font folders (always seen by fontconfig).
class FontconfigManager : public FontManager {
 public:
  FontconfigManager() : user_folders_(xdg::user_font_directories()), rejects_(rejects_file()) {
    if (auto data = xdg::data_home()) link_folder_ = (fs::path(*data) / "fonts/kernwell").string();
  }

  std::string_view name() const override { return "fontconfig"; }

  ManagerAnswer register_file(const std::string& path) override {
    if (link_folder_.empty()) return no_home();
    std::error_code error;
    std::string target = fs::absolute(path, error).string();
    if (error) return refused(error);
    if (in_user_folders(target)) return allow(target);
    return link(target);
  }

  ManagerAnswer unregister_file(const std::string& path) override {
    if (link_folder_.empty()) return no_home();
    std::error_code error;
    std::string target = fs::absolute(path, error).string();
    if (error) return refused(error);
    fs::path link = link_path(target);
    if (links_to(link, target)) {
      if (::unlink(link.c_str()) != 0) return refused_errno();
      links_changed_ = true;
      return {};
    }
    if (in_user_folders(target)) return reject(target);
    return refused(kNotRegistered, "the font is not registered");
  }

  // Brings fontconfig's caches of the link folder and its parent up to date, so the next
  // program to start finds them valid and sees the links without scanning again.
  void finish() override {
    if (!links_changed_) return;
    FcConfig* config = FcInitLoadConfig();
    if (config == nullptr) return;
    for (const fs::path& folder : {fs::path(link_folder_).parent_path(), fs::path(link_folder_)}) {
      const auto* name = reinterpret_cast<const FcChar8*>(folder.c_str());
      if (FcCache* cache = FcDirCacheRead(name, FcFalse, config)) FcDirCacheUnload(cache);
    }
    FcConfigDestroy(config);
  }

 private:
  static std::string rejects_file() {
    auto config = xdg::config_home();
    if (!config) return "";
    return (fs::path(*config) / "fontconfig/conf.d/90-kernwell-rejects.conf").string();
  }

  static ManagerAnswer no_home() { return refused(ENOENT, "there is no home folder for fonts"); }

  bool in_user_folders(const std::string& target) const {
    std::string normal = fs::path(target).lexically_normal().string();
    for (const std::string& folder : user_folders_) {
      if (paths::inside(normal, fs::path(folder).lexically_normal().string())) return true;
    }
    return false;
  }

  fs::path link_path(const std::string& target) const {
    return fs::path(link_folder_) / link_name(target);
  }

  static bool links_to(const fs::path& link, const std::string& target) {
    std::error_code error;
    return fs::read_symlink(link, error) == fs::path(target) && !error;
  }

  ManagerAnswer link(const std::string& target) {
    fs::path link = link_path(target);
    if (links_to(link, target)) return refused(kAlreadyRegistered, "the font is registered");
    // A linked folder would bring every font inside it along.
    struct stat info;
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      return refused(std::make_error_code(std::errc::is_a_directory));
    }
    std::error_code error;
    fs::create_directories(link_folder_, error);
    if (error) return refused(error);
    if (::symlink(target.c_str(), link.c_str()) != 0) return refused_errno();
    links_changed_ = true;
    return {};
  }

  ManagerAnswer allow(const std::string& target) {
    std::string entry = fs::path(target).lexically_normal().string();
    if (std::error_code error = load_rejects()) return refused(error);
    if (!rejects_.contains(entry)) return refused(kAlreadyRegistered, "the font is registered");
    if (std::error_code error = rejects_.change(entry, false)) return refused(error);
    return {};
  }

  ManagerAnswer reject(const std::string& target) {
    std::string entry = fs::path(target).lexically_normal().string();
    if (!expressible(entry)) return {Kind::unreadable_path, std::nullopt};
    if (std::error_code error = load_rejects()) return refused(error);
    if (rejects_.contains(entry)) return refused(kNotRegistered, "the font is not registered");
    if (std::error_code error = rejects_.change(entry, true)) return refused(error);
    return {};
  }

  std::error_code load_rejects() {
    if (rejects_loaded_) return {};
    std::error_code error = rejects_.load();
    rejects_loaded_ = !error;
    return error;
  }

  std::vector<std::string> user_folders_;
  std::string link_folder_;
  RejectList rejects_;
  bool rejects_loaded_ = false;
  bool links_changed_ = false;
};

// One batch at a time: the reject file is read, changed and rewritten by one batch only.
std::mutex batch_mutex;

}  // namespace

std::vector<ActivationOutcome> activate(const std::vector<std::string>& paths) {
  std::lock_guard lock(batch_mutex);
  FontconfigManager manager;
  return platform::activate(manager, paths);
}

std::vector<ActivationOutcome> deactivate(const std::vector<std::string>& paths) {
  std::lock_guard lock(batch_mutex);
  FontconfigManager manager;
  return platform::deactivate(manager, paths);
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
