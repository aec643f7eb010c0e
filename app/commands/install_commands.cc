// Installing font files (single files, folders of them, archives, or bytes the page uploads)
// into the user's font folder or a watched folder.
//
// Nothing reaches the target folder unchecked: every file is first written into a private
// folder inside the target (on its file system), read there with the font reader, and only
// then renamed into place under a name no other file holds. The private folder goes at the end,
// with whatever was refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "archive/archive.h"
#include "base/files.h"
#include "base/utf8.h"
#include "commands/command_table.h"
#include "commands/installed.h"
#include "commands/views.h"
#include "font/font.h"
#include "platform/activation.h"
#include "platform/platform.h"
#include "state/log.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;

// Files one call may install: far beyond a family, and a bound on the work of one call.
constexpr std::size_t kFilesAtMost = 10'000;

std::string system_error(const std::string& what, int error) {
  return what + ": " + std::strerror(error) + " (" + std::to_string(error) + ")";
}

// A folder of the process's own inside the target, removed with its contents at the end.
class Staging {
 public:
  explicit Staging(const std::string& target) : path_(target + "/.kernwell-install-XXXXXX") {
    if (::mkdtemp(path_.data()) == nullptr) {
      throw std::runtime_error(system_error("could not write into " + target, errno));
    }
  }
  ~Staging() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  /// A new name inside it, for a file or a folder.
  std::string next() { return path_ + "/" + std::to_string(count_++); }

 private:
  std::string path_;
  std::size_t count_ = 0;
};

// What became of one file the caller named (or one file of an archive it named).
struct Outcome {
  std::string name;
  std::string path;      // where it is installed; empty when refused
  std::string reason;    // why it was refused
  bool already = false;  // the same bytes were already there under that name
};

// Copies `in` into a new file at `to`; the reason when it could not.
std::optional<std::string> copy_into(int in, const std::string& to) {
  files::Descriptor out(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) return system_error("could not be copied", errno);
  std::vector<char> block(std::size_t{1} << 20);
  for (;;) {
    std::int64_t got = files::read_fully(in, block.data(), block.size());
    if (got < 0) return system_error("could not be read", errno);
    if (got == 0) break;
    if (::write(out.get(), block.data(), static_cast<std::size_t>(got)) != got) {
      return system_error("could not be copied", errno);
    }
  }
  if (!out.close()) return system_error("could not be copied", errno);
  return std::nullopt;
}

// Whether two regular files hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
  auto one = files::open_regular(a), other = files::open_regular(b);
  if (!one.is_open() || !other.is_open() || one.size != other.size) return false;
  std::vector<char> x(std::size_t{1} << 20), y(x.size());
  for (;;) {
    auto got = files::read_fully(one.fd.get(), x.data(), x.size());
    if (got != files::read_fully(other.fd.get(), y.data(), y.size()) || got < 0) return false;
    if (got == 0) return true;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(got)) != 0) return false;
  }
}

// Renames `from` to `to` unless `to` exists: 0, or the system's error number.
int rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system without the flag: a link never replaces a name either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// "name.ttf", then "name (2).ttf", "name (3).ttf", ...
std::string numbered(const std::string& file_name, int number) {
  if (number == 1) return file_name;
  std::string_view ext;
  bool has_ext = paths::extension(file_name, ext);
  std::string stem(has_ext ? file_name.substr(0, file_name.size() - ext.size() - 1) : file_name);
  return stem + " (" + std::to_string(number) + ")" + (has_ext ? "." + std::string(ext) : "");
}

