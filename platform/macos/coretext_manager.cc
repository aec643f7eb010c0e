#include "coretext_shim.h"
#include "platform/activation.h"

namespace kw::platform::coretext {
namespace {

// The error codes with which CoreText says the file already is in the requested state.
constexpr CFIndex kAlreadyRegistered = 105;
constexpr CFIndex kNotRegistered = 201;

// CoreText's font manager, registering in the user scope so that a font stays on after the
// application quits.
class CoreTextManager : public FontManager {
 public:
  std::string_view name() const override { return "CoreText"; }
  ManagerAnswer register_file(const std::string& path) override { return call(path, true); }
  ManagerAnswer unregister_file(const std::string& path) override { return call(path, false); }

 private:
  static ManagerAnswer call(const std::string& path, bool on) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), false);
    if (url == nullptr) return {ManagerAnswer::Kind::unreadable_path, std::nullopt};
    CFErrorRef error = nullptr;
    bool done = on ? CTFontManagerRegisterFontsForURL(url, kCTFontManagerScopeUser, &error)
                   : CTFontManagerUnregisterFontsForURL(url, kCTFontManagerScopeUser, &error);
    CFRelease(url);
    ManagerAnswer answer{done ? ManagerAnswer::Kind::done : ManagerAnswer::Kind::refused,
                         std::nullopt};
    if (error != nullptr) {
      if (!done) answer = from_error(error, on);
      CFRelease(error);
    }
    return answer;
  }

  // A refusal whose code says the file already is in the requested state leaves it unchanged.
  static ManagerAnswer from_error(CFErrorRef error, bool on) {
    CFIndex code = CFErrorGetCode(error);
    if (code == (on ? kAlreadyRegistered : kNotRegistered)) {
      return {ManagerAnswer::Kind::unchanged, std::nullopt};
    }
    return {ManagerAnswer::Kind::refused, take_error(error)};
  }

  static ManagerError take_error(CFErrorRef error) {
    ManagerError taken{static_cast<long>(CFErrorGetCode(error)), ""};
    CFStringRef description = CFErrorCopyDescription(error);
    if (description != nullptr) {
      taken.description = to_string(description);
      CFRelease(description);
    }
    return taken;
  }
};

}  // namespace

std::vector<ActivationOutcome> activate(const std::vector<std::string>& paths) {
  CoreTextManager manager;
  return platform::activate(manager, paths);
}

std::vector<ActivationOutcome> deactivate(const std::vector<std::string>& paths) {
  CoreTextManager manager;
  return platform::deactivate(manager, paths);
}

}  // namespace kw::platform::coretext

#ifdef __APPLE__
namespace kw::platform {

std::vector<ActivationOutcome> activate(const std::vector<std::string>& paths) {
  return coretext::activate(paths);
}

std::vector<ActivationOutcome> deactivate(const std::vector<std::string>& paths) {
  return coretext::deactivate(paths);
}

// CoreText registers files where they are: it keeps nothing that could fall out of step.
void follow_files(const std::vector<std::string>&, const std::vector<std::string>&) {}

// CoreText answers no questions about what it shows; the report says so by naming no manager.
VisibilityReport inspect(const std::string&, std::uint32_t, const std::string&, const std::string&,
                         bool on) {
  VisibilityReport report;
  report.on = on;
  return report;
}

std::optional<std::vector<CopiesAnswer>> ask_about_copies(const std::vector<CopiesQuestion>&) {
  return std::nullopt;
}

std::vector<RunningApplication> applications_to_restart() { return {}; }

}  // namespace kw::platform
#endif
