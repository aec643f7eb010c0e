// The window lives in kernwell-window.so, loaded only when a window is opened: GTK and WebKit
// pull in some 170 libraries, whose loading would otherwise cost every `kernwell call`, `scan`
// and `face` about a tenth of a second. The module sits beside the executable in a build
// folder and in ../lib/kernwell/ once installed (/usr/bin/kernwell, /usr/lib/kernwell/).
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "shell/shell.h"

namespace kw::app {
namespace {

int refuse(const std::string& reason) {
  std::fprintf(stderr, "Kernwell failed to start: %s\n", reason.c_str());
  return 1;
}

// The module's path: beside the executable in a build folder, else the installed place;
// nothing when it is in neither.
std::optional<std::filesystem::path> module_path(const std::filesystem::path& folder) {
  std::error_code error;
  for (auto path : {folder / "kernwell-window.so",
                    folder.parent_path() / "lib" / "kernwell" / "kernwell-window.so"}) {
    if (std::filesystem::exists(path, error)) return path;
  }
  return std::nullopt;
}

}  // namespace

int run_window() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return refuse("cannot find the program's own folder");
  auto folder = executable.parent_path();
  auto module = module_path(folder);
  if (!module) {
    return refuse("the window module kernwell-window.so is neither in " + folder.string() +
                  " nor in " + (folder.parent_path() / "lib" / "kernwell").string());
  }
  void* handle = dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return refuse(dlerror());
  auto entry = reinterpret_cast<int (*)()>(dlsym(handle, "kernwell_run_window"));
  if (!entry) return refuse(dlerror());
  return entry();
}

}  // namespace kw::app
