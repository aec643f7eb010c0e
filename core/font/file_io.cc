/*
 * Fills `out` from `offset` with repeated pread calls, retrying interrupted ones, and returns
 * fewer bytes than asked only when the file ends first.
 */
#include "font/file_io.h"

#include <unistd.h>

#include <cerrno>

namespace kw::font {

std::optional<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset,
                                                 std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(file_.fd.get(), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    // An interrupted call read nothing, so the same offset is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace kw::font
