// Test helper: what fontconfig lists in a new process, as every other application would see it.
#pragma once

#include <cstdio>
#include <set>
#include <string>

namespace kw::testing {

/// The families fontconfig lists for the current user (HOME and the XDG folders as set).
inline std::set<std::string> listed_families() {
  std::set<std::string> families;
  FILE* pipe = ::popen("fc-list --format '%{family}\\n' 2>/dev/null", "r");
  if (pipe == nullptr) return families;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string family(line);
    if (!family.empty() && family.back() == '\n') family.pop_back();
    families.insert(family);
  }
  ::pclose(pipe);
  return families;
}

/// Whether fontconfig lists `family`.
inline bool fontconfig_lists(const std::string& family) {
  return listed_families().contains(family);
}

}  // namespace kw::testing
