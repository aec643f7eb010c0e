// Scanning: the watched folders turned into a fresh, sorted list of faces, merged with what
// the library already knew.
#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "base/utf8.h"
#include "digest/digest.h"
#include "font/font.h"
#include "language/coverage.h"
#include "language/language.h"
#include "library/library.h"

namespace kw::library {
namespace {

namespace fs = std::filesystem;

void keep_if_font(const fs::path& path, fs::file_type type, std::vector<std::string>& out) {
  if (type == fs::file_type::regular && is_font_file_name(path.native())) {
    out.push_back(path.native());
  }
}

// A folder as the file system knows it, whatever path leads to it.
struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> folder_id(const fs::path& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FolderId{info.st_dev, info.st_ino};
}

bool skipped(const fs::path& folder, const std::vector<FolderId>& never_enter) {
  if (never_enter.empty()) return false;
  auto id = folder_id(folder);
  return id && std::find(never_enter.begin(), never_enter.end(), *id) != never_enter.end();
}

// Whether the folder or one of the folders holding it is to be skipped.
bool within_skipped(const fs::path& folder, const std::vector<FolderId>& never_enter) {
  std::error_code error;
  fs::path path = fs::absolute(folder, error).lexically_normal();
  for (; !path.empty(); path = path.parent_path()) {
    if (skipped(path, never_enter)) return true;
    if (path == path.parent_path()) break;
  }
  return false;
}

// Walks one starting folder without following any link below it and without entering the
// folders of `never_enter`; entries that cannot be read are skipped and the walk goes on. An
// explicit stack keeps deep trees off the call stack.
void walk(const std::string& folder, const std::vector<FolderId>& never_enter,
          std::vector<std::string>& out) {
  std::error_code error;
  fs::path start(folder);
  // The starting path itself is resolved when it is a link, and listed when it is a font.
  auto start_type = fs::status(start, error).type();
  if (start_type != fs::file_type::directory) return keep_if_font(start, start_type, out);
  if (within_skipped(start, never_enter)) return;
  std::vector<fs::path> pending{start};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code list_error;
    for (fs::directory_iterator it(dir, list_error), end; !list_error && it != end;
         it.increment(list_error)) {
      std::error_code type_error;
      auto type = it->symlink_status(type_error).type();
      if (type == fs::file_type::directory) {
        if (!skipped(it->path(), never_enter)) pending.push_back(it->path());
      } else {
        keep_if_font(it->path(), type, out);
      }
    }
  }
}

// The file's creation time, else its modification time, else 0; whole seconds, never negative.
std::int64_t file_date(const std::string& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return 0;
  std::int64_t seconds = 0;
  if (info.stx_mask & STATX_BTIME) {
    seconds = info.stx_btime.tv_sec;
  } else if (info.stx_mask & STATX_MTIME) {
    seconds = info.stx_mtime.tv_sec;
  }
  return std::max<std::int64_t>(seconds, 0);
}

bool inside_any(std::string_view path, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return paths::inside(path, folder); });
}

std::optional<float> per_em(std::optional<std::int16_t> value, std::uint16_t units_per_em) {
  if (!value) return std::nullopt;
  return static_cast<float>(*value) / static_cast<float>(units_per_em == 0 ? 1 : units_per_em);
}

Face face_from_info(font::FaceInfo info) {
  Face face;
  face.id = face_id(info.path, info.index);
  auto classes = coverage::classify(info.codepoints);
  face.languages_full = std::move(classes.full);
  face.languages_partial = std::move(classes.partial);
  face.codepoint_count = info.codepoints.size();
  face.cap_height = per_em(info.cap_height, info.units_per_em);
  face.x_height = per_em(info.x_height, info.units_per_em);
  face.path = std::move(info.path);
  face.index = info.index;
  face.family = std::move(info.family);
  face.style = std::move(info.style);
  face.postscript_name = std::move(info.postscript_name);
  face.full_name = std::move(info.full_name);
  face.format = info.format;
  face.glyph_count = info.glyph_count;
  face.units_per_em = info.units_per_em;
  face.weight = info.weight;
  face.width = info.width;
  face.italic = info.italic;
  face.monospaced = info.monospaced;
  face.variable = info.variable;
  face.bitmap_only = info.bitmap_only;
  face.axes = std::move(info.axes);
  face.instances = std::move(info.instances);
  face.tables = std::move(info.tables);
  return face;
}

