/*
 * On Apple only to_string is defined here, turning a CFString into UTF-8. Elsewhere the file
 * simulates the CoreFoundation and CoreText calls the activation makes, all against one in-memory
 * Manager guarded by a mutex. That Manager holds the registered paths and every object handed out,
 * keyed by its address, so CFRelease can find and destroy it. The shim functions let tests arrange
 * a one-shot refusal before a call and then read the registrations and counts.
 */
#include "coretext_shim.h"

#ifdef __APPLE__

namespace kw::platform::coretext {

// The buffer is sized for the worst-case UTF-8 length plus one byte for the terminator; a failed
// conversion gives an empty string.
std::string to_string(CFStringRef text) {
  if (text == nullptr) return "";
  CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string buffer(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) return "";
  // The buffer was sized for the worst case, so it is cut back to the bytes written before the
  // terminator.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace kw::platform::coretext

#else

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

// Every simulated object derives from one base, so that CFRelease can delete any of them.
struct KwCFObject {
  // The virtual destructor lets the live map, which holds base pointers, destroy each derived
  // object whole.
  virtual ~KwCFObject() = default;
};
struct KwCFURL : KwCFObject {
  std::string path;
};
struct KwCFString : KwCFObject {
  std::string text;
};
struct KwCFError : KwCFObject {
  CFIndex code = 0;
  std::string description;
};

namespace {

// A pending refusal: an error, or none for a refusal without one.
using Refusal = std::optional<KwCFError>;

// The simulated font manager: its registrations and the objects handed out, keyed by address.
struct Manager {
  std::mutex mutex;
  std::set<std::string> registered;
  std::map<const void*, std::unique_ptr<KwCFObject> > live;
  // The outer optional says whether a refusal is pending; an engaged one holding nullopt means
  // refusing without an error object.
  std::optional<Refusal> next_refusal;
  bool refuse_url = false;
  int calls = 0;
  // Counts CFRelease calls on addresses not in live, whether already released or never handed out.
  int stray_releases = 0;
};

Manager& manager() {
  static Manager instance;
  return instance;
}

template <typename T>
T* hand_out(Manager& m, std::unique_ptr<T> object) {
  T* raw = object.get();
  // Ownership moves into live; the raw pointer stays valid until CFRelease or reset erases its
  // entry.
  m.live[static_cast<const void*>(raw)] = std::move(object);
  return raw;
}

CFErrorRef make_error(Manager& m, CFIndex code, std::string description) {
  auto error = std::make_unique<KwCFError>();
  error->code = code;
  error->description = std::move(description);
  return hand_out(m, std::move(error));
}

// One register or unregister call: a pending refusal first, else the registrations decide.
bool change(CFURLRef url, bool on, CFErrorRef* error) {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  ++m.calls;
  if (m.next_refusal) {
    // Exchanging clears the refusal, so it applies to this one call, even when the caller passed
    // no error pointer.
    Refusal refusal = *std::exchange(m.next_refusal, std::nullopt);
    if (refusal && error) *error = make_error(m, refusal->code, refusal->description);
    return false;
  }
  bool known = m.registered.count(url->path) > 0;
  // Registering a known path or unregistering an unknown one fails with code 105 or 201, which
  // coretext_manager reads as unchanged.
  if (on == known) {
    if (error) {
      *error = on ? make_error(m, 105, "The file is already registered.")
                  : make_error(m, 201, "The file is not registered.");
    }
    return false;
  }
  if (on) {
    m.registered.insert(url->path);
  } else {
    m.registered.erase(url->path);
  }
  return true;
}

}  // namespace

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer,
                                                 CFIndex length, Boolean) {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  // The exchange runs first, so a pending URL refusal is used up by this call; a length of 0 gives
  // a URL with an empty path.
  if (std::exchange(m.refuse_url, false) || buffer == nullptr || length < 0) return nullptr;
  auto url = std::make_unique<KwCFURL>();
  url->path.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  return hand_out(m, std::move(url));
}

bool CTFontManagerRegisterFontsForURL(CFURLRef url, CTFontManagerScope, CFErrorRef* error) {
  return change(url, true, error);
}

bool CTFontManagerUnregisterFontsForURL(CFURLRef url, CTFontManagerScope, CFErrorRef* error) {
  return change(url, false, error);
}

CFIndex CFErrorGetCode(CFErrorRef error) { return error->code; }

CFStringRef CFErrorCopyDescription(CFErrorRef error) {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  auto text = std::make_unique<KwCFString>();
  text->text = error->description;
  return hand_out(m, std::move(text));
}

void CFRelease(CFTypeRef object) {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  // Erasing from live destroys the object; erase returning 0 means the address was not alive.
  if (m.live.erase(object) == 0) ++m.stray_releases;
}

namespace kw::platform::coretext {

std::string to_string(CFStringRef text) { return text ? text->text : ""; }

namespace shim {

void refuse_next(CFIndex code, std::string description) {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  KwCFError error;
  error.code = code;
  error.description = std::move(description);
  m.next_refusal.emplace(std::move(error));
}

void refuse_next_silently() {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  // Engages next_refusal with an empty Refusal, so the next change returns false and leaves the
  // error pointer untouched.
  m.next_refusal.emplace(std::nullopt);
}

void refuse_next_url() {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  m.refuse_url = true;
}

bool registered(const std::string& path) {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  return m.registered.count(path) > 0;
}

int calls() {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  return m.calls;
}

int live_objects() {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  return static_cast<int>(m.live.size());
}

int stray_releases() {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  return m.stray_releases;
}

void reset() {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  m.registered.clear();
  // Clearing live destroys every object still handed out, so live_objects reads 0 afterwards.
  m.live.clear();
  m.next_refusal.reset();
  m.refuse_url = false;
  m.calls = 0;
  m.stray_releases = 0;
}

}  // namespace shim
}  // namespace kw::platform::coretext

#endif
