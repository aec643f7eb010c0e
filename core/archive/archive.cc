// Archives read through libarchive, one entry at a time, checked before a byte of it is
// written.
#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "base/files.h"

namespace kw::archive {
namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// 64 KiB serves as the block size libarchive reads the descriptor in and as the size of the copy
// buffer in write_entry, which lives on the stack.
constexpr std::size_t kBlock = std::size_t{64} * 1024;

Reader open_reader(int fd) {
  // Only the zip and tar formats are enabled, each with gzip, xz, bzip2 or zstd compression.
  Reader reader(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(reader.get());
  archive_read_support_format_tar(reader.get());
  for (auto* filter : {archive_read_support_filter_gzip, archive_read_support_filter_xz,
                       archive_read_support_filter_bzip2, archive_read_support_filter_zstd}) {
    filter(reader.get());
  }
  // A reader that fails to open is freed here and returned as null, which extract turns into a
  // refusal.
  if (archive_read_open_fd(reader.get(), fd, kBlock) != ARCHIVE_OK) reader.reset();
  return reader;
}

// Why a name may not be taken: absolute, or with a ".." part ('\' counts as a separator, as
// archives made on Windows use it).
std::string name_problem(std::string_view name) {
  if (name.empty()) return "an entry has no name";
  if (name.front() == '/' || name.front() == '\\') return "an entry has an absolute path: ";
  std::size_t start = 0;
  // The test is `<=` so that the part after the last separator is checked too. "a/../b" splits
  // into "a", "..", "b" and is refused at the "..", while "a..b" passes because only a whole part
  // equal to ".." counts.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return "an entry's path leads out of its folder: ";
    start = end + 1;
  }
  return {};
}

// Why an entry of this kind may not be taken; folders are passed over, regular files taken.
std::string kind_problem(struct archive_entry* entry) {
  if (archive_entry_symlink(entry) != nullptr) return "an entry is a symbolic link: ";
  if (archive_entry_hardlink(entry) != nullptr) return "an entry is a hard link: ";
  auto type = archive_entry_filetype(entry);
  if (type == AE_IFREG || type == AE_IFDIR) return {};
  return "an entry is a link, device or pipe, not a file: ";
}

// Extracts one archive. It holds references to the folder and the limits, so it must not outlive
// them. refuse both records the reason and removes what was written.
class Extractor {
 public:
  Extractor(const std::string& folder, const Limits& limits) : folder_(folder), limits_(limits) {}

  // Reads every entry; false with the refusal set at the first that may not be taken.
  bool run(struct archive* reader, bool (*wanted)(std::string_view)) {
    struct archive_entry* entry = nullptr;
    std::uint64_t count = 0;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
      // Every header is counted, including folders and skipped files, so count - 1 is the entry's
      // zero-based place; the numbers of written files can have gaps.
      if (++count > limits_.entries) {
        return refuse("it holds more than " + std::to_string(limits_.entries) + " entries");
      }
      const char* text = archive_entry_pathname_utf8(entry);
      if (text == nullptr) return refuse("an entry's name cannot be read as text");
      std::string name = text;
      if (auto problem = name_problem(name); !problem.empty()) return refuse(problem + name);
      if (auto problem = kind_problem(entry); !problem.empty()) return refuse(problem + name);
      // The size in the header is checked early when it is set; write_entry counts the real bytes
      // again.
      if (archive_entry_size_is_set(entry) &&
          static_cast<std::uint64_t>(archive_entry_size(entry)) > limits_.entry_bytes) {
        return refuse(too_large(name));
      }
      // Folders and unwanted files are skipped only after every check, so a bad entry refuses the
      // archive even when it would not be taken.
      if (archive_entry_filetype(entry) != AE_IFREG || !wanted(name)) continue;
      if (!write_entry(reader, name, count - 1)) return false;
    }
    // Only ARCHIVE_EOF means the archive was read to its end; any other status that stops the
    // loop, warnings included, refuses it.
    if (status != ARCHIVE_EOF) return refuse(damaged(reader));
    return true;
  }

  // An empty refusal means success; extract reads the result here and ignores the return value of
  // run.
  Extraction take() { return {std::move(files_), std::move(refusal_)}; }

 private:
  bool write_entry(struct archive* reader, const std::string& name, std::uint64_t place) {
    // The path is built from the entry's place alone, so the archive's name for the entry never
    // reaches the file system.
    std::string path = folder_ + "/" + std::to_string(place);
    files::Descriptor out(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) return refuse("could not write into " + folder_ + ": " + name);
    // The file is recorded before its data is copied, so a refusal partway through also unlinks
    // the partly written file.
    files_.push_back({name, path});
    std::array<char, kBlock> block;
    std::uint64_t size = 0;
    for (;;) {
      la_ssize_t got = archive_read_data(reader, block.data(), block.size());
      if (got < 0) return refuse(damaged(reader));
      if (got == 0) break;
      size += static_cast<std::uint64_t>(got);
      // total_ keeps growing across every entry of the archive.
      total_ += static_cast<std::uint64_t>(got);
      // Sizes in the headers may lie: the bytes themselves are counted.
      if (size > limits_.entry_bytes) return refuse(too_large(name));
      if (total_ > limits_.total_bytes) {
        // Shifting right by 20 gives MiB: the default of 2 << 30 prints as 2048.
        return refuse("its files expand to more than " + std::to_string(limits_.total_bytes >> 20) +
                      " MiB");
      }
      if (::write(out.get(), block.data(), static_cast<std::size_t>(got)) != got) {
        return refuse("could not write into " + folder_ + ": " + name);
      }
    }
    // A close that returns false is refused like a failed write.
    return out.close() || refuse("could not write into " + folder_ + ": " + name);
  }

  std::string too_large(const std::string& name) const {
    return "an entry is larger than " + std::to_string(limits_.entry_bytes >> 20) + " MiB: " + name;
  }

  static std::string damaged(struct archive* reader) {
    const char* why = archive_error_string(reader);
    return std::string("it cannot be read: ") + (why ? why : "damaged or not an archive");
  }

  // Every file written so far is unlinked and the list emptied, so a refused Extraction lists no
  // files; it returns false so that callers can return it directly.
  bool refuse(std::string why) {
    refusal_ = std::move(why);
    for (const auto& file : files_) ::unlink(file.path.c_str());
    files_.clear();
    return false;
  }

  const std::string& folder_;
  const Limits& limits_;
  std::vector<Extracted> files_;
  std::string refusal_;
  std::uint64_t total_ = 0;
};

// The ending must be given in lower case; the name is folded one character at a time, so
// "Fonts.ZIP" matches ".zip".
bool ends_with_lower(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  return std::equal(
      ending.begin(), ending.end(), name.end() - static_cast<long>(ending.size()),
      [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
}

}  // namespace

bool is_archive_name(std::string_view name) {
  constexpr std::string_view kEndings[] = {".zip", ".tar",     ".tar.gz", ".tgz",    ".tar.xz",
                                           ".txz", ".tar.bz2", ".tbz2",   ".tar.zst"};
  return std::any_of(std::begin(kEndings), std::end(kEndings),
                     [&](std::string_view ending) { return ends_with_lower(name, ending); });
}

Extraction extract(int fd, const std::string& folder, const Limits& limits,
                   bool (*wanted)(std::string_view name)) {
  Reader reader = open_reader(fd);
  if (!reader) return {{}, "it cannot be read as an archive"};
  Extractor extractor(folder, limits);
  extractor.run(reader.get(), wanted);
  return extractor.take();
}

}  // namespace kw::archive
