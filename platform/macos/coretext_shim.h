// The CoreText and CoreFoundation calls the macOS activation makes. On Apple they come from the
// system frameworks. Elsewhere this header declares them itself, with just the types they need,
// and coretext_shim.cc simulates a font manager that keeps its registrations in memory, so that
// the macOS activation is built and tested on every machine.
#pragma once

#include <string>

#ifdef __APPLE__
#include <CoreText/CoreText.h>
#else
#include <cstdint>

struct KwCFAllocator;
struct KwCFURL;
struct KwCFError;
struct KwCFString;

using CFIndex = long;
using Boolean = unsigned char;
using UInt8 = unsigned char;
using CFTypeRef = const void*;
using CFAllocatorRef = const KwCFAllocator*;
using CFURLRef = const KwCFURL*;
using CFErrorRef = KwCFError*;
using CFStringRef = const KwCFString*;
using CTFontManagerScope = std::uint32_t;

inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
/// The persistent scope: registrations outlast the application.
inline constexpr CTFontManagerScope kCTFontManagerScopeUser = 2;

/// A file URL for the path's bytes, or null.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer,
                                                 CFIndex length, Boolean is_directory);
/// Registers the file's fonts; false with an optional error otherwise.
bool CTFontManagerRegisterFontsForURL(CFURLRef url, CTFontManagerScope scope, CFErrorRef* error);
/// Unregisters the file's fonts; false with an optional error otherwise.
bool CTFontManagerUnregisterFontsForURL(CFURLRef url, CTFontManagerScope scope, CFErrorRef* error);
/// The error's code.
CFIndex CFErrorGetCode(CFErrorRef error);
/// A new string describing the error.
CFStringRef CFErrorCopyDescription(CFErrorRef error);
/// Releases an object created or copied by one of the calls above.
void CFRelease(CFTypeRef object);
#endif

namespace kw::platform::coretext {

/// The string's text as UTF-8; empty for none.
std::string to_string(CFStringRef text);

}  // namespace kw::platform::coretext

#ifndef __APPLE__
// Controls of the simulated font manager, for tests.
namespace kw::platform::coretext::shim {

/// Makes the next register or unregister call refuse with an error of this code and text.
void refuse_next(CFIndex code, std::string description);
/// Makes the next register or unregister call refuse without an error object.
void refuse_next_silently();
/// Makes the next URL creation answer null.
void refuse_next_url();
/// Whether the simulated manager holds a registration for the path.
bool registered(const std::string& path);
/// The register and unregister calls made so far.
int calls();
/// The objects created and not yet released.
int live_objects();
/// The releases of objects that were not alive (double or foreign releases).
int stray_releases();
/// Forgets registrations, pending refusals and counts.
void reset();

}  // namespace kw::platform::coretext::shim
#endif
