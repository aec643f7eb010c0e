// `kernwell call` and `kernwell scan`: the command table and the scanner from a terminal.
#include "cli/cli.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "library/library.h"
#include "live/owner.h"
#include "platform/platform.h"
#include "state/file_names.h"

namespace kw::app {

// The option check is the same as for the other subcommands: a leading '-' marks an option, and
// the message names the subcommand.
bool unknown_option(const char* subcommand, std::string_view argument) {
  if (!argument.starts_with('-')) return false;
  std::fprintf(stderr, "kernwell %s: unknown option '%.*s'\n", subcommand,
               static_cast<int>(argument.size()), argument.data());
  return true;
}

namespace {

// Prints a command's answer as `kernwell call` does, and answers its exit status.
int report(const Reply& reply) {
  // A rejection prints only the message, on standard error, and exits with 2. Exit 3 is reserved
  // for answers whose change could not be saved.
  if (!reply.ok) {
    std::fprintf(stderr, "%s\n", reply.body.c_str());
    return kCallRejected;
  }
  std::fwrite(reply.body.data(), 1, reply.body.size(), stdout);
  std::fputc('\n', stdout);
  // The answer is already on standard output, so a caller still gets it even though the nonzero
  // status says the change was not stored.
  if (reply.save_problem) {
    std::fprintf(stderr, "warning: could not save the library: %s\nThe change is not stored.\n",
                 reply.save_problem->c_str());
    return kCallNotSaved;
  }
  return 0;
}

Reply run_here(std::string_view name, std::string_view args) {
  App app = App::create();
  // The warning goes to standard error so that standard output stays pure JSON for scripts.
  if (const auto& unreadable = app.unreadable_file(app.library.lock())) {
    std::fprintf(stderr,
                 "warning: library.json cannot be read (%s); this call sees a new library, and "
                 "the file is set aside at the first change\n",
                 unreadable->c_str());
  }
  return dispatch(app, name, args, "call");
}

}  // namespace

int call_subcommand(int argc, char** argv) {
  if (argc == 1 && std::string_view(argv[0]) == "--list") {
    std::fputs(command_list().c_str(), stdout);
    return 0;
  }
  if (argc >= 1 && unknown_option("call", argv[0])) return kCallRejected;
  if (argc < 1 || argc > 2) {
    std::fprintf(stderr, "usage: kernwell call <command> [<json-args>] | kernwell call --list\n");
    return kCallRejected;
  }
  std::string_view name = argv[0], args = argc == 2 ? argv[1] : "{}";
  // The running window or server answers; with none, this process holds the data folder's
  // lock from its read to its save, so concurrent calls never lose each other's changes.
  CallRoute route = route_call();
  if (route.owner) {
    auto reply = route.owner->call(name, args);
    // An empty reply means the owner process ended before answering, which exits with 1.
    if (!reply) {
      std::fprintf(stderr,
                   "kernwell call: the running Kernwell (process %d) ended before it "
                   "answered\n",
                   static_cast<int>(route.owner->pid()));
      return kCallFailed;
    }
    return report(*reply);
  }
  if (!route.lock) {
    std::fprintf(stderr, "kernwell call: %s\n", route.error.c_str());
    return kCallFailed;
  }
  return report(run_here(name, args));
}

int scan_subcommand(int argc, char** argv) {
  std::vector<std::string> folders(argv, argv + argc);
  for (const auto& folder : folders) {
    if (unknown_option("scan", folder)) return 2;
  }
  if (folders.empty()) {
    std::fprintf(stderr, "usage: kernwell scan <folder>...\n");
    return 2;
  }
  auto files = library::find_font_files(folders, platform::activation_folders());
  // The paths take_non_utf8 hands back are named on standard error and are not read; the rest of
  // `files` is scanned as usual.
  for (const auto& path : take_non_utf8(files)) {
    std::fprintf(stderr, "left out, its name is not valid UTF-8: %s\n", escaped_path(path).c_str());
  }
  auto faces = library::read_faces(files, platform::system_font_directories(),
                                   platform::protected_font_directories());
  json::Writer out;
  out.begin_array();
  for (const auto& face : faces) library::write(out, face);
  out.end_array();
  std::fwrite(out.text().data(), 1, out.text().size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace kw::app
