// The command-line entry points besides the window.
#pragma once

#include <string_view>

namespace kw::app {

/// `kernwell call`'s exit statuses besides 0 (answered, and any change saved).
inline constexpr int kCallFailed = 1;    // no answer: the owner ended, or the lock failed
inline constexpr int kCallRejected = 2;  // refused: unknown command, bad argument, damage
inline constexpr int kCallNotSaved = 3;  // answered, but the library could not be saved

/// Whether `argument` is an option `subcommand` does not know; if so, says so on standard error.
bool unknown_option(const char* subcommand, std::string_view argument);

/// `kernwell call <command> [<json-args>]`: one command through the command table;
/// `kernwell call --list`: every command with its arguments.
int call_subcommand(int argc, char** argv);
/// `kernwell scan <folder>...`: the faces a scan of the folders finds, as JSON (a dry run).
int scan_subcommand(int argc, char** argv);
/// `kernwell face <file> [<index>]`: the face(s) of one font file, as JSON.
int face_subcommand(int argc, char** argv);
/// `kernwell --serve [--port N]`: the page over loopback HTTP.
int serve_subcommand(int argc, char** argv);

}  // namespace kw::app
