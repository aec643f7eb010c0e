// The command-line entry points besides the window.
#pragma once

namespace kw::app {

/// `kernwell call <command> [<json-args>]`: one command through the command table.
int call_command(int argc, char** argv);
/// `kernwell scan <folder>...`: the faces a scan of the folders finds, as JSON (a dry run).
int scan_command(int argc, char** argv);
/// `kernwell face <file> [<index>]`: the face(s) of one font file, as JSON.
int face_command(int argc, char** argv);
/// `kernwell --serve [--port N]`: the page over loopback HTTP.
int serve_command(int argc, char** argv);

}  // namespace kw::app
