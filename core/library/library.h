// The library: one record per font face, the user's state around them, its stored JSON
// form, the scan that fills it and the read-only queries over it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "font/font.h"
#include "json/json.h"
#include "language/coverage.h"

namespace kw::library {

using font::Format;
using font::NamedInstance;
using font::VariationAxis;

enum class WeightSlot { light, regular, medium, semibold, bold, black };

struct Role {
  std::string id;
  std::string name;
  std::vector<WeightSlot> weights;
  bool needs_italic = false;
  std::uint32_t order = 0;
};

struct Campaign {
  std::string id;
  std::string name;
  std::vector<std::string> languages;
  std::vector<Role> roles;
  std::map<std::string, std::string> assignments;  // std::string's order is byte order
  std::string notes;
  std::int64_t created_at = 0;
};

/// One face of the library: what the face reader read of it (the heights per em), its id,
/// its grading against the languages and the user's state around it.
struct Face : font::FaceTraits {
  std::string id;
  std::optional<float> cap_height;
  std::optional<float> x_height;
  std::vector<std::string> languages_full;
  std::vector<std::string> languages_partial;
  std::uint64_t codepoint_count = 0;
  std::int64_t date_added = 0;
  bool favourite = false;
  std::vector<std::string> tags;
  bool system = false;
  bool is_protected = false;
};

using PathSet = std::set<std::string, paths::Less>;

/// Raised whenever what a scan takes from a font file changes, so that the file stamps
/// stored by an older scanner are dropped and every file is read again once.
inline constexpr std::uint32_t kScannerGeneration = 1;

/// One version of a file on disk, as the last scan saw it: a file whose settled stamp is
/// unchanged keeps its faces without being read again.
struct FileStamp {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  // The hex digest of the file's bytes, taken once another file of the same size is known
  // (only files of the same size can be copies of each other); empty until then.
  std::string digest{};
  // Changed long enough before the scan to be trusted. An unsettled stamp still tells the
  // file's version (the page asks for its fonts again by it), but its file is read again at
  // the next scan and library.json does not keep it.
  bool settled = true;
  bool operator==(const FileStamp&) const = default;
};

struct Library {
  std::vector<Face> faces;
  PathSet activated;
  std::vector<std::string> watched_folders;
  std::vector<Campaign> campaigns;
  std::optional<std::int64_t> last_scan;
  std::uint32_t version = 0;
  std::vector<FileStamp> file_stamps;  // by path (paths::Less), of the files last scanned
  PathSet names_left_out;  // font files left out for names not valid UTF-8, bytes escaped
};

// ---- Stored form ----

/// The lower-case JSON name of a format ("truetype").
std::string_view format_name(Format format);
/// The label the face list shows for a format ("TTF").
std::string_view format_label(Format format);
/// The lower-case JSON name of a weight slot ("semibold").
std::string_view slot_name(WeightSlot slot);

void write(json::Writer& out, const VariationAxis& axis);
void write(json::Writer& out, const NamedInstance& instance);
void write(json::Writer& out, const Role& role);
void write(json::Writer& out, const Campaign& campaign);
void write(json::Writer& out, const Face& face);
void write(json::Writer& out, const FileStamp& stamp);
void write(json::Writer& out, const Library& library);

/// library.json's bytes for a library, or nothing when a path or name is not valid UTF-8.
std::optional<std::string> to_json(const Library& library);
/// The library stored in `text`, or nothing when the document is unreadable (all or nothing).
std::optional<Library> from_json(std::string_view text);
/// The same, reading in place from text that already carries simdjson's padding.
std::optional<Library> from_padded_json(const simdjson::padded_string& text);
/// One campaign read strictly from its JSON object, or nothing.
std::optional<Campaign> campaign_from(json::Element element);

// ---- Queries (the caller holds the library lock) ----

/// Faces grouped by family name (byte order); each group by weight, upright first, style.
std::map<std::string, std::vector<const Face*>> families(const Library& library);
/// Whether the face's file is switched on.
bool is_active(const Library& library, const Face& face);
/// Whether each face's file is switched on, in the order of the faces (one pass for all).
std::vector<bool> active_faces(const Library& library);
/// Families of which some but not all faces are switched on, in name order.
std::vector<std::string> partially_active_families(const Library& library);
/// The same, from the faces' switched-on states as `active_faces` answers them.
std::vector<std::string> partially_active_families(const Library& library,
                                                   const std::vector<bool>& active);
/// The level of one face for one language code, from its stored language lists.
coverage::Level level_of(const Face& face, std::string_view code);
/// Script names of the languages the face covers, ascending, each once (the language table's
/// own text, which lives as long as the program).
std::vector<std::string_view> scripts(const Face& face);

// ---- Copies ----

/// Whether the faces of a copy group are all the same bytes, or versions that differ.
enum class CopyKind { identical, versions };

/// Faces of two or more files that applications take for the same face: the same PostScript
/// name, or the same family and style (and whatever joins them through another face).
struct CopyGroup {
  CopyKind kind = CopyKind::identical;
  std::vector<std::size_t> faces;  // indexes into the library's faces, ascending
  std::vector<std::size_t> bytes;  // per face: the position in `faces` of the first of its bytes
};

/// The library's copy groups, ordered by their first face. Faces are the same bytes when
/// their files' digests and their indexes are the same; a file without a digest has a size
/// no other file has, so its faces are copies of nothing.
std::vector<CopyGroup> copy_groups(const Library& library);
/// For each face: the face that stands for its identical copies wherever a face is counted
/// once (the first of them switched on, else the first), or the face itself.
std::vector<std::size_t> stand_ins(const std::vector<CopyGroup>& groups,
                                   const std::vector<bool>& active, std::size_t face_count);

/// What tells two versions of a face apart beyond the library's record: its version string
/// (name ID 5) and the date its `head` table says it was last changed (Unix seconds).
struct Edition {
  std::optional<std::string> version;
  std::optional<std::int64_t> modified;
};
/// The edition of face `index` of the file at `path`, reading only its table directory,
/// `head` and `name`; what cannot be read is left out.
Edition read_edition(const std::string& path, std::uint32_t index);

// ---- Scanning ----

/// Whether a file of this name is scanned as a font (by its extension, in any case).
bool is_font_file_name(std::string_view path);
/// Font files under the folders (links below them not followed, the folders of `never_enter`
/// not entered), sorted, without duplicates.
std::vector<std::string> find_font_files(const std::vector<std::string>& folders,
                                         const std::vector<std::string>& never_enter);
/// How far a scan has got, counted by its workers and read by other threads while it runs.
struct ScanProgress {
  std::atomic<bool> running{false};
  std::atomic<std::uint64_t> read{0};   // files read so far
  std::atomic<std::uint64_t> total{0};  // files to read: those changed since the last scan
};

/// The most faces a library holds, ten times the 20,000 faces the benchmarks try: at about 720
/// bytes a face library.json then holds some 180 MB, well under the 512 MB it is read with, and
/// a change is saved within seconds; beyond it every change costs more time and memory.
inline constexpr std::size_t kMostFaces = 250'000;

/// Every face of every file, read in parallel, sorted by lower-cased family then weight.
std::vector<Face> read_faces(const std::vector<std::string>& files,
                             const std::vector<std::string>& system_folders,
                             const std::vector<std::string>& protected_folders);
/// What a rescan found on disk, to be applied to the library's faces with `apply_scan`.
struct ScanOutcome {
  std::vector<std::string> scope;   // the folders looked at, when not all; none: all of them
  std::vector<std::string> files;   // every font file found, as given
  std::vector<char> unchanged;      // per file: its stamp is as known, so it was not read
  std::vector<std::string> read;    // the files read, in the order of `files`
  std::vector<Face> fresh;          // their faces, file by file
  std::vector<FileStamp> stamps;    // by path; files changed too recently to trust unsettled
  std::vector<std::string> hashed;  // the files whose digest was taken, by path
  bool cut_short = false;           // more faces were found than a library holds: reading stopped
};
/// Finds which of `files` changed since `known_stamps` and reads only those, counting each
/// file read in `progress`. With a `scope`, `files` are those found in its folders and
/// everything outside them is taken as unchanged (their stamps kept as known). Once more than
/// `most_faces` fresh faces are read, no further file is read and the outcome is cut short.
/// A stamp keeps its known digest while the file is unchanged; the digest of a file that
/// shares its size with another file and has none yet is taken now.
ScanOutcome rescan_files(std::vector<std::string> files, const std::vector<FileStamp>& known_stamps,
                         const std::vector<std::string>& system_folders,
                         const std::vector<std::string>& protected_folders, ScanProgress& progress,
                         std::vector<std::string> scope = {}, std::size_t most_faces = kMostFaces);
/// What applying a rescan changed: faces by id, and whether anything stored differs.
struct ScanChanges {
  std::size_t added = 0;
  std::size_t removed = 0;
  std::size_t updated = 0;  // read again and read differently
  bool any = false;         // a face or a folder flag differs from before
};
/// Applies a rescan to faces sorted as `read_faces` sorts them, in place, keeping them so:
/// the faces of files gone or read again leave, the fresh ones take their places with the
/// favourite, tags and earlier date of the face of the same id, and the folder flags of the
/// others in scope are worked out again. The result is exactly what a full read would give.
ScanChanges apply_scan(std::vector<Face>& faces, ScanOutcome outcome,
                       const std::vector<std::string>& system_folders,
                       const std::vector<std::string>& protected_folders);
/// The most a library may hold: faces, and bytes of its stored form.
struct Limits {
  std::size_t faces = kMostFaces;
  std::uint64_t stored_bytes = 0;
};
/// What applying a rescan within limits did: its changes, or why the library refused it.
struct Applied {
  ScanChanges changes;
  std::optional<std::string> refusal;  // when set, nothing changed
};
/// Applies a rescan to the library's faces and stamps as apply_scan does, unless it was cut
/// short or the library would then hold more than `limits` allow: then the library is left as
/// it was and the refusal says why.
Applied apply_scan_within(Library& library, ScanOutcome outcome, Limits limits,
                          const std::vector<std::string>& system_folders,
                          const std::vector<std::string>& protected_folders);
/// The 24-hex-digit identifier of face `index` of the file at `path`.
std::string face_id(std::string_view path, std::uint32_t index);

// ---- Characters ----

/// Code points from first to last inclusive.
using CodepointRange = std::pair<std::uint32_t, std::uint32_t>;

/// What a character search asks for: the code points as ascending disjoint ranges, or the
/// reason the text is not a search.
struct CharacterQuery {
  std::vector<CodepointRange> ranges;
  std::string error;
};

/// The characters of a search text: words of the form U+20AC or U+0400-04FF (hexadecimal,
/// either case, at most U+10FFFF) and every other character but white space as itself.
CharacterQuery parse_character_query(std::string_view text);
/// The code points of a set as ascending runs, neighbours joined.
std::vector<CodepointRange> ranges_of(const CodepointSet& set);

/// A face to index: its id and where its file is.
struct FaceLocation {
  std::string id;
  std::string path;
  std::uint32_t index = 0;
};

/// Which faces map which code points, for answering character searches without reading the
/// fonts again. Built once from the font files, then read only (safe to share between
/// threads).
class CodepointIndex {
 public:
  /// Reads every face's code points, one file per task on the worker pool (a collection
  /// read once); a face that cannot be read maps nothing.
  static CodepointIndex build(const std::vector<FaceLocation>& faces);
  /// The ids of the faces that map every code point of `wanted`, in the order they were
  /// given to build.
  std::vector<std::string> faces_mapping(const std::vector<CodepointRange>& wanted) const;
  /// How many faces the index holds.
  std::size_t size() const { return ids_.size(); }

 private:
  std::vector<std::string> ids_;
  std::vector<std::vector<CodepointRange>> ranges_;  // per face, ascending, neighbours joined
};

}  // namespace kw::library
