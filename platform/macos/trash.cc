// The Finder's trash is reached through NSFileManager, which the CoreText layer here does not
// declare yet: files are refused with that reason rather than deleted.
#include "platform/platform.h"

namespace kw::platform {

std::optional<std::string> move_to_trash(const std::string&) {
  return "moving files to the trash is not available on macOS yet";
}

std::optional<std::string> restore_from_trash(const std::string&) {
  return "the trash is not available on macOS yet";
}

}  // namespace kw::platform
