// The trash of the freedesktop.org specification, through GIO: the file manager lists what is
// moved there and can put it back.
#include <gio/gio.h>

#include <memory>

#include "platform/platform.h"

namespace kw::platform {

std::optional<std::string> move_to_trash(const std::string& path) {
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()),
                                                         g_object_unref);
  GError* error = nullptr;
  if (g_file_trash(file.get(), nullptr, &error)) return std::nullopt;
  std::string why = error != nullptr ? error->message : "the trash refused it";
  g_clear_error(&error);
  return why;
}

}  // namespace kw::platform
