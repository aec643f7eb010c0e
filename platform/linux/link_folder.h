// The program's own folder inside the user's font folder, holding one entry per switched-on
// file that lies elsewhere. Entries are hard links or copies of regular files, never symbolic
// links: sandboxed applications see the user's font folder but cannot follow a link out of it,
// and fontconfig opens every entry whenever it rebuilds the folder's cache, so nothing there may
// ever become a FIFO or a device.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "base/files.h"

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

/// A regular file held by its inode, not by its name: what is checked is what gets linked or
/// copied, whatever the name points to meanwhile.
struct HeldFile {
  files::Descriptor fd;  // opened as a path only (O_PATH): it names the inode, reads nothing
  struct stat info {};
  /// Why there is none: the system's error, EISDIR for a folder, EINVAL for anything else that is
  /// not a regular file (a symbolic link included), EFBIG above font::kLargestFontFile.
  std::error_code error;
  /// Whether a file is held.
  bool held() const { return fd.get() >= 0; }
  /// A name that reaches this inode and no other (/proc/self/fd/N).
  std::string name() const;
};

/// Holds the regular file `path` names itself (a symbolic link as its last name is not followed),
/// without opening it to read: a FIFO or a device is never waited on.
HeldFile hold(const std::string& path);

/// The link folder of one user.
class LinkFolder {
 public:
  explicit LinkFolder(std::string folder) : folder_(std::move(folder)) {}
  const std::string& path() const { return folder_; }
  /// The path of the entry of `target` (an absolute path), whether it exists or not.
  std::string entry_path(const std::string& target) const;
  /// What the folder holds for `target`, compared with the file `target` names itself.
  Entry inspect(const std::string& target) const;
  /// Makes the entry of `target` the file held: a hard link when the file system allows one,
  /// else a copy; replaces a symbolic link or an out-of-date entry. Whether it changed anything.
  std::error_code place(const std::string& target, const HeldFile& file, bool& changed);
  /// Removes the entry of `target`; whether there was one.
  std::error_code remove(const std::string& target, bool& removed);
  /// Removes every entry that is not a regular file (left by earlier versions); whether any.
  bool remove_strays();
  /// Whether a file of the folder changed (its inode's change time) at or after `time`.
  bool changed_since(const struct timespec& time) const;

 private:
  Entry inspect(const std::string& target, const struct stat* original) const;

  std::string folder_;
};

/// The name of the entry of `target`: a hash of its path, a dash and the end of its file name.
std::string entry_name(const std::string& target);

}  // namespace kw::platform::fontconfig
