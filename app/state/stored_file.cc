// library.json on disk. Only regular files are read, opened without blocking, so that a FIFO
// or a device in its place is refused instead of hanging the program.
#include "state/stored_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"

namespace kw::app {
namespace {

namespace fs = std::filesystem;

std::string system_error() { return std::strerror(errno); }

bool read_exactly(int fd, char* into, std::size_t size) {
  std::int64_t got = files::read_fully(fd, into, size);
  if (got < 0) return false;
  if (static_cast<std::size_t>(got) < size) {
    errno = EIO;  // the file shrank while it was read: another writer, never ours
    return false;
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

StoredFile read_stored_file(const fs::path& path) {
  auto file = files::open_regular(path);
  if (file.error == ENOENT) return {};
  if (file.error != 0) return {std::nullopt, file.problem()};
  if (!file.is_open()) return {std::nullopt, "it is not a regular file"};
  const std::uint64_t size = file.size;
  if (size > kStoredFileAtMost) {
    return {std::nullopt, "it holds " + megabytes(size) + ", more than the " +
                              megabytes(kStoredFileAtMost) + " a library can take"};
  }
  // One read into a buffer the JSON parser reads in place.
  simdjson::padded_string text(static_cast<std::size_t>(size));
  if (!read_exactly(file.fd.get(), text.data(), text.size())) return {std::nullopt, system_error()};
  auto stored = library::from_padded_json(text);
  if (!stored) return {std::nullopt, "it is not a readable library"};
  return {std::move(stored), std::nullopt};
}

std::optional<std::string> replace_durably(const fs::path& path, std::string_view bytes) {
  // A name of its own for every save (O_EXCL), so no two writers ever share a temporary file.
  std::string temporary = path.parent_path() / "library.tmp.XXXXXX";
  files::Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0)
    return "cannot create a file in " + path.parent_path().string() + ": " + system_error();
  auto fail = [&](const std::string& what) -> std::optional<std::string> {
    std::string reason = what + ": " + system_error();
    ::unlink(temporary.c_str());
    return reason;
  };
  if (!write_all(file.get(), bytes)) return fail("cannot write " + temporary);
  if (::fsync(file.get()) != 0) return fail("cannot flush " + temporary);
  if (!file.close()) return fail("cannot write " + temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0)
    return fail("cannot replace " + path.string());
  // The rename is on disk only once the folder is: without this a crash can bring back the
  // old file, or none.
  files::Descriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return std::nullopt;
}

std::optional<std::string> set_aside(const fs::path& path, std::int64_t seconds) {
  std::string base = path.string() + ".unreadable-" + std::to_string(seconds);
  for (int n = 1; n < 1000; ++n) {
    std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return std::nullopt;
    }
    if (errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: only the owner of the data folder renames
      // here, so a name seen free stays free.
      struct stat taken {};
      if (::lstat(aside.c_str(), &taken) == 0) continue;
      if (::rename(path.c_str(), aside.c_str()) == 0) return std::nullopt;
    }
    if (errno != EEXIST) return system_error();
  }
  return "every name for the copy is taken";
}

}  // namespace kw::app
