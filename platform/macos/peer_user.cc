#include "platform/platform.h"

namespace kw::platform {

// macOS has no socket table to ask; connections are then counted by address.
std::optional<unsigned> peer_user(int) { return std::nullopt; }

}  // namespace kw::platform
