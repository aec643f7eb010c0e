/*
 * Asks fontconfig about fonts the way a freshly started application would. Each free function
 * loads its own configuration, uses it and destroys it before returning, so calls share no state
 * and can run in any order. FreshConfig instead loads the configuration with all its fonts once,
 * records every listed file as a lexically normal path, and keeps the configuration alive so that
 * pick can match requests against it until destruction. readable needs no configuration: it only
 * asks FreeType, through fontconfig, to parse the file.
 */
#include "fontconfig_view.h"

#include <fontconfig/fontconfig.h>
// fcfreetype.h needs the types of fontconfig.h first.
#include <fontconfig/fcfreetype.h>
#include <sys/stat.h>

#include <filesystem>

namespace kw::platform::fontconfig {
namespace {

// Gives fontconfig's unsigned-byte API a view of the string; the pointer is valid only while
// `text` lives unchanged.
const FcChar8* bytes(const std::string& text) {
  return reinterpret_cast<const FcChar8*>(text.c_str());
}

// Returns the first value of `object`, or an empty string when the pattern lacks it or holds
// another type; the value belongs to the pattern, so it is copied out.
std::string string_of(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch) return "";
  return reinterpret_cast<const char*>(value);
}

// Purely lexical: "/a/./b/../c" becomes "/a/c" without touching the disk, so symbolic links stay
// unresolved; files() and Pick::file are normalised alike so they compare equal.
std::string normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

bool readable(const std::string& path) {
  int count = 0;
  // Face 0 is enough to tell whether the file parses; a null pattern means it does not.
  FcPattern* face = FcFreeTypeQuery(bytes(path), 0, nullptr, &count);
  if (face == nullptr) return false;
  FcPatternDestroy(face);
  return true;
}

void refresh_caches(const std::vector<std::string>& folders) {
  FcConfig* config = FcInitLoadConfig();
  if (config == nullptr) return;
  for (const std::string& folder : folders) {
    // FcFalse rewrites a folder's cache only when fontconfig finds it missing or out of date; the
    // loaded cache is released at once.
    if (FcCache* cache = FcDirCacheRead(bytes(folder), FcFalse, config)) FcDirCacheUnload(cache);
  }
  FcConfigDestroy(config);
}

void rebuild_cache(const std::string& folder) {
  FcConfig* config = FcInitLoadConfig();
  if (config == nullptr) return;
  // FcTrue rescans the folder and rewrites its cache even when fontconfig would accept the old
  // one.
  if (FcCache* cache = FcDirCacheRead(bytes(folder), FcTrue, config)) FcDirCacheUnload(cache);
  FcConfigDestroy(config);
}

std::optional<struct timespec> cache_time(const std::string& folder) {
  FcConfig* config = FcInitLoadConfig();
  if (config == nullptr) return std::nullopt;
  FcChar8* file = nullptr;
  std::optional<struct timespec> written;
  // `file` receives the path of the cache file used, and is freed below whether or not a cache
  // loaded.
  if (FcCache* cache = FcDirCacheLoad(bytes(folder), config, &file)) {
    struct stat info;
    if (file != nullptr && ::stat(reinterpret_cast<const char*>(file), &info) == 0) {
      written = info.st_mtim;
    }
    FcDirCacheUnload(cache);
  }
  if (file != nullptr) FcStrFree(file);
  FcConfigDestroy(config);
  return written;
}

// On failure config_ stays null, files_ stays empty and loaded() reports false.
FreshConfig::FreshConfig() : config_(FcInitLoadConfigAndFonts()) {
  if (config_ == nullptr) return;
  // An empty pattern matches every font; the object set keeps only FC_FILE in each result.
  FcPattern* all = FcPatternCreate();
  FcObjectSet* file_only = FcObjectSetBuild(FC_FILE, nullptr);
  if (FcFontSet* fonts = FcFontList(config_, all, file_only)) {
    for (int i = 0; i < fonts->nfont; ++i)
      files_.insert(normal(string_of(fonts->fonts[i], FC_FILE)));
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(file_only);
  FcPatternDestroy(all);
}

FreshConfig::~FreshConfig() {
  if (config_ != nullptr) FcConfigDestroy(config_);
}

std::optional<Pick> FreshConfig::pick(const std::string& family, const std::string& style) const {
  if (config_ == nullptr) return std::nullopt;
  FcPattern* request = FcPatternCreate();
  FcPatternAddString(request, FC_FAMILY, bytes(family));
  FcPatternAddString(request, FC_STYLE, bytes(style));
  // Configuration rules first, then defaults, as a request needs before FcFontMatch.
  FcConfigSubstitute(config_, request, FcMatchPattern);
  FcDefaultSubstitute(request);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config_, request, &result);
  FcPatternDestroy(request);
  if (match == nullptr) return std::nullopt;
  Pick pick{normal(string_of(match, FC_FILE)), 0, string_of(match, FC_FAMILY),
            string_of(match, FC_STYLE)};
  int index = 0;
  // The upper bits of fontconfig's index name an instance of a variable face.
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) pick.index = index & 0xFFFF;
  FcPatternDestroy(match);
  return pick;
}

}  // namespace kw::platform::fontconfig
