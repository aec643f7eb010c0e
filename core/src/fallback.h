// The tolerant reader of the few tables the loose route needs when HarfBuzz refuses a face: a
// face's table directory, its `name` table and its `cmap` table. Every field is bounds-checked
// on its own; what cannot be read is skipped and the rest is still used. Offsets are from the
// start of the file, and reads stop only at the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "codepoints.h"

namespace kw::fallback {

using bytes::Bytes;

/// A face's tables: tag (valid UTF-8) to (offset, length), in byte order of the tags.
using TableMap = std::map<std::string, std::pair<std::size_t, std::size_t>>;
/// Name ID to text.
using NameMap = std::map<std::uint16_t, std::string>;

/// Where each face's table directory starts: the collection's listed offsets, else {0}.
std::vector<std::size_t> face_offsets(Bytes data);
/// The table directory at `offset`; a tag listed twice keeps its later record.
TableMap table_directory(Bytes data, std::size_t offset);
/// The names of the `name` table at `offset`: the last usable Unicode or Windows record of an
/// ID, else its first usable Macintosh record.
NameMap parse_name(Bytes data, std::size_t offset);
/// The code points of every Unicode subtable (formats 0, 4, 6 and 12) of the `cmap` at
/// `offset`.
CodepointSet parse_cmap(Bytes data, std::size_t offset);

}  // namespace kw::fallback
