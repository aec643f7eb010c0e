// Switching font files on and off for every application of the user. The per-file step and
// the sentences are shared; only registering and unregistering belong to a font manager
// (fontconfig on Linux, CoreText on macOS).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace kw::platform {

/// The result for one file.
struct ActivationOutcome {
  std::string path;
  bool ok = false;
  std::string reason;
};

/// Switching on (register) or off (unregister).
enum class Direction { on, off };

/// The error a font manager gave with a refusal.
struct ManagerError {
  long code = 0;
  std::string description;
};

/// What a font manager answered for one file.
struct ManagerAnswer {
  enum class Kind { done, unreadable_path, refused };
  Kind kind = Kind::done;
  /// With `refused`: the error, when the manager gave one.
  std::optional<ManagerError> error;
};

/// The operating system's font manager, one file at a time.
class FontManager {
 public:
  virtual ~FontManager() = default;
  /// The manager's name as the user knows it ("fontconfig", "CoreText").
  virtual std::string_view name() const = 0;
  /// Registers the file's fonts for the user, persistently.
  virtual ManagerAnswer register_file(const std::string& path) = 0;
  /// Unregisters the file's fonts.
  virtual ManagerAnswer unregister_file(const std::string& path) = 0;
  /// Makes the batch's changes visible to the other applications.
  virtual void finish() {}
};

/// Writes an outcome as its JSON object.
void write(json::Writer& out, const ActivationOutcome& outcome);
/// The reason for a refusal by `manager_name`: empty when the code says the file already is
/// in the requested state, else the manager's sentence.
std::string describe(const std::optional<ManagerError>& error, Direction direction,
                     std::string_view manager_name);
/// Registers or unregisters one file, after checking that it is still there.
ActivationOutcome each(FontManager& manager, const std::string& path, Direction direction);
/// Registers each file with `manager`; one outcome per path, in order.
std::vector<ActivationOutcome> activate(FontManager& manager,
                                        const std::vector<std::string>& paths);
/// Unregisters each file with `manager`; one outcome per path, in order.
std::vector<ActivationOutcome> deactivate(FontManager& manager,
                                          const std::vector<std::string>& paths);

/// Registers each file with the system font manager; one outcome per path, in order.
std::vector<ActivationOutcome> activate(const std::vector<std::string>& paths);
/// Unregisters each file; one outcome per path, in order.
std::vector<ActivationOutcome> deactivate(const std::vector<std::string>& paths);

// The macOS activation, also built on Linux against a simulated CoreText for its tests.
namespace coretext {
/// Registers each file with CoreText in the user scope; one outcome per path, in order.
std::vector<ActivationOutcome> activate(const std::vector<std::string>& paths);
/// Unregisters each file from CoreText; one outcome per path, in order.
std::vector<ActivationOutcome> deactivate(const std::vector<std::string>& paths);
}  // namespace coretext

#ifndef __APPLE__
// The Linux activation through fontconfig.
namespace fontconfig {
/// Registers each file with fontconfig for the user; one outcome per path, in order.
std::vector<ActivationOutcome> activate(const std::vector<std::string>& paths);
/// Unregisters each file from fontconfig for the user; one outcome per path, in order.
std::vector<ActivationOutcome> deactivate(const std::vector<std::string>& paths);
}  // namespace fontconfig
#endif

}  // namespace kw::platform
