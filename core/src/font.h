// Font containers and faces: which container a file is, how many faces it holds, cutting
// one face out of a collection, and reading a face's names, metrics, flags, axes, instances
// and code points through HarfBuzz (with the tolerant reader of fallback.h as the loose route).
#pragma once

#include <hb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "codepoints.h"
#include "library.h"

namespace kw::font {

using bytes::Bytes;
using library::Format;

/// What the face reader returns for one face.
struct FaceInfo {
  std::string path;
  std::uint32_t index = 0;
  std::string family;
  std::string style;
  std::string full_name;
  std::string postscript_name;
  Format format = Format::unsupported;
  std::uint16_t glyph_count = 0;
  std::uint16_t units_per_em = 0;
  std::uint16_t weight = 400;
  std::uint16_t width = 5;
  bool italic = false;
  bool monospaced = false;
  bool variable = false;
  bool bitmap_only = false;
  std::optional<std::int16_t> cap_height;
  std::optional<std::int16_t> x_height;
  std::vector<library::VariationAxis> axes;
  std::vector<library::NamedInstance> instances;
  std::vector<std::string> tables;
  CodepointSet codepoints;
};

/// A face, or the message saying why there is none.
struct FaceResult {
  std::optional<FaceInfo> face;
  std::string error;
};

/// The container of a file, from its first bytes and else its extension.
Format detect_format(Bytes data, std::string_view path);
/// How many faces the file holds: the collection header's count, else 1.
std::uint32_t face_count(Bytes data);
/// Face `index` of a collection rebuilt as a standalone font; a copy for a single-face file.
std::optional<std::vector<std::uint8_t>> extract_face(Bytes data, std::uint32_t index);

struct HbFaceRelease {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
using HbFace = std::unique_ptr<hb_face_t, HbFaceRelease>;

/// HarfBuzz's face `index` of the bytes when HarfBuzz accepts it (the rule is documented at
/// its definition), else null. The bytes must outlive the face.
HbFace accept_face(Bytes data, std::uint32_t index);

/// Face `index` of the file bytes: through HarfBuzz when it accepts the face, else loosely.
FaceResult read_face(Bytes data, std::string_view path, std::uint32_t index);
/// Every face of the file at `path` in index order, as read_face over its whole bytes would
/// answer, reading only the bytes it needs; nothing when the file cannot be read.
std::optional<std::vector<FaceResult>> read_file_faces(std::string_view path);
/// The loose route: names and code points from the tolerant table reader.
FaceResult read_face_loosely(Bytes data, std::string_view path, std::uint32_t index);

}  // namespace kw::font
