/*
 * Opens the path as a regular file, refuses it when it is larger than font::kLargestFontFile, and
 * reads it whole into a buffer of the size found at opening, retrying interrupted reads and
 * keeping only the bytes that arrived.
 */
#include "state/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/files.h"
#include "font/font.h"

namespace kw::app {

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path,
                                                         std::string* error) {
  auto file = files::open_regular(path);
  if (!file.is_open()) {
    if (error) *error = file.problem();
    return std::nullopt;
  }
  if (file.size > font::kLargestFontFile) {
    if (error) *error = "larger than any font (" + std::to_string(file.size) + " bytes)";
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Each read asks for the rest of the buffer, so a short read just leaves more for the next
    // turn of the loop.
    ssize_t got = ::read(file.fd.get(), bytes.data() + done, bytes.size() - done);
    // A read interrupted by a signal is retried, not reported as an error.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (error) *error = std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  // When the file shrank, the answer is cut to the bytes read; bytes added after opening are never
  // read.
  bytes.resize(done);
  return bytes;
}

}  // namespace kw::app
