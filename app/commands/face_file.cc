/*
 * Finds a library face by id under the library lock, then opens and reads its file once that lock
 * is gone, since find_face's lock ends when it returns. Each step answers nothing on failure and
 * logs why: find_face copies the face, open_face adds the file opened by open_font_file with its
 * size bounded, face_file reads it through read_open, and read_face_again parses the bytes already
 * read. Every failure goes through fail, which logs the full "<command>: <what>" line but hands
 * the caller only the shorter reason.
 */
#include "commands/face_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "state/log.h"

namespace kw::app {
namespace {

// Logs "<command>: <what>" and answers nothing, with `reason` for the caller.
std::nullopt_t fail(std::string_view command, const std::string& what, const std::string& reason,
                    std::string* error) {
  // It returns std::nullopt, so each caller can return it straight into whatever optional it
  // answers.
  log_line(std::string(command) + ": " + what);
  if (error) *error = reason;
  return std::nullopt;
}

}  // namespace

std::optional<files::OpenFile> open_font_file(const std::string& path, std::string* error) {
  auto file = files::open_regular(path);
  if (!file.is_open()) {
    if (error) *error = file.problem();
    return std::nullopt;
  }
  // The size is checked before read_open allocates a buffer of that size, so an oversized file
  // never gets a vector that large.
  if (file.size > font::kLargestFontFile) {
    if (error) *error = "larger than any font (" + std::to_string(file.size) + " bytes)";
    return std::nullopt;
  }
  return file;
}

std::optional<std::vector<std::uint8_t>> read_open(const files::OpenFile& file,
                                                   std::string* error) {
  // The buffer is sized by the file's size when it was opened; read_fully may return fewer bytes,
  // and the resize below trims the tail.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size));
  std::int64_t got =
      files::read_fully(file.fd.get(), reinterpret_cast<char*>(bytes.data()), bytes.size());
  if (got < 0) {
    // errno is read right after the failed read, before any other call can change it.
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  bytes.resize(static_cast<std::size_t>(got));  // shorter when the file shrank meanwhile
  return bytes;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::string& path,
                                                         std::string* error) {
  auto file = open_font_file(path, error);
  if (!file) return std::nullopt;
  return read_open(*file, error);
}

std::optional<FaceFile> find_face(App& app, std::string_view id, std::string_view command,
                                  std::string* error) {
  auto library = app.library.lock();
  // What a command left half changed is never read as if it were a face.
  if (library.damaged()) {
    const std::string reason = "the library in memory may be inconsistent: a command failed";
    return fail(command, reason, reason, error);
  }
  const auto& faces = library->faces;
  auto found = std::find_if(faces.begin(), faces.end(), [&](const auto& f) { return f.id == id; });
  if (found == faces.end()) {
    const std::string reason = "no face with id " + std::string(id);
    return fail(command, reason, reason, error);
  }
  // The face is copied out so the caller can use it after the library lock is released; bytes stay
  // empty until face_file fills them.
  return FaceFile{*found, library::is_active(*library, *found), {}};
}

std::optional<OpenFace> open_face(App& app, std::string_view id, std::string_view command,
                                  std::string* error) {
  auto found = find_face(app, id, command, error);
  if (!found) return std::nullopt;
  std::string problem;
  auto file = open_font_file(found->face.path, &problem);
  if (!file)
    return fail(command, "cannot read " + found->face.path + ": " + problem, problem, error);
  return OpenFace{std::move(found->face), found->on, std::move(*file)};
}

std::optional<FaceFile> face_file(App& app, std::string_view id, std::string_view command,
                                  std::string* error) {
  auto opened = open_face(app, id, command, error);
  if (!opened) return std::nullopt;
  std::string problem;
  auto bytes = read_open(opened->file, &problem);
  if (!bytes) {
    return fail(command, "cannot read " + opened->face.path + ": " + problem, problem, error);
  }
  return FaceFile{std::move(opened->face), opened->on, std::move(*bytes)};
}

std::optional<font::FaceInfo> read_face_again(const FaceFile& file, std::string_view command,
                                              std::string* error) {
  // read.face is set on success; otherwise read.error holds the reader's reason, which is both
  // logged and passed on.
  auto read = font::read_face(file.bytes, file.face.path, file.face.index);
  if (read.face) return std::move(read.face);
  return fail(command, file.face.path + " no longer reads as a font: " + read.error, read.error,
              error);
}

}  // namespace kw::app
