// The window lives in kernwell-window.so, loaded only when a window is opened: GTK and WebKit
// pull in some 170 libraries, whose loading would otherwise cost every `kernwell call`, `scan`
// and `face` about a tenth of a second. The module sits beside the executable in a build
// folder and in ../lib/kernwell/ once installed (/usr/bin/kernwell, /usr/lib/kernwell/).
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "shell.h"

namespace kw::app {
namespace {

int refuse(const char* reason) {
  std::fprintf(stderr, "Kernwell failed to start: %s\n", reason);
  return 1;
}

// The module's path: beside the executable when it is there, else the installed place.
std::filesystem::path module_path(const std::filesystem::path& folder) {
  auto beside = folder / "kernwell-window.so";
  std::error_code error;
  if (std::filesystem::exists(beside, error)) return beside;
  return folder.parent_path() / "lib" / "kernwell" / "kernwell-window.so";
}

}  // namespace

int run_window() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return refuse("cannot find the program's own folder");
  auto module = module_path(executable.parent_path());
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return refuse(dlerror());
  auto entry = reinterpret_cast<int (*)()>(dlsym(handle, "kernwell_run_window"));
  if (!entry) return refuse(dlerror());
  return entry();
}

}  // namespace kw::app
