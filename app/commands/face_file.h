// The one way a command finds a face of the library and reads its file again: the face looked
// up by id under the library lock, the file read whole without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "font/font.h"
#include "library/library.h"
#include "state/app.h"

namespace kw::app {

/// A library face as it was under the lock, and its file's bytes once read.
struct FaceFile {
  library::Face face;
  bool on = false;                  // whether its file is switched on
  std::vector<std::uint8_t> bytes;  // empty until face_file reads them
};

/// A library face as it was under the lock, and its file opened to read but not yet read.
struct OpenFace {
  library::Face face;
  bool on = false;  // whether its file is switched on
  files::OpenFile file;
};

/// A regular font file opened to read, or nothing with the reason in `error` (when given): the
/// system's error text, "not a regular file" for a FIFO, device or folder, which is never
/// waited on, or "larger than any font" above font::kLargestFontFile.
std::optional<files::OpenFile> open_font_file(const std::string& path,
                                              std::string* error = nullptr);
/// The bytes of an open file, as many as its size when opened (fewer when it shrank since), or
/// nothing with the system's reason in `error` (when given).
std::optional<std::vector<std::uint8_t>> read_open(const files::OpenFile& file,
                                                   std::string* error = nullptr);
/// The bytes of a regular font file, opened as open_font_file opens it, or nothing with the
/// reason in `error` (when given).
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path,
                                                         std::string* error = nullptr);

/// The library face `id`; nothing when there is none or when the library is damaged (an
/// earlier command ended part way through a change). Logged as "<command>: ...", the reason
/// also in `error` when given.
std::optional<FaceFile> find_face(App& app, std::string_view id, std::string_view command,
                                  std::string* error = nullptr);
/// find_face, then the face's file opened as open_font_file opens it, unread; nothing also when
/// it cannot be: logged as "<command>: cannot read <path>: <reason>", the reason in `error`.
std::optional<OpenFace> open_face(App& app, std::string_view id, std::string_view command,
                                  std::string* error = nullptr);
/// find_face, then the face's file read whole; nothing also when the file cannot be read: logged as
/// "<command>: cannot read <path>: <reason>", the reason in `error`.
std::optional<FaceFile> face_file(App& app, std::string_view id, std::string_view command,
                                  std::string* error = nullptr);
/// What the face reader reads of the face in `file` now; nothing when it no longer reads as a
/// font: logged, the reader's reason in `error`.
std::optional<font::FaceInfo> read_face_again(const FaceFile& file, std::string_view command,
                                              std::string* error = nullptr);

}  // namespace kw::app
