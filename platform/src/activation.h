// Switching font files on and off for every application of the user.
#pragma once

#include <string>
#include <vector>

#include "json.h"

namespace kw::platform {

/// The result for one file.
struct ActivationOutcome {
  std::string path;
  bool ok = false;
  std::string reason;
};

/// Writes an outcome as its JSON object.
void write(json::Writer& out, const ActivationOutcome& outcome);
/// Registers each file with the system font manager; one outcome per path, in order.
std::vector<ActivationOutcome> activate(const std::vector<std::string>& paths);
/// Unregisters each file; one outcome per path, in order.
std::vector<ActivationOutcome> deactivate(const std::vector<std::string>& paths);

}  // namespace kw::platform
