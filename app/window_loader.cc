// The window lives in kernwell-window.so beside the executable, loaded only when a window is
// opened: GTK and WebKit pull in some 170 libraries, whose loading would otherwise cost every
// `kernwell call`, `scan` and `face` about a tenth of a second.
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

}  // namespace

int run_window() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return refuse("cannot find the program's own folder");
  auto module = executable.parent_path() / "kernwell-window.so";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return refuse(dlerror());
  auto entry = reinterpret_cast<int (*)()>(dlsym(handle, "kernwell_run_window"));
  if (!entry) return refuse(dlerror());
  return entry();
}

}  // namespace kw::app
