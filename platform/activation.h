// Switching font files on and off for every application of the user. The per-file step and
// the sentences are shared; only registering and unregistering belong to a font manager
// (fontconfig on Linux, CoreText on macOS).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace kw::platform {

/// The result for one file.
struct ActivationOutcome {
  std::string path;
  bool ok = false;
  std::string reason;
};

/// An application of the user that is running, by its process.
struct RunningApplication {
  std::string name;
  int pid = 0;
};

/// How the system's font manager holds a file: an entry of the program's own for it.
struct ActivationEntry {
  /// "hard link", "copy" or "symbolic link".
  std::string kind;
  std::string path;
  /// Whether the entry holds the file as it is now.
  bool current = false;
  /// The disk space the entry takes of its own (a copy's).
  std::uint64_t disk_bytes = 0;
};

/// The face the font manager picks for a face's family and style.
struct ManagerPick {
  std::string file;
  std::uint32_t index = 0;
  std::string family;
  std::string style;
  /// Whether that is the face asked about (its file or its entry).
  bool is_this = false;
};

/// What the system shows of one font file, checked with its font manager now.
struct VisibilityReport {
  /// The font manager's name; empty when it cannot be asked on this system.
  std::string manager;
  /// Whether a program starting now would find the file among the fonts.
  bool listed = false;
  /// The paths under which the manager lists the file.
  std::vector<std::string> listed_as;
  std::optional<ActivationEntry> entry;
  std::optional<ManagerPick> pick;
  /// Whether sandboxed applications (Flatpak) see the file, and why when that differs from
  /// the switch.
  bool sandbox_sees = false;
  std::string sandbox_note;
  /// Applications that read the font list before the last change and still hold the old one.
  std::vector<RunningApplication> restart;
  /// Whether the file is switched on: as the library holds it, except where the manager shows
  /// a file of its own folders unless told not to (the system's fonts always are).
  bool on = false;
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
  /// `unchanged`: the file already was in the requested state. `unreadable_font`: the manager
  /// cannot read the file as a font, so switching it on would show nothing.
  enum class Kind { done, unchanged, unreadable_path, unreadable_font, refused };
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
/// The reason for a refusal by `manager_name`: the manager's sentence and code.
std::string describe(const std::optional<ManagerError>& error, std::string_view manager_name);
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
/// Why a switched-on file can be on no longer: gone, now a symbolic link (never followed) or
/// anything else but a regular file, or larger than any font; nothing while it can stay on.
std::optional<std::string> cannot_stay_on(const std::string& path);
/// Brings the system in step after a scan: removes what switching on left for files that are
/// gone, and renews the entries of switched-on files that changed since.
void follow_files(const std::vector<std::string>& gone, const std::vector<std::string>& on);
/// What the system shows of the file of a face with this family and style; `on` is whether
/// the library holds it switched on.
VisibilityReport inspect(const std::string& path, std::uint32_t index, const std::string& family,
                         const std::string& style, bool on);
/// A group of copies to ask the font manager about: its family and style, and its faces.
struct CopiesQuestion {
  std::string family;
  std::string style;
  std::vector<std::pair<std::string, std::uint32_t>> faces;  // file and face index
};
/// What the font manager shows applications of one group of copies.
struct CopiesAnswer {
  std::vector<bool> listed;           // per face: whether a program starting now finds its file
  std::optional<ManagerPick> pick;    // what it gives for the family and style, asked only
                                      // when it lists two or more of the faces
  std::optional<std::size_t> picked;  // which of the faces that is, when one of them
};
/// Asks the system's font manager about every group in one fresh look; nothing when it cannot
/// be asked on this system.
std::optional<std::vector<CopiesAnswer>> ask_about_copies(
    const std::vector<CopiesQuestion>& questions);
/// The running applications of the user that read the font list before its last change.
std::vector<RunningApplication> applications_to_restart();
/// Writes a running application as its JSON object.
void write(json::Writer& out, const RunningApplication& application);
/// Writes a report as its JSON object.
void write(json::Writer& out, const VisibilityReport& report);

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