// The last part of a name given by an archive or an upload, where '\' also separates.
std::string base_name(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Whether the name ends in .woff or .woff2 (in any case).
bool is_web_font(std::string_view name) {
  std::string_view ext;
  if (!paths::extension(name, ext)) return false;
  std::string lower(ext);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "woff" || lower == "woff2";
}

// The entries of an archive worth taking: font files, but not the hidden copies of their
// metadata that archives made on a Mac carry ("__MACOSX/._Font.ttf").
bool wanted_in_archive(std::string_view name) {
  return library::is_font_file_name(name) && !base_name(name).starts_with('.') &&
         !name.starts_with("__MACOSX/");
}

class Installer {
 public:
  explicit Installer(const std::string& target) : target_(target), staging_(target) {}

  // A font file, a folder of them or an archive, named by its full path.
  void add_path(const std::string& path) {
    std::error_code error;
    if (!fs::path(path).is_absolute()) return refuse(path, "must be a full path, starting with /");
    if (!fs::is_directory(path, error)) return add_file(path, path);
    auto found = library::find_font_files({path}, platform::activation_folders());
    if (found.empty()) return refuse(path, "holds no font files");
    for (const auto& file : found) add_file(file, file);
  }

  // Bytes the page uploaded, with the file name they came with.
  void add_upload(const std::string& name, const std::optional<std::string>& bytes) {
    if (!bytes) return refuse(name, "arrived damaged (its data is not base64)");
    if (bytes->size() > font::kLargestFontFile) return refuse(name, too_large());
    std::string staged = staging_.next();
    std::FILE* out = std::fopen(staged.c_str(), "wbx");
    bool written = out && std::fwrite(bytes->data(), 1, bytes->size(), out) == bytes->size();
    if (out && std::fclose(out) != 0) written = false;
    if (!written) return refuse(name, "could not be written into " + target_);
    if (archive::is_archive_name(name)) return add_file(name, staged);
    if (!library::is_font_file_name(name)) return refuse(name, not_a_font());
    place(name, base_name(name), staged);
  }

  const std::vector<Outcome>& outcomes() const { return outcomes_; }

 private:
  void add_file(const std::string& name, const std::string& path) {
    if (!archive::is_archive_name(name) && !library::is_font_file_name(name)) {
      return refuse(name, not_a_font());
    }
    auto file = files::open_regular(path);
    if (!file.is_open()) return refuse(name, "could not be opened: " + file.problem());
    if (archive::is_archive_name(name)) return add_archive(name, file.fd.get());
    if (file.size > font::kLargestFontFile) return refuse(name, too_large());
    std::string staged = staging_.next();
    if (auto problem = copy_into(file.fd.get(), staged)) return refuse(name, *problem);
    place(name, base_name(name), staged);
  }

  void add_archive(const std::string& name, int fd) {
    std::string folder = staging_.next();
    if (::mkdir(folder.c_str(), 0700) != 0) {
      return refuse(name, system_error("could not be unpacked", errno));
    }
    archive::Limits limits{font::kLargestFontFile};
    auto taken = archive::extract(fd, folder, limits, wanted_in_archive);
    if (!taken.refusal.empty()) return refuse(name, "is refused as a whole: " + taken.refusal);
    if (taken.files.empty()) return refuse(name, "holds no font files");
    for (const auto& file : taken.files) {
      place(base_name(name) + ": " + file.name, base_name(file.name), file.path);
    }
  }

  // Reads the staged file as a font and, when every face reads, renames it into the target.
  void place(const std::string& name, const std::string& file_name, const std::string& staged) {
    if (!utf8::valid(file_name) || file_name.empty() || file_name.front() == '.') {
      return refuse(name, "has a file name Kernwell cannot use (hidden, or not valid UTF-8)");
    }
    if (is_web_font(file_name)) {
      return refuse(name,
                    "is a web font (WOFF), which desktop applications do not read: "
                    "install the .ttf or .otf it was made from");
    }
    auto faces = font::read_file_faces(staged);
    if (!faces || faces->empty()) return refuse(name, "could not be read as a font");
    for (const auto& face : *faces) {
      if (!face.face) return refuse(name, "is not a font Kernwell can read: " + face.error);
    }
    for (int number = 1; number < 1000; ++number) {
      std::string to = target_ + "/" + numbered(file_name, number);
      int error = rename_new(staged, to);
      if (error == 0) return installed(name, to, false);
      if (error != EEXIST) return refuse(name, system_error("could not be installed", error));
      if (same_bytes(staged, to)) return installed(name, to, true);
    }
    refuse(name, "has a name that 999 other files in " + target_ + " hold already");
  }

  void installed(const std::string& name, const std::string& path, bool already) {
    outcomes_.push_back({name, path, {}, already});
  }
  void refuse(const std::string& name, const std::string& reason) {
    outcomes_.push_back({name, {}, reason, false});
  }
  static std::string not_a_font() {
    return "is not a font file (fonts end in .ttf, .otf, .ttc, .otc or .dfont; archives in .zip "
           "or .tar)";
  }
  static std::string too_large() {
    return "is larger than " + std::to_string(font::kLargestFontFile >> 20) +
           " MiB, beyond any font";
  }

  std::string target_;
  Staging staging_;
  std::vector<Outcome> outcomes_;
};

// The folder to install into: the user's font folder, else one of the watched folders.
std::string target_folder(App& app, const std::optional<std::string>& folder) {
  auto own = platform::user_font_folder();
  if (!folder || (own && paths::same(*folder, *own))) {
    if (!own) throw ArgumentError{"folder", "must be given: there is no home folder"};
    std::error_code error;
    fs::create_directories(*own, error);
    if (error) throw std::runtime_error("could not make " + *own + ": " + error.message());
    return paths::normal(*own);
  }
  for (const auto& system : platform::protected_font_directories()) {
    if (paths::inside(*folder, system)) {
      throw ArgumentError{"folder", "belongs to the system, whose package manager keeps its fonts"};
    }
  }
  auto library = app.library.lock();
  for (const auto& watched : library->watched_folders) {
    if (paths::same(watched, *folder) && fs::is_directory(watched)) return paths::normal(watched);
  }
  throw ArgumentError{"folder", "must be one of the watched folders or your font folder"};
}

// Watches the target when no watched folder holds it yet (the user's font folder made now).
bool watch(App& app, const std::string& target) {
  auto library = app.library.lock();
  auto& folders = library->watched_folders;
  for (const auto& f : folders) {
    if (paths::inside(target, f)) return false;
  }
  folders.push_back(target);
  return true;
}

// Scans the target, switches on what was asked, saves and answers the report.
std::string finish(App& app, const std::string& target, const Installer& installer, bool on) {
  std::vector<std::string> fresh;
  for (const auto& outcome : installer.outcomes()) {
    if (!outcome.path.empty() && !outcome.already) fresh.push_back(outcome.path);
  }
  bool watched = watch(app, target);
  if (!fresh.empty() || watched) rescan_library(app, {target});
  std::vector<platform::ActivationOutcome> failed;
  // Files in a folder fontconfig reads are on for applications at once: registering them
  // records that, after fontconfig confirms it lists them.
  if (!fresh.empty() && (on || seen_by_fontconfig(target))) failed = switch_on(app, fresh);
  app.save();
  json::Writer out;
  out.begin_object().key("folder").string(target).key("installed").begin_array();
  for (const auto& o : installer.outcomes()) {
    if (o.path.empty()) continue;
    out.begin_object().key("name").string(o.name).key("path").string(o.path);
    out.key("already").boolean(o.already).end_object();
  }
  out.end_array().key("refused").begin_array();
  for (const auto& o : installer.outcomes()) {
    if (o.path.empty())
      out.begin_object().key("name").string(o.name).key("reason").string(o.reason).end_object();
  }
  out.end_array().key("failures").begin_array();
  for (const auto& outcome : failed) platform::write(out, outcome);
  out.end_array().key("snapshot").raw(snapshot(app)).end_object();
  for (const auto& o : installer.outcomes()) {
    log_line(o.path.empty() ? "install: refused " + o.name + ": " + o.reason
                            : "install: " + o.name + " as " + o.path);
  }
  return out.take();
}

std::string answer_install_fonts(App& app, const Args& args) {
  auto paths = args.strings("paths");
  auto folder = args.optional_string("folder");
  bool on = args.boolean("on");
  std::string target = target_folder(app, folder);
  Installer installer(target);
  for (const auto& path : paths) installer.add_path(path);
  return finish(app, target, installer, on);
}

// Standard base64 (RFC 4648, padding optional); nothing for any other character.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  for (char c : text) {
    int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count % 4 == 0) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
    }
  }
  if (count % 4 == 1) return std::nullopt;
  if (count % 4 >= 2) out += static_cast<char>(bits >> (count % 4 == 2 ? 4 : 10));
  if (count % 4 == 3) out += static_cast<char>(bits >> 2);
  return out;
}

