/*
 * Keeps one user's fontconfig reject file in step with a set of paths. render_rejects writes the
 * set as an XML configuration with one <glob> per line, and parse_rejects reads back only such
 * lines. RejectList loads the file once into paths_; change edits the set, rewrites the whole file
 * through save, and restores the previous set if writing fails, so memory and disk agree.
 * expressible screens paths before they can become entries.
 */
#include "reject_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "base/files.h"
#include "base/utf8.h"

namespace kw::platform::fontconfig {
namespace {

// parse_rejects relies on each entry sitting on its own line between these markers, as
// render_rejects writes them.
constexpr std::string_view kOpen = "<glob>";
constexpr std::string_view kClose = "</glob>";

struct Entity {
  char plain;
  std::string_view escaped;
};
// escape and unescape both walk this table, so they undo each other: "a&b" becomes "a&amp;b" and
// back.
constexpr Entity kEntities[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}};

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Defaults to the character itself, replaced only when it matches an entity.
    std::string_view replacement(&c, 1);
    for (const Entity& entity : kEntities) {
      if (c == entity.plain) replacement = entity.escaped;
    }
    out += replacement;
  }
  return out;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Entity* match = nullptr;
    for (const Entity& entity : kEntities) {
      // Text that matches no entity, such as "&x;", is copied through unchanged.
      if (text.substr(i).starts_with(entity.escaped)) match = &entity;
    }
    out += match ? match->plain : text[i];
    i += match ? match->escaped.size() : 1;
  }
  return out;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_file(const std::string& file, const std::string& text) {
  // O_TRUNC overwrites a leftover temporary; O_NOFOLLOW refuses a symbolic link at that name.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return last_error();
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::error_code error = last_error();
      ::close(fd);
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return last_error();
  return {};
}

}  // namespace

std::string render_rejects(const std::set<std::string>& paths) {
  std::string out =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<!-- Written by Kernwell: the fonts switched off in its library. -->\n"
      "<fontconfig>\n"
      "  <selectfont>\n"
      "    <rejectfont>\n";
  for (const std::string& path : paths) {
    out += "      ";
    out += kOpen;
    out += escape(path);
    out += kClose;
    out += "\n";
  }
  out += "    </rejectfont>\n  </selectfont>\n</fontconfig>\n";
  return out;
}

std::set<std::string> parse_rejects(std::string_view text) {
  std::set<std::string> paths;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::size_t open = line.find(kOpen);
    std::size_t close = line.rfind(kClose);
    // rfind takes the last closing marker; since escape turns every '<' into "&lt;", no path can
    // contain one.
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::size_t start = open + kOpen.size();
    paths.insert(unescape(std::string_view(line).substr(start, close - start)));
  }
  return paths;
}

bool expressible(std::string_view path) {
  if (!utf8::valid(path)) return false;
  for (unsigned char c : path) {
    // For example "/fonts/a*.ttf" is refused: the glob would read * as a wildcard. Refusing
    // control characters also keeps newlines out, which parse_rejects needs.
    if (c < 0x20 || c == 0x7F || c == '*' || c == '?') return false;
  }
  return true;
}

std::error_code RejectList::load() {
  // Without a configuration folder there is nowhere fontconfig would read the entries from.
  if (file_.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  auto file = files::open_regular(file_);
  // A missing file is an empty list; anything but a regular file is not ours to read.
  if (file.error == ENOENT) return {};
  if (!file.is_open()) return file.error_code();
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(file.fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Replaces any earlier set rather than merging with it.
  paths_ = parse_rejects(text);
  return {};
}

std::error_code RejectList::change(const std::string& path, bool rejected) {
  // Kept so that a failed save leaves paths_ matching the file on disk.
  std::set<std::string> before = paths_;
  if (rejected) {
    paths_.insert(path);
  } else {
    paths_.erase(path);
  }
  std::error_code error = save();
  if (error) paths_ = std::move(before);
  return error;
}

std::error_code RejectList::save() const {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path file(file_);
  fs::create_directories(file.parent_path(), error);
  if (error) return error;
  // An empty list removes the file instead of writing one with no entries; an already missing file
  // counts as done.
  if (paths_.empty()) {
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return last_error();
    return {};
  }
  // fontconfig reads only names ending in ".conf", so it never sees the half-written file.
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".tmp")).string();
  // The temporary sits in the same folder, so the rename swaps in the new file at once and
  // fontconfig sees either the old file or the new one.
  if ((error = write_file(temporary, render_rejects(paths_)))) return error;
  if (::rename(temporary.c_str(), file_.c_str()) != 0) return last_error();
  return {};
}

}  // namespace kw::platform::fontconfig