// Every face of one file; each face's code point set is dropped as soon as it is graded.
std::vector<Face> faces_of_file(const std::string& path, const std::vector<std::string>& system,
                                const std::vector<std::string>& protect) {
  std::vector<Face> faces;
  auto results = font::read_file_faces(path);
  if (!results) return faces;
  std::int64_t date = file_date(path);
  bool in_system = inside_any(path, system), in_protected = inside_any(path, protect);
  for (auto& result : *results) {
    if (!result.face) continue;
    Face face = face_from_info(std::move(*result.face));
    face.date_added = date;
    face.system = in_system;
    face.is_protected = in_protected;
    faces.push_back(std::move(face));
  }
  return faces;
}

// A file changed this recently may change again within the same tick of the file system's
// clock without its stamp changing, so its stamp is not kept and the next scan reads it.
constexpr std::int64_t kStampTrustedAfterNs = 1'000'000'000;

std::int64_t nanoseconds(const statx_timestamp& time) {
  return time.tv_sec * 1'000'000'000 + time.tv_nsec;
}

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * std::int64_t{1'000'000'000} + now.tv_nsec;
}

std::optional<FileStamp> stamp_of(const std::string& path) {
  struct statx info {};
  constexpr unsigned kWanted = STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
  if (statx(AT_FDCWD, path.c_str(), 0, kWanted, &info) != 0) return std::nullopt;
  if ((info.stx_mask & kWanted) != kWanted) return std::nullopt;
  return FileStamp{path,
                   info.stx_size,
                   nanoseconds(info.stx_mtime),
                   nanoseconds(info.stx_ctime),
                   info.stx_ino,
                   (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor};
}

// Fills the unchanged files' slots with their known faces, in face index order as a read
// gives them; the folder flags are worked out again, as the folder lists may have changed.
void keep_known_faces(const std::vector<std::string>& files, const std::vector<char>& unchanged,
                      const std::vector<Face>& known_faces,
                      const std::vector<std::string>& system_folders,
                      const std::vector<std::string>& protected_folders,
                      std::vector<std::vector<Face>>& per_file) {
  std::unordered_map<std::string_view, std::size_t> slot_of;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (unchanged[i]) slot_of[files[i]] = i;
  }
  for (const auto& face : known_faces) {
    auto found = slot_of.find(face.path);
    if (found == slot_of.end()) continue;
    Face kept = face;
    kept.system = inside_any(kept.path, system_folders);
    kept.is_protected = inside_any(kept.path, protected_folders);
    per_file[found->second].push_back(std::move(kept));
  }
  for (auto& list : per_file) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Face& a, const Face& b) { return a.index < b.index; });
  }
}

// The faces of all files in file order, then sorted by lower-cased family and weight.
std::vector<Face> sorted_by_family(std::vector<std::vector<Face>> per_file) {
  std::vector<Face> faces;
  for (auto& list : per_file) std::move(list.begin(), list.end(), std::back_inserter(faces));

  std::vector<std::pair<std::string, std::size_t>> keys;  // lower-cased family, position
  keys.reserve(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i)
    keys.emplace_back(language::lower_case(faces[i].family), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return faces[a.second].weight < faces[b.second].weight;
  });
  std::vector<Face> sorted;
  sorted.reserve(faces.size());
  for (const auto& key : keys) sorted.push_back(std::move(faces[key.second]));
  return sorted;
}

}  // namespace