std::string answer_upload_fonts(App& app, const Args& args) {
  auto names = args.strings("names");
  auto data = args.strings("data");
  auto folder = args.optional_string("folder");
  bool on = args.boolean("on");
  if (names.size() != data.size()) throw ArgumentError{"data", "must hold one entry per name"};
  std::string target = target_folder(app, folder);
  Installer installer(target);
  for (std::size_t i = 0; i < names.size(); ++i) {
    installer.add_upload(names[i], from_base64(data[i]));
    data[i] = {};
  }
  return finish(app, target, installer, on);
}

constexpr Command kInstallCommands[] = {
    {"install_fonts",
     answer_install_fonts,
     {{"paths", ArgType::strings, kFilesAtMost},
      {"folder", ArgType::optional_string},
      {"on", ArgType::boolean}},
     true},
    {"upload_fonts",
     answer_upload_fonts,
     {{"names", ArgType::strings, kFilesAtMost},
      {"data", ArgType::strings, kFilesAtMost},
      {"folder", ArgType::optional_string},
      {"on", ArgType::boolean}},
     true},
};

}  // namespace

bool seen_by_fontconfig(const std::string& folder) {
  for (const auto& fonts : platform::system_font_directories()) {
    if (paths::inside(folder, fonts)) return true;
  }
  return false;
}

std::vector<platform::ActivationOutcome> switch_on(App& app,
                                                   const std::vector<std::string>& files) {
  auto outcomes = platform::activate(files);
  std::vector<platform::ActivationOutcome> failed;
  auto library = app.library.lock();
  for (auto& outcome : outcomes) {
    if (outcome.ok) {
      library->activated.insert(outcome.path);
    } else {
      failed.push_back(std::move(outcome));
    }
  }
  return failed;
}

std::span<const Command> install_commands() { return kInstallCommands; }

}  // namespace kw::app
