// The freedesktop.org trash: files go there through GIO, and come back
// from the home trash ($XDG_DATA_HOME/Trash) by its own layout, which GIO does not read without
// the gvfs daemon: files/<name> beside info/<name>.trashinfo naming the original path.
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/platform.h"
#include "xdg.h"

namespace kw::platform {
namespace {

namespace fs = std::filesystem;

// The text of a .trashinfo's Path key with its %XX escapes read.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
        std::isxdigit(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The Path and DeletionDate of a .trashinfo file (small: its two lines).
std::pair<std::string, std::string> trash_info(const fs::path& file) {
  std::ifstream in(file);
  std::string line, path, date;
  while (std::getline(in, line) && line.size() < 65536) {
    if (line.starts_with("Path=")) path = unescaped(line.substr(5));
    if (line.starts_with("DeletionDate=")) date = line.substr(13);
  }
  return {path, date};
}

}  // namespace

std::optional<std::string> move_to_trash(const std::string& path) {
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()),
                                                         g_object_unref);
  GError* error = nullptr;
  if (g_file_trash(file.get(), nullptr, &error)) return std::nullopt;
  std::string why = error != nullptr ? error->message : "the trash refused it";
  g_clear_error(&error);
  return why;
}

std::optional<std::string> restore_from_trash(const std::string& path) {
  auto data = xdg::data_home();
  if (!data) return "there is no trash folder without a home";
  fs::path trash = fs::path(*data) / "Trash";
  std::error_code error;
  fs::path newest;
  std::string newest_date;
  for (const auto& entry : fs::directory_iterator(trash / "info", error)) {
    if (entry.path().extension() != ".trashinfo") continue;
    auto [original, date] = trash_info(entry.path());
    if (original == path && (newest.empty() || date > newest_date)) {
      newest = entry.path();
      newest_date = date;
    }
  }
  if (newest.empty()) return "it is no longer in the trash";
  fs::path file = trash / "files" / newest.stem();
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    return errno == EEXIST ? "another file has taken its name" : std::strerror(errno);
  }
  fs::remove(newest, error);
  return std::nullopt;
}

}  // namespace kw::platform
