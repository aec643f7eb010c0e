/*
 * Switches font files on and off through CoreText's font manager in the user scope. A
 * CoreTextManager turns each path into a file URL and asks CoreText to register or unregister the
 * fonts there, then maps the outcome into a ManagerAnswer, with the error's code and description
 * when the call fails. The free activate and deactivate functions build a fresh manager for each
 * call and pass it, with the paths, to the shared platform routines. On Apple builds, the
 * platform-wide activate and deactivate forward to them.
 */
#include "activation.h"
#include "coretext_shim.h"

namespace kw::platform::coretext {
namespace {

// CoreText's font manager, registering in the user scope so that a font stays on after the
// application quits.
class CoreTextManager : public FontManager {
 public:
  std::string_view name() const override { return "CoreText"; }
  ManagerAnswer register_file(const std::string& path) override { return call(path, true); }
  ManagerAnswer unregister_file(const std::string& path) override { return call(path, false); }

 private:
  // Registration and unregistration share one path, and `on` picks the CoreText call. The URL is
  // made from the raw path bytes with their exact length and is marked as not a folder.
  static ManagerAnswer call(const std::string& path, bool on) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), false);
    // A path that CoreText cannot turn into a URL never reaches the font manager.
    if (url == nullptr) return {ManagerAnswer::Kind::unreadable_path, std::nullopt};
    CFErrorRef error = nullptr;
    bool done = on ? CTFontManagerRegisterFontsForURL(url, kCTFontManagerScopeUser, &error)
                   : CTFontManagerUnregisterFontsForURL(url, kCTFontManagerScopeUser, &error);
    // The URL is released before the answer is built, because neither the answer nor the error
    // refers to it.
    CFRelease(url);
    ManagerAnswer answer{done ? ManagerAnswer::Kind::done : ManagerAnswer::Kind::refused,
                         std::nullopt};
    // An error is released whether or not it was reported. Its details are kept only when the call
    // failed, so a success that still filled `error` answers `done` with no error.
    if (error != nullptr) {
      if (!done) answer.error = take_error(error);
      CFRelease(error);
    }
    return answer;
  }

  static ManagerError take_error(CFErrorRef error) {
    // The code is kept even when no description can be copied, in which case the description stays
    // empty.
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

}  // namespace kw::platform
#endif
