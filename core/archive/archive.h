// Taking font files out of archives (.zip and tar, plain or compressed) without trusting the
// archive: an entry never chooses where it is written, and an archive holding an entry that
// could reach outside its folder or fill the disk is refused whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw::archive {

/// What one archive may hold. The total and the count stop archives that expand a few
/// kilobytes into gigabytes or into millions of entries; no collection of fonts comes near.
struct Limits {
  std::uint64_t entry_bytes = 0;                       // the most one taken entry may hold
  std::uint64_t total_bytes = std::uint64_t{2} << 30;  // the most all taken entries hold
  std::uint64_t entries = 10'000;                      // the most entries, folders included
};

/// One file taken out of an archive.
struct Extracted {
  std::string name;  // its path in the archive
  std::string path;  // the file it was written to
};

/// The files taken out of an archive, or why the archive was refused (nothing is left written).
struct Extraction {
  std::vector<Extracted> files;
  std::string refusal;  // empty when the archive was read whole
};

/// Whether the file name ends as an archive this module reads (in any case): .zip, .tar,
/// .tar.gz, .tgz, .tar.xz, .txz, .tar.bz2, .tbz2, .tar.zst.
bool is_archive_name(std::string_view name);

/// The regular files of the archive open at `fd` whose names `wanted` accepts, each written to
/// a new file of `folder` named by its place in the archive ("0", "1", ...). The whole archive
/// is refused, and what was written removed, for an entry named by an absolute path or through
/// "..", a link, device or FIFO, an entry over the limits, or an archive that cannot be read.
Extraction extract(int fd, const std::string& folder, const Limits& limits,
                   bool (*wanted)(std::string_view name));

}  // namespace kw::archive
