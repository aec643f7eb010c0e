// Scanning: the watched folders compared with what the library knew, the changed files read
// and their faces put in place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/files.h"
#include "base/utf8.h"
#include "digest/digest.h"
#include "font/font.h"
#include "language/coverage.h"
#include "language/language.h"
#include "library/library.h"

namespace kw::library {
namespace {

namespace fs = std::filesystem;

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

// A child's path: the parent's path and the child's name, with one '/' between them.
std::string child_path(const std::string& parent, const char* name) {
  std::string path = parent;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// The entry's own type (a link is not followed): from the listing when it tells it, so that
// most entries cost no call to the file system.
unsigned char own_type(int folder_fd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat info;
  if (::fstatat(folder_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(info.st_mode)) return DT_DIR;
  return S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
}

// An entry the walk has yet to take: a font file to list, or a folder to enter.
struct Pending {
  std::string path;
  bool folder = false;
};

// Adds the font files and subfolders of one folder onto `pending`, so that they come off it in
// the order of their names. A folder that cannot be opened (gone, no permission, replaced by a
// link since it was listed) is skipped.
void list_folder(const std::string& folder, int open_flags,
                 const std::vector<FolderId>& never_enter, std::vector<Pending>& pending) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | open_flags);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::size_t first = pending.size();
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto type = own_type(fd, *entry);
    if (type == DT_DIR) {
      std::string path = child_path(folder, entry->d_name);
      if (!skipped(path, never_enter)) pending.push_back({std::move(path), true});
    } else if (type == DT_REG && is_font_file_name(name)) {
      pending.push_back({child_path(folder, entry->d_name), false});
    }
  }
  ::closedir(listing);
  std::sort(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end(),
            [](const Pending& a, const Pending& b) { return a.path > b.path; });
}

// Walks one starting folder without following any link below it and without entering the
// folders of `never_enter`; entries that cannot be read are skipped and the walk goes on. The
// files come out in path order (each folder's entries by name, a subfolder's files in its
// place), so a walk of one folder needs no sorting. An explicit stack keeps deep trees off the
// call stack.
void walk(const std::string& folder, const std::vector<FolderId>& never_enter,
          std::vector<std::string>& out) {
  // The starting path itself is resolved when it is a link, and listed when it is a font.
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    if (S_ISREG(info.st_mode) && is_font_file_name(folder)) out.push_back(folder);
    return;
  }
  if (within_skipped(folder, never_enter)) return;
  std::vector<Pending> pending;
  list_folder(folder, 0, never_enter, pending);
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    if (next.folder) {
      list_folder(next.path, O_NOFOLLOW, never_enter, pending);
    } else {
      out.push_back(std::move(next.path));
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
  static_cast<font::FaceTraits&>(face) = std::move(info);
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

// Whether two stamps are of the same version of the same file (whatever digest they carry).
bool same_version(const FileStamp& a, const FileStamp& b) {
  return a.path == b.path && a.size == b.size && a.modified_ns == b.modified_ns &&
         a.changed_ns == b.changed_ns && a.inode == b.inode && a.device == b.device;
}

// The bytes of a digest: 128 bits, far beyond any chance of two fonts sharing one by accident.
constexpr std::size_t kDigestBytes = 16;

// The digest of the file's bytes, or empty when it cannot be read or is (or grows) larger than
// any font.
std::string content_digest(const std::string& path) {
  files::OpenFile file = files::open_regular(path);
  if (!file.is_open() || file.size > font::kLargestFontFile) return {};
  digest::Sha256 sum;
  std::vector<char> piece(std::size_t{1} << 18);
  for (std::uint64_t total = 0;;) {
    std::int64_t got = files::read_fully(file.fd.get(), piece.data(), piece.size());
    total += static_cast<std::uint64_t>(std::max<std::int64_t>(got, 0));
    if (got < 0 || total > font::kLargestFontFile) return {};
    sum.add({piece.data(), static_cast<std::size_t>(got)});
    if (static_cast<std::size_t>(got) < piece.size()) return sum.hex(kDigestBytes);
  }
}

// Takes the digests the stamps lack where another stamp has the same size, on the worker pool;
// the paths of the files digested, in stamp order.
std::vector<std::string> take_digests(std::vector<FileStamp>& stamps) {
  std::unordered_map<std::uint64_t, std::size_t> of_size;
  for (const auto& stamp : stamps) of_size[stamp.size]++;
  std::vector<std::size_t> wanted;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (stamps[i].digest.empty() && of_size[stamps[i].size] > 1) wanted.push_back(i);
  }
  tbb::parallel_for(std::size_t{0}, wanted.size(), [&](std::size_t k) {
    stamps[wanted[k]].digest = content_digest(stamps[wanted[k]].path);
  });
  std::vector<std::string> paths;
  paths.reserve(wanted.size());
  for (std::size_t i : wanted) paths.push_back(stamps[i].path);
  return paths;
}

// The known stamps outside the scope's folders merged with those found inside them, by path.
std::vector<FileStamp> with_scope_replaced(const std::vector<FileStamp>& known,
                                           const std::vector<std::string>& scope,
                                           std::vector<FileStamp>& found) {
  std::vector<FileStamp> merged;
  merged.reserve(known.size() + found.size());
  auto by_path = [](const FileStamp& a, const FileStamp& b) {
    return paths::Less{}(a.path, b.path);
  };
  std::vector<FileStamp> outside;
  outside.reserve(known.size());
  for (const auto& stamp : known) {
    if (!inside_any(stamp.path, scope)) outside.push_back(stamp);
  }
  std::merge(std::make_move_iterator(outside.begin()), std::make_move_iterator(outside.end()),
             std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()),
             std::back_inserter(merged), by_path);
  return merged;
}

