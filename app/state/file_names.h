// File names that are not valid UTF-8. The library and every answer are JSON, which carries
// only UTF-8, so such a file is left out of the scan (never given a face id that another name
// could share) and named in messages with its odd bytes escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/library.h"

namespace kw::app {

/// The path as printable text: bytes outside valid UTF-8, control characters and backslashes
/// written as \xNN.
std::string escaped_path(std::string_view path);
/// Moves the paths that are not valid UTF-8 out of `files`, keeping the others' order, and
/// answers them.
std::vector<std::string> take_non_utf8(std::vector<std::string>& files);
/// Puts `found`, the files a scan of `scope` (every folder when empty) left out, into `kept`
/// as escaped paths, in place of those it held inside `scope`; answers the escaped paths that
/// `kept` did not hold before.
std::vector<std::string> keep_left_out(library::PathSet& kept,
                                       const std::vector<std::string>& found,
                                       const std::vector<std::string>& scope);

}  // namespace kw::app