bool is_font_file_name(std::string_view path) {
  static constexpr std::array<std::string_view, 10> kExtensions = {
      "ttf", "otf", "ttc", "otc", "dfont", "suit", "woff", "woff2", "pfb", "fon"};
  std::string_view ext;
  if (!paths::extension(path, ext) || ext.empty() || !utf8::valid(ext)) return false;
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(kExtensions.begin(), kExtensions.end(), lower) != kExtensions.end();
}

std::vector<std::string> find_font_files(const std::vector<std::string>& folders,
                                         const std::vector<std::string>& never_enter) {
  std::vector<FolderId> skip;
  for (const auto& folder : never_enter) {
    if (auto id = folder_id(folder)) skip.push_back(*id);
  }
  std::vector<std::string> files;
  for (const auto& folder : folders) walk(folder, skip, files);
  std::sort(files.begin(), files.end(), paths::Less{});
  files.erase(std::unique(files.begin(), files.end(), paths::same), files.end());
  return files;
}

std::vector<Face> read_faces(const std::vector<std::string>& files,
                             const std::vector<std::string>& system_folders,
                             const std::vector<std::string>& protected_folders) {
  ScanProgress uncounted;
  return rescan_files(files, {}, {}, system_folders, protected_folders, uncounted).faces;
}

ScanOutcome rescan_files(const std::vector<std::string>& files,
                         const std::vector<Face>& known_faces,
                         const std::vector<FileStamp>& known_stamps,
                         const std::vector<std::string>& system_folders,
                         const std::vector<std::string>& protected_folders,
                         ScanProgress& progress) {
  std::int64_t trusted_before = now_ns() - kStampTrustedAfterNs;
  // The stamps and the faces are saved together and changed only by a scan, so a file whose
  // stamp is known and unchanged has exactly its known faces (none, for a file that gave none).
  std::unordered_map<std::string_view, const FileStamp*> known;
  for (const auto& stamp : known_stamps) known[stamp.path] = &stamp;
  // Stamped before reading: a change made while a file is read shows at the next scan.
  std::vector<std::optional<FileStamp>> stamps(files.size());
  std::vector<char> unchanged(files.size(), 0);
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    stamps[i] = stamp_of(files[i]);
    auto found = known.find(files[i]);
    unchanged[i] = (stamps[i] && found != known.end() && *found->second == *stamps[i]) ? 1 : 0;
  });
  ScanOutcome outcome;
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (unchanged[i]) continue;
    to_read.push_back(i);
    outcome.read.push_back(files[i]);
  }
  progress.total = to_read.size();
  std::vector<std::vector<Face>> per_file(files.size());
  tbb::parallel_for(std::size_t{0}, to_read.size(), [&](std::size_t k) {
    std::size_t i = to_read[k];
    per_file[i] = faces_of_file(files[i], system_folders, protected_folders);
    progress.read.fetch_add(1, std::memory_order_relaxed);
  });
  keep_known_faces(files, unchanged, known_faces, system_folders, protected_folders, per_file);
  for (auto& stamp : stamps) {
    if (stamp && stamp->changed_ns < trusted_before) outcome.stamps.push_back(std::move(*stamp));
  }
  outcome.faces = sorted_by_family(std::move(per_file));
  return outcome;
}

std::string face_id(std::string_view path, std::uint32_t index) {
  std::string message = utf8::lossy(path);
  for (int shift = 0; shift < 32; shift += 8) {
    message.push_back(static_cast<char>((index >> shift) & 0xFF));
  }
  return digest::sha256_hex(message, 12);
}

std::vector<Face> merge_scan(const std::vector<Face>& stored, std::vector<Face> fresh) {
  std::unordered_map<std::string_view, const Face*> by_id;
  for (const auto& face : stored) by_id[face.id] = &face;  // the later duplicate wins
  for (auto& face : fresh) {
    auto found = by_id.find(face.id);
    if (found == by_id.end()) continue;
    const Face& old = *found->second;
    face.favourite = old.favourite;
    face.tags = old.tags;
    if (old.date_added > 0)
      face.date_added = std::max<std::int64_t>(0, std::min(old.date_added, face.date_added));
  }
  return fresh;
}

}  // namespace kw::library