// Where a face stands in the library: by lower-cased family, then weight, then file (in the
// order the files are found) and face index. No two faces share a place.
struct Place {
  std::string family;
  std::uint16_t weight = 0;
  std::string_view path;
  std::uint32_t index = 0;
};

Place place_of(const Face& face) {
  return {language::lower_case(face.family), face.weight, face.path, face.index};
}

bool before(const Place& a, const Place& b) {
  if (a.family != b.family) return a.family < b.family;
  if (a.weight != b.weight) return a.weight < b.weight;
  if (paths::Less{}(a.path, b.path)) return true;
  if (paths::Less{}(b.path, a.path)) return false;
  return a.index < b.index;
}

// The places of sorted faces, each lower-cased once and only when a search looks at it.
class Places {
 public:
  explicit Places(const std::vector<Face>& faces) : faces_(faces), places_(faces.size()) {}
  // The first face at or after `from` that stands after `place`.
  std::size_t first_after(const Place& place, std::size_t from) {
    std::size_t low = from, high = faces_.size();
    while (low < high) {
      std::size_t middle = low + (high - low) / 2;
      if (before(place, at(middle))) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  }

 private:
  const Place& at(std::size_t i) {
    if (!places_[i]) places_[i] = place_of(faces_[i]);
    return *places_[i];
  }
  const std::vector<Face>& faces_;
  std::vector<std::optional<Place>> places_;
};

std::string stored_form(const Face& face) {
  json::Writer out;
  write(out, face);
  return out.take();
}

// Takes the faces of the files not kept out of `faces` (by id; of duplicates, the later) and
// works the folder flags of the others out again, as the folder lists may have changed.
std::unordered_map<std::string, Face> take_leaving(std::vector<Face>& faces,
                                                   const ScanOutcome& outcome,
                                                   const std::vector<std::string>& system,
                                                   const std::vector<std::string>& protect,
                                                   ScanChanges& changes) {
  std::unordered_set<std::string_view> kept_files;
  for (std::size_t i = 0; i < outcome.files.size(); ++i) {
    if (outcome.unchanged[i]) kept_files.insert(outcome.files[i]);
  }
  std::unordered_map<std::string, Face> leaving;
  std::size_t kept = 0;
  for (auto& face : faces) {
    bool in_scope = outcome.scope.empty() || inside_any(face.path, outcome.scope);
    if (!in_scope) {
      if (&faces[kept] != &face) faces[kept] = std::move(face);
      ++kept;
      continue;
    }
    if (!kept_files.contains(face.path)) {
      std::string id = face.id;
      leaving.insert_or_assign(std::move(id), std::move(face));
      continue;
    }
    bool in_system = inside_any(face.path, system), in_protected = inside_any(face.path, protect);
    if (face.system != in_system || face.is_protected != in_protected) changes.any = true;
    face.system = in_system;
    face.is_protected = in_protected;
    if (&faces[kept] != &face) faces[kept] = std::move(face);
    ++kept;
  }
  faces.resize(kept);
  return leaving;
}

// Gives each fresh face what the user set on the face of the same id, and counts the change.
void carry_over(std::vector<Face>& fresh, std::unordered_map<std::string, Face>& leaving,
                ScanChanges& changes) {
  std::size_t replaced = 0;
  for (auto& face : fresh) {
    auto found = leaving.find(face.id);
    if (found == leaving.end()) {
      changes.added++;
      continue;
    }
    const Face& old = found->second;
    replaced++;
    face.favourite = old.favourite;
    face.tags = old.tags;
    if (old.date_added > 0)
      face.date_added = std::max<std::int64_t>(0, std::min(old.date_added, face.date_added));
    if (stored_form(old) != stored_form(face)) changes.updated++;
  }
  changes.removed = leaving.size() - replaced;
  if (changes.added || changes.removed || changes.updated) changes.any = true;
}

// Puts the fresh faces into the sorted `faces`, each at its place.
void insert_in_place(std::vector<Face>& faces, std::vector<Face> fresh) {
  if (fresh.empty()) return;
  std::vector<std::pair<Place, std::size_t>> order;  // the fresh faces' places, sorted
  order.reserve(fresh.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) order.emplace_back(place_of(fresh[i]), i);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return before(a.first, b.first); });
  Places places(faces);
  std::vector<Face> merged;
  merged.reserve(faces.size() + fresh.size());
  std::size_t next = 0;
  for (const auto& [place, i] : order) {
    std::size_t end = places.first_after(place, next);
    std::move(faces.begin() + static_cast<std::ptrdiff_t>(next),
              faces.begin() + static_cast<std::ptrdiff_t>(end), std::back_inserter(merged));
    next = end;
    merged.push_back(std::move(fresh[i]));
  }
  std::move(faces.begin() + static_cast<std::ptrdiff_t>(next), faces.end(),
            std::back_inserter(merged));
  faces = std::move(merged);
}

