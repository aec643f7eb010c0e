// The program's own folder inside the user's font folder, holding one entry per switched-on
// file that lies elsewhere. Entries are hard links or copies, never symbolic links: sandboxed
// applications see the user's font folder but cannot follow a link out of it.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace kw::platform::fontconfig {

/// How a file is present in the link folder.
enum class EntryKind { none, hard_link, copy, symbolic_link };

/// One file's entry.
struct Entry {
  std::string path;
  EntryKind kind = EntryKind::none;
  /// Whether the entry holds the file as it is now: the same file, a copy of the same size and
  /// modification time, or a symbolic link to it.
  bool current = false;
  /// The disk space the entry takes of its own (a copy's blocks; nothing for a link).
  std::uint64_t disk_bytes = 0;
};

/// The link folder of one user.
class LinkFolder {
 public:
  explicit LinkFolder(std::string folder) : folder_(std::move(folder)) {}
  const std::string& path() const { return folder_; }
  /// The path of the entry of `target` (an absolute path), whether it exists or not.
  std::string entry_path(const std::string& target) const;
  /// What the folder holds for `target`.
  Entry inspect(const std::string& target) const;
  /// Makes the entry current: a hard link when the file system allows one, else a copy;
  /// replaces a symbolic link or an out-of-date entry. Whether it changed anything.
  std::error_code place(const std::string& target, bool& changed);
  /// Removes the entry of `target`; whether there was one.
  std::error_code remove(const std::string& target, bool& removed);

 private:
  std::string folder_;
};

/// The name of the entry of `target`: a hash of its path, a dash and the end of its file name.
std::string entry_name(const std::string& target);

}  // namespace kw::platform::fontconfig
