// Copies: faces of different files that applications take for the same face, told apart into
// identical copies (the same bytes) and versions, and what a version says of its edition.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <unordered_map>

#include "base/files.h"
#include "base/paths.h"
#include "library/library.h"

namespace kw::library {
namespace {

// Faces joined into groups: each face points towards its group's first face.
class Joined {
 public:
  explicit Joined(std::size_t count) : parent_(count) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
  }
  std::size_t first(std::size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void join(std::size_t a, std::size_t b) {
    a = first(a);
    b = first(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

// The faces joined by a shared PostScript name or a shared family and style (a face without
// names is like no other).
Joined join_by_names(const std::vector<Face>& faces) {
  Joined joined(faces.size());
  std::unordered_map<std::string_view, std::size_t> by_postscript;
  std::unordered_map<std::string, std::size_t> by_style;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const Face& face = faces[i];
    if (!face.postscript_name.empty()) {
      joined.join(i, by_postscript.emplace(face.postscript_name, i).first->second);
    }
    if (!face.family.empty())
      joined.join(i, by_style.emplace(face.family + '\0' + face.style, i).first->second);
  }
  return joined;
}

// Each face's bytes as a key: its file's digest and its index, or empty without a digest.
std::vector<std::string> bytes_keys(const Library& library) {
  std::unordered_map<std::string_view, std::string_view> digests;
  for (const auto& stamp : library.file_stamps) {
    if (!stamp.digest.empty()) digests.emplace(stamp.path, stamp.digest);
  }
  std::vector<std::string> keys(library.faces.size());
  for (std::size_t i = 0; i < library.faces.size(); ++i) {
    auto found = digests.find(library.faces[i].path);
    if (found != digests.end())
      keys[i] = std::string(found->second) + '/' + std::to_string(library.faces[i].index);
  }
  return keys;
}

// Sorts a group's faces into bytes and names its kind.
void tell_bytes_apart(CopyGroup& group, const std::vector<std::string>& keys) {
  std::unordered_map<std::string_view, std::size_t> first_of;
  for (std::size_t k = 0; k < group.faces.size(); ++k) {
    const std::string& key = keys[group.faces[k]];
    group.bytes.push_back(key.empty() ? k : first_of.emplace(key, k).first->second);
  }
  bool one = std::all_of(group.bytes.begin(), group.bytes.end(), [](auto b) { return b == 0; });
  group.kind = one ? CopyKind::identical : CopyKind::versions;
}

bool spans_files(const CopyGroup& group, const std::vector<Face>& faces) {
  const std::string& path = faces[group.faces.front()].path;
  return std::any_of(group.faces.begin(), group.faces.end(),
                     [&](std::size_t i) { return !paths::same(faces[i].path, path); });
}

// The bytes at `offset`, as many as `out` holds, or false.
bool read_at(const files::OpenFile& file, std::uint64_t offset, std::vector<std::uint8_t>& out) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto got = ::pread(file.fd.get(), out.data() + done, out.size() - done,
                       static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Where face `index` of the file starts: the collection's listed offset, else 0.
std::optional<std::uint64_t> face_start(const files::OpenFile& file, std::uint32_t index) {
  std::vector<std::uint8_t> header(12);
  if (!read_at(file, 0, header)) return std::nullopt;
  if (bytes::Reader(header).tag(0) != "ttcf") {
    if (index != 0) return std::nullopt;
    return 0;
  }
  if (index >= bytes::Reader(header).u32(8).value_or(0)) return std::nullopt;
  std::vector<std::uint8_t> offset(4);
  if (!read_at(file, 12 + 4 * std::uint64_t{index}, offset)) return std::nullopt;
  return bytes::Reader(offset).u32(0);
}

// The records of the face's table directory.
std::vector<font::TableRecord> directory_at(const files::OpenFile& file, std::uint64_t start) {
  std::vector<std::uint8_t> header(12);
  if (!read_at(file, start, header)) return {};
  std::vector<std::uint8_t> directory(12 + 16 * std::size_t{*bytes::Reader(header).u16(4)});
  if (!read_at(file, start, directory)) return {};
  return font::table_records(directory, font::Reading::tolerant)
      .value_or(std::vector<font::TableRecord>{});
}

// The table's bytes, at most `cap` of them, or nothing.
std::optional<std::vector<std::uint8_t>> table_bytes(const files::OpenFile& file,
                                                     const std::vector<font::TableRecord>& records,
                                                     std::string_view tag, std::size_t cap) {
  const std::uint32_t wanted = HB_TAG(tag[0], tag[1], tag[2], tag[3]);
  for (const auto& record : records) {
    if (record.tag != wanted) continue;
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(record.length, cap));
    if (!read_at(file, record.offset, bytes)) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

// Seconds from the start of 1904, when `head` dates begin, to the start of 1970.
constexpr std::int64_t kHeadEpoch = 2'082'844'800;
// A `name` table is read no further than its records can reach.
constexpr std::size_t kNameCap = std::size_t{768} << 10;

std::optional<std::int64_t> head_modified(const std::vector<std::uint8_t>& head) {
  bytes::Reader reader(head);
  auto high = reader.u32(28), low = reader.u32(32);
  if (!high || !low) return std::nullopt;
  auto seconds = static_cast<std::int64_t>((std::uint64_t{*high} << 32) | *low);
  return seconds - kHeadEpoch;
}

}  // namespace

std::vector<CopyGroup> copy_groups(const Library& library) {
  const auto& faces = library.faces;
  Joined joined = join_by_names(faces);
  std::unordered_map<std::size_t, std::size_t> group_at;  // first face -> group
  std::vector<CopyGroup> groups;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    auto [at, added] = group_at.emplace(joined.first(i), groups.size());
    if (added) groups.emplace_back();
    groups[at->second].faces.push_back(i);
  }
  std::erase_if(groups, [&](const CopyGroup& group) { return !spans_files(group, faces); });
  const auto keys = bytes_keys(library);
  for (auto& group : groups) tell_bytes_apart(group, keys);
  return groups;
}

std::vector<std::size_t> stand_ins(const std::vector<CopyGroup>& groups,
                                   const std::vector<bool>& active, std::size_t face_count) {
  std::vector<std::size_t> out(face_count);
  std::iota(out.begin(), out.end(), std::size_t{0});
  for (const auto& group : groups) {
    std::unordered_map<std::size_t, std::size_t> chosen;  // bytes -> face standing for them
    for (std::size_t k = 0; k < group.faces.size(); ++k) {
      auto [at, added] = chosen.emplace(group.bytes[k], group.faces[k]);
      if (!added && !active[at->second] && active[group.faces[k]]) at->second = group.faces[k];
    }
    for (std::size_t k = 0; k < group.faces.size(); ++k)
      out[group.faces[k]] = chosen[group.bytes[k]];
  }
  return out;
}

Edition read_edition(const std::string& path, std::uint32_t index) {
  Edition edition;
  const files::OpenFile file = files::open_regular(path);
  if (!file.is_open()) return edition;
  auto start = face_start(file, index);
  if (!start) return edition;
  const auto records = directory_at(file, *start);
  if (auto head = table_bytes(file, records, "head", 54)) edition.modified = head_modified(*head);
  if (auto name = table_bytes(file, records, "name", kNameCap)) {
    font::Budget budget(font::kFaceBudget);
    edition.version = font::name_of(font::read_name_table(*name), 5, budget);
  }
  return edition;
}

}  // namespace kw::library