// Whether a rescan can add to the library: one that reads no face and keeps no more files
// than it knew cannot make it larger.
bool may_grow(const Library& library, const ScanOutcome& outcome) {
  return outcome.cut_short || !outcome.fresh.empty() ||
         outcome.stamps.size() > library.file_stamps.size();
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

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
  if (!std::is_sorted(files.begin(), files.end(), paths::Less{}))
    std::sort(files.begin(), files.end(), paths::Less{});
  files.erase(std::unique(files.begin(), files.end(), paths::same), files.end());
  return files;
}

std::vector<Face> read_faces(const std::vector<std::string>& files,
                             const std::vector<std::string>& system_folders,
                             const std::vector<std::string>& protected_folders) {
  ScanProgress uncounted;
  std::vector<Face> faces;
  apply_scan(faces, rescan_files(files, {}, system_folders, protected_folders, uncounted),
             system_folders, protected_folders);
  return faces;
}

ScanOutcome rescan_files(std::vector<std::string> files, const std::vector<FileStamp>& known_stamps,
                         const std::vector<std::string>& system_folders,
                         const std::vector<std::string>& protected_folders, ScanProgress& progress,
                         std::vector<std::string> scope, std::size_t most_faces) {
  std::int64_t trusted_before = now_ns() - kStampTrustedAfterNs;
  // The stamps and the faces are saved together and changed only by a scan, so a file whose
  // stamp is known and unchanged has exactly its known faces (none, for a file that gave none).
  std::unordered_map<std::string_view, const FileStamp*> known;
  known.reserve(known_stamps.size());
  for (const auto& stamp : known_stamps) known[stamp.path] = &stamp;
  // Stamped before reading: a change made while a file is read shows at the next scan.
  std::vector<std::optional<FileStamp>> stamps(files.size());
  ScanOutcome outcome;
  outcome.unchanged.assign(files.size(), 0);
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    stamps[i] = stamp_of(files[i]);
    auto found = known.find(files[i]);
    bool same = stamps[i] && found != known.end() && found->second->settled &&
                same_version(*found->second, *stamps[i]);
    if (same) stamps[i]->digest = found->second->digest;
    outcome.unchanged[i] = same ? 1 : 0;
  });
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (outcome.unchanged[i]) continue;
    to_read.push_back(i);
    outcome.read.push_back(files[i]);
  }
  progress.total = to_read.size();
  std::vector<std::vector<Face>> per_file(to_read.size());
  // Past the most faces a library holds the scan can only be refused: reading on would only
  // spend time and memory.
  std::atomic<std::size_t> faces_read{0};
  tbb::parallel_for(std::size_t{0}, to_read.size(), [&](std::size_t k) {
    if (faces_read.load(std::memory_order_relaxed) <= most_faces) {
      per_file[k] = faces_of_file(files[to_read[k]], system_folders, protected_folders);
      faces_read.fetch_add(per_file[k].size(), std::memory_order_relaxed);
    }
    progress.read.fetch_add(1, std::memory_order_relaxed);
  });
  outcome.cut_short = faces_read > most_faces;
  for (auto& list : per_file)
    std::move(list.begin(), list.end(), std::back_inserter(outcome.fresh));
  std::vector<FileStamp> found;
  found.reserve(files.size());
  for (auto& stamp : stamps) {
    if (!stamp) continue;
    stamp->settled = stamp->changed_ns < trusted_before;
    found.push_back(std::move(*stamp));
  }
  outcome.stamps =
      scope.empty() ? std::move(found) : with_scope_replaced(known_stamps, scope, found);
  outcome.hashed = take_digests(outcome.stamps);
  outcome.files = std::move(files);
  outcome.scope = std::move(scope);
  return outcome;
}

