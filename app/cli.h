// The command-line entry points besides the window.
#pragma once

#include <string_view>

namespace kw::app {

/// Whether `argument` is an option `subcommand` does not know; if so, says so on standard error.
bool unknown_option(const char* subcommand, std::string_view argument);

/// `kernwell call <command> [<json-args>]`: one command through the command table;
/// `kernwell call --list`: every command with its arguments.
int call_command(int argc, char** argv);
/// `kernwell scan <folder>...`: the faces a scan of the folders finds, as JSON (a dry run).
int scan_command(int argc, char** argv);
/// `kernwell face <file> [<index>]`: the face(s) of one font file, as JSON.
int face_command(int argc, char** argv);
/// `kernwell --serve [--port N]`: the page over loopback HTTP.
int serve_command(int argc, char** argv);

}  // namespace kw::app
