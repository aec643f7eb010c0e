/*
 * Turns file names that are not valid UTF-8 into printable escaped text and tracks which such
 * files scans left out. A scan first splits its files with take_non_utf8, then keep_left_out
 * records the split-off paths in escaped form, replacing the entries of the folders just rescanned
 * and reporting only names it did not hold before.
 */
#include "state/file_names.h"

#include <algorithm>
#include <cstdio>

#include "base/paths.h"
#include "base/utf8.h"

namespace kw::app {
namespace {

void append_escape(std::string& out, unsigned char byte) {
  // Room for a backslash, an x, two hex digits and the terminating zero: byte 0xC3 becomes \xc3.
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02x", byte);
  out += hex;
}

}  // namespace

std::string escaped_path(std::string_view path) {
  std::string out;
  for (std::size_t pos = 0; pos < path.size();) {
    std::size_t start = pos;
    // Advances `pos` past one sequence, so `bytes` is exactly the sequence decoded.
    std::uint32_t cp = utf8::next(path, pos);
    std::string_view bytes = path.substr(start, pos - start);
    // U+FFFD stands for an ill-formed sequence unless the bytes spell it.
    bool ill_formed = cp == 0xFFFD && bytes != "\xEF\xBF\xBD";
    // Escaping every byte of the sequence, backslash included (\x5c), keeps a written \x escape
    // distinct from a literal backslash in the name.
    if (ill_formed || cp < 0x20 || cp == 0x7F || cp == '\\') {
      for (unsigned char byte : bytes) append_escape(out, byte);
    } else {
      out += bytes;
    }
  }
  return out;
}

std::vector<std::string> take_non_utf8(std::vector<std::string>& files) {
  // Valid paths move to the front in their order; the rest, from `odd` on, are moved out.
  auto odd = std::stable_partition(files.begin(), files.end(),
                                   [](const std::string& path) { return utf8::valid(path); });
  std::vector<std::string> taken(std::make_move_iterator(odd),
                                 std::make_move_iterator(files.end()));
  files.erase(odd, files.end());
  return taken;
}

std::vector<std::string> keep_left_out(library::PathSet& kept,
                                       const std::vector<std::string>& found,
                                       const std::vector<std::string>& scope) {
  // Escaping keeps a folder's path a prefix of the paths inside it, so escaped paths compare
  // with escaped folders.
  std::vector<std::string> folders;
  folders.reserve(scope.size());
  for (const auto& folder : scope) folders.push_back(escaped_path(folder));
  library::PathSet earlier = std::exchange(kept, {});
  for (const auto& name : earlier) {
    // An empty scope means every folder was rescanned, so every earlier name is dropped and
    // `found` supplies those still left out.
    bool rescanned = folders.empty() ||
                     std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
                       return paths::inside(name, folder);
                     });
    if (!rescanned) kept.insert(name);
  }
  std::vector<std::string> newly;
  for (const auto& path : found) {
    std::string name = escaped_path(path);
    // Only names absent before count as new, so a rescan does not report the same file again.
    if (!earlier.contains(name)) newly.push_back(name);
    kept.insert(std::move(name));
  }
  return newly;
}

}  // namespace kw::app