ScanChanges apply_scan(std::vector<Face>& faces, ScanOutcome outcome,
                       const std::vector<std::string>& system_folders,
                       const std::vector<std::string>& protected_folders) {
  ScanChanges changes;
  auto leaving = take_leaving(faces, outcome, system_folders, protected_folders, changes);
  carry_over(outcome.fresh, leaving, changes);
  insert_in_place(faces, std::move(outcome.fresh));
  return changes;
}

Applied apply_scan_within(Library& library, ScanOutcome outcome, Limits limits,
                          const std::vector<std::string>& system_folders,
                          const std::vector<std::string>& protected_folders) {
  if (!may_grow(library, outcome)) {
    library.file_stamps = std::move(outcome.stamps);
    return {apply_scan(library.faces, std::move(outcome), system_folders, protected_folders), {}};
  }
  const bool cut_short = outcome.cut_short;
  std::vector<FileStamp> stamps = std::move(outcome.stamps);
  // The change is made on a copy of the faces until it is known to fit.
  std::vector<Face> faces = library.faces;
  auto changes = apply_scan(faces, std::move(outcome), system_folders, protected_folders);
  if (cut_short || faces.size() > limits.faces) {
    return {{},
            "the watched folders hold more than " + std::to_string(limits.faces) +
                " faces, the most a library holds"};
  }
  std::swap(library.faces, faces);
  std::swap(library.file_stamps, stamps);
  const std::uint64_t size = to_json(library).value_or("").size();
  if (size <= limits.stored_bytes) return {changes, {}};
  std::swap(library.faces, faces);
  std::swap(library.file_stamps, stamps);
  return {{},
          "library.json would hold " + megabytes(size) + ", more than the " +
              megabytes(limits.stored_bytes) + " a library can take"};
}

std::string face_id(std::string_view path, std::uint32_t index) {
  std::string message = utf8::lossy(path);
  for (int shift = 0; shift < 32; shift += 8) {
    message.push_back(static_cast<char>((index >> shift) & 0xFF));
  }
  return digest::sha256_hex(message, 12);
}

}  // namespace kw::library
