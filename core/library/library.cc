// The stored form of the library: compact JSON with every key, read all or nothing.
#include "library/library.h"

#include <algorithm>
#include <array>

namespace kw::library {
namespace {

// format_name indexes this table by the Format's numeric value, so its entries must stay in the
// enum's declaration order. Each name here is also the only spelling that read_variant accepts for
// the "format" key.
constexpr std::array<std::pair<Format, std::string_view>, 5> kFormatNames{{
    {Format::truetype, "truetype"},
    {Format::opentype, "opentype"},
    {Format::collection, "collection"},
    {Format::datafork, "datafork"},
    {Format::unsupported, "unsupported"},
}};

// slot_name indexes this table by WeightSlot's numeric value, so its entries follow the enum's
// order: light is 0 and black is 5.
constexpr std::array<std::pair<WeightSlot, std::string_view>, 6> kSlotNames{{
    {WeightSlot::light, "light"},
    {WeightSlot::regular, "regular"},
    {WeightSlot::medium, "medium"},
    {WeightSlot::semibold, "semibold"},
    {WeightSlot::bold, "bold"},
    {WeightSlot::black, "black"},
}};

// Searches the table linearly for the entry whose name equals the element's string. A non-string,
// or an unknown name such as "heavy", gives nothing, and the caller then fails the whole record.
template <typename E, std::size_t N>
std::optional<E> variant_named(const std::array<std::pair<E, std::string_view>, N>& names,
                               json::Element e) {
  auto text = json::as_string(e);
  if (!text) return std::nullopt;
  for (auto [value, name] : names) {
    if (name == *text) return value;
  }
  return std::nullopt;
}

// Writes the strings as a JSON array in vector order. An empty vector gives [], so the key is
// still present for readers that require it.
void write_strings(json::Writer& out, const std::vector<std::string>& items) {
  out.begin_array();
  for (const auto& item : items) out.string(item);
  out.end_array();
}

// An empty value is written as null rather than left out, so every face object carries capHeight
// and xHeight. read_nullable maps null back to an empty optional.
void write_optional(json::Writer& out, const std::optional<float>& value) {
  if (value) {
    out.number(*value);
  } else {
    out.null();
  }
}

// Reads a required (or, with `required` false, optional) field into `target` with `read`;
// any failure marks the record unreadable.
template <typename T, typename Read>
void take(json::Fields& fields, std::string_view key, T& target, Read read, bool required = true) {
  // An absent key returns with target untouched, so it keeps the default from the record's
  // constructor. Whether absence is itself a failure depends on require versus find.
  auto e = required ? fields.require(key) : fields.find(key);
  if (!e) return;
  auto value = read(*e);
  // A value that is present but unreadable marks the fields as failed and leaves target as it was.
  // Callers check ok() after the last take and throw the half-filled record away.
  if (!value) return fields.fail();
  target = std::move(*value);
}

// All or nothing: one unreadable item discards the whole list, so [ "bold", "heavy" ] yields
// nothing rather than just [bold]. Reserving the array's size avoids regrowing the vector.
template <typename T, typename Read>
std::optional<std::vector<T>> list_of(json::Element e, Read read) {
  simdjson::dom::array array;
  if (e.get_array().get(array)) return std::nullopt;
  std::vector<T> out;
  out.reserve(array.size());
  for (auto item : array) {
    auto value = read(item);
    if (!value) return std::nullopt;
    out.push_back(std::move(*value));
  }
  return out;
}

// Anything but a JSON object gives nothing, which every DOM reader below treats as an unreadable
// record.
std::optional<json::Fields> fields_of(json::Element e) {
  json::Object object;
  if (e.get_object().get(object)) return std::nullopt;
  return json::Fields(object);
}

// All five keys are required. An unknown weight name fails the role, and through list_of it fails
// the campaign that holds it.
std::optional<Role> role_from(json::Element e) {
  auto fields = fields_of(e);
  if (!fields) return std::nullopt;
  Role role;
  take(*fields, "id", role.id, json::as_string);
  take(*fields, "name", role.name, json::as_string);
  take(*fields, "weights", role.weights, [](json::Element w) {
    return list_of<WeightSlot>(w, [](json::Element s) { return variant_named(kSlotNames, s); });
  });
  take(*fields, "needsItalic", role.needs_italic, json::as_bool);
  take(*fields, "order", role.order, json::as_u32);
  if (!fields->ok()) return std::nullopt;
  return role;
}

std::optional<std::map<std::string, std::string>> string_map_from(json::Element e) {
  json::Object object;
  if (e.get_object().get(object)) return std::nullopt;
  std::map<std::string, std::string> out;
  for (auto field : object) {
    auto value = json::as_string(field.value);
    if (!value) return std::nullopt;
    // A repeated key rejects the whole map instead of letting one value win. For example,
    // {"a":"x","a":"y"} gives nothing.
    if (!out.emplace(std::string(field.key), std::move(*value)).second) return std::nullopt;
  }
  return out;
}

// digest is the only optional key, which matches write(FileStamp) leaving it out when empty.
// settled is never stored, so every stamp read back keeps its default of true.
std::optional<FileStamp> stamp_from(json::Element e) {
  auto fields = fields_of(e);
  if (!fields) return std::nullopt;
  FileStamp stamp;
  take(*fields, "path", stamp.path, json::as_string);
  take(*fields, "size", stamp.size, json::as_u64);
  take(*fields, "modifiedNs", stamp.modified_ns, json::as_i64);
  take(*fields, "changedNs", stamp.changed_ns, json::as_i64);
  take(*fields, "inode", stamp.inode, json::as_u64);
  take(*fields, "device", stamp.device, json::as_u64);
  take(*fields, "digest", stamp.digest, json::as_string, false);
  if (!fields->ok()) return std::nullopt;
  return stamp;
}

// The stamps are only a shortcut for the next scan: when they are missing, unreadable or
// written by another scanner generation, the library loads without them and the next scan
// reads every file.
std::vector<FileStamp> stamps_from(json::Element e) {
  auto fields = fields_of(e);
  if (!fields) return {};
  std::uint32_t scanner = 0;
  std::vector<FileStamp> stamps;
  take(*fields, "scanner", scanner, json::as_u32);
  take(*fields, "files", stamps, [](json::Element v) { return list_of<FileStamp>(v, stamp_from); });
  // The stored list must already be in paths::Less order by path. An unsorted list is dropped
  // whole rather than re-sorted.
  bool sorted = std::is_sorted(stamps.begin(), stamps.end(), [](const auto& a, const auto& b) {
    return paths::Less{}(a.path, b.path);
  });
  // The stamps are filled before these checks but returned only when all of them pass. A stored
  // scanner of 0 against generation 1, for example, returns an empty list.
  if (!fields->ok() || scanner != kScannerGeneration || !sorted) return {};
  return stamps;
}

// ---- Read straight from the text (the faces are most of the file) ----

using json::FieldReader;
using json::Value;

// The on-demand counterpart of variant_named: on success it writes the matching enum into out. A
// non-string or unknown name returns false and leaves out unchanged.
template <typename E, std::size_t N>
bool read_variant(Value v, const std::array<std::pair<E, std::string_view>, N>& names, E& out) {
  std::string_view text;
  if (v.get_string().get(text)) return false;
  for (auto [value, name] : names) {
    if (name == text) {
      out = value;
      return true;
    }
  }
  return false;
}

// Absent or null leaves it empty; any other value must read as T.
template <typename T>
bool read_nullable(Value v, std::optional<T>& out) {
  bool is_null = false;
  if (v.is_null().get(is_null)) return false;
  // Null succeeds without touching out, so a freshly made record keeps its empty optional.
  if (is_null) return true;
  T value;
  // The value is read into a temporary first, so a failed read leaves out exactly as it was.
  if (!json::read(v, value)) return false;
  out = std::move(value);
  return true;
}

// Fails on any non-object. Otherwise read_object fills the record using the given key table.
template <typename Record, std::size_t N>
bool read_record(Value v, Record& record, const std::array<FieldReader<Record>, N>& fields) {
  json::OnDemandObject object;
  return !v.get_object().get(object) && json::read_object(object, record, fields);
}

// Keys and spellings must match write(VariationAxis), or stored libraries stop reading back.
constexpr std::array<FieldReader<VariationAxis>, 5> kAxisFields{{
    {"tag", [](Value v, VariationAxis& a) { return json::read(v, a.tag); }},
    {"name", [](Value v, VariationAxis& a) { return json::read(v, a.name); }},
    {"min", [](Value v, VariationAxis& a) { return json::read(v, a.min); }},
    {"default", [](Value v, VariationAxis& a) { return json::read(v, a.default_value); }},
    {"max", [](Value v, VariationAxis& a) { return json::read(v, a.max); }},
}};

// postscript goes through read_nullable, because write(NamedInstance) stores a missing name as
// null.
constexpr std::array<FieldReader<NamedInstance>, 3> kInstanceFields{{
    {"subfamily", [](Value v, NamedInstance& i) { return json::read(v, i.subfamily); }},
    {"postscript", [](Value v, NamedInstance& i) { return read_nullable(v, i.postscript); }, false},
    {"coordinates",
     [](Value v, NamedInstance& i) {
       return json::read_list(v, i.coordinates,
                              [](Value c, float& out) { return json::read(c, out); });
     }},
}};

// One reader per key that write(Face) emits, 29 in all. Adding a key needs a matching write, a new
// entry here and a higher array size.
constexpr std::array<FieldReader<Face>, 29> kFaceFields{{
    {"id", [](Value v, Face& f) { return json::read(v, f.id); }},
    {"path", [](Value v, Face& f) { return json::read(v, f.path); }},
    {"index", [](Value v, Face& f) { return json::read(v, f.index); }},
    {"family", [](Value v, Face& f) { return json::read(v, f.family); }},
    {"style", [](Value v, Face& f) { return json::read(v, f.style); }},
    {"postscriptName", [](Value v, Face& f) { return json::read(v, f.postscript_name); }},
    {"fullName", [](Value v, Face& f) { return json::read(v, f.full_name); }},
    {"format", [](Value v, Face& f) { return read_variant(v, kFormatNames, f.format); }},
    {"glyphCount", [](Value v, Face& f) { return json::read(v, f.glyph_count); }},
    {"unitsPerEm", [](Value v, Face& f) { return json::read(v, f.units_per_em); }},
    {"weight", [](Value v, Face& f) { return json::read(v, f.weight); }},
    {"width", [](Value v, Face& f) { return json::read(v, f.width); }},
    {"italic", [](Value v, Face& f) { return json::read(v, f.italic); }},
    {"monospaced", [](Value v, Face& f) { return json::read(v, f.monospaced); }},
    {"variable", [](Value v, Face& f) { return json::read(v, f.variable); }},
    {"bitmapOnly", [](Value v, Face& f) { return json::read(v, f.bitmap_only); }},
    {"capHeight", [](Value v, Face& f) { return read_nullable(v, f.cap_height); }, false},
    {"xHeight", [](Value v, Face& f) { return read_nullable(v, f.x_height); }, false},
    {"axes",
     [](Value v, Face& f) {
       return json::read_list(
           v, f.axes, [](Value a, VariationAxis& out) { return read_record(a, out, kAxisFields); });
     }},
    {"instances",
     [](Value v, Face& f) {
       return json::read_list(v, f.instances, [](Value i, NamedInstance& out) {
         return read_record(i, out, kInstanceFields);
       });
     }},
    {"tables", [](Value v, Face& f) { return json::read(v, f.tables); }},
    {"languagesFull", [](Value v, Face& f) { return json::read(v, f.languages_full); }},
    {"languagesPartial", [](Value v, Face& f) { return json::read(v, f.languages_partial); }},
    {"codepointCount", [](Value v, Face& f) { return json::read(v, f.codepoint_count); }},
    {"dateAdded", [](Value v, Face& f) { return json::read(v, f.date_added); }},
    {"favourite", [](Value v, Face& f) { return json::read(v, f.favourite); }},
    {"tags", [](Value v, Face& f) { return json::read(v, f.tags); }},
    {"system", [](Value v, Face& f) { return json::read(v, f.system); }},
    {"protected", [](Value v, Face& f) { return json::read(v, f.is_protected); }},
}};

// A section read through the document tree (campaigns, file stamps: small, or tolerant of
// what they hold): its text is checked as JSON and parsed on its own.
template <typename Read>
bool read_section(Value v, Read read_tree) {
  // The value's raw text is parsed again with its own DOM parser, so tree readers such as list_of
  // and stamps_from can be reused. The parser is local, so tree is valid only inside read_tree,
  // and the callback must copy out what it keeps.
  std::string_view text;
  simdjson::dom::parser parser;
  json::Element tree;
  if (!json::raw_text(v, text) || !json::parse_fragment(parser, text, tree)) return false;
  return read_tree(tree);
}

// The top-level keys of library.json, matching write(Library) one for one.
constexpr std::array<FieldReader<Library>, 8> kLibraryFields{{
    {"faces",
     [](Value v, Library& l) {
       return json::read_list(v, l.faces,
                              [](Value f, Face& out) { return read_record(f, out, kFaceFields); });
     },
     false},
    {"activated",
     [](Value v, Library& l) {
       // Read as a list, then moved into a PathSet. Duplicates collapse and the order becomes
       // paths::Less, whatever order the file holds.
       std::vector<std::string> list;
       if (!json::read(v, list)) return false;
       l.activated =
           PathSet(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
       return true;
     },
     false},
    {"watchedFolders", [](Value v, Library& l) { return json::read(v, l.watched_folders); }, false},
    {"campaigns",
     [](Value v, Library& l) {
       // A single unreadable campaign makes this reader return false, so the campaigns section
       // counts as unreadable rather than partly loaded.
       return read_section(v, [&](json::Element tree) {
         auto campaigns = list_of<Campaign>(tree, campaign_from);
         if (campaigns) l.campaigns = std::move(*campaigns);
         return campaigns.has_value();
       });
     },
     false},
    {"lastScan", [](Value v, Library& l) { return read_nullable(v, l.last_scan); }, false},
    {"version", [](Value v, Library& l) { return json::read(v, l.version); }, false},
    {"fileStamps",
     [](Value v, Library& l) {
       // Always true once the text parses. stamps_from already turns bad stamps into an empty
       // list, so broken stamps cost a full rescan but never the library.
       return read_section(v, [&](json::Element tree) {
         l.file_stamps = stamps_from(tree);
         return true;
       });
     },
     false},
    {"namesLeftOut",
     [](Value v, Library& l) {
       std::vector<std::string> list;
       if (!json::read(v, list)) return false;
       l.names_left_out = PathSet(list.begin(), list.end());
       return true;
     },
     false},
}};

}  // namespace

// Relies on kFormatNames being in enum order: each Format reads its own entry.
std::string_view format_name(Format format) {
  return kFormatNames[static_cast<std::size_t>(format)].second;
}

std::string_view format_label(Format format) {
  // Parallel to kFormatNames and in the same enum order, so truetype maps to TTF and collection to
  // TTC.
  static constexpr std::string_view kLabels[] = {"TTF", "OTF", "TTC", "DFONT", "UNSUPPORTED"};
  return kLabels[static_cast<std::size_t>(format)];
}

std::string_view slot_name(WeightSlot slot) {
  return kSlotNames[static_cast<std::size_t>(slot)].second;
}

void write(json::Writer& out, const VariationAxis& axis) {
  out.begin_object();
  out.key("tag").string(axis.tag);
  out.key("name").string(axis.name);
  out.key("min").number(axis.min);
  out.key("default").number(axis.default_value);
  out.key("max").number(axis.max);
  out.end_object();
}

void write(json::Writer& out, const NamedInstance& instance) {
  out.begin_object();
  out.key("subfamily").string(instance.subfamily);
  // A missing PostScript name is written as null, not left out, and read back through
  // read_nullable.
  out.key("postscript");
  if (instance.postscript) {
    out.string(*instance.postscript);
  } else {
    out.null();
  }
  out.key("coordinates").begin_array();
  for (float c : instance.coordinates) out.number(c);
  out.end_array();
  out.end_object();
}

void write(json::Writer& out, const Role& role) {
  out.begin_object();
  out.key("id").string(role.id);
  out.key("name").string(role.name);
  out.key("weights").begin_array();
  // Slots are stored by name, not number, so role_from reads them back through kSlotNames.
  for (auto slot : role.weights) out.string(slot_name(slot));
  out.end_array();
  out.key("needsItalic").boolean(role.needs_italic);
  out.key("order").number(role.order);
  out.end_object();
}

void write(json::Writer& out, const Campaign& campaign) {
  out.begin_object();
  out.key("id").string(campaign.id);
  out.key("name").string(campaign.name);
  out.key("languages");
  write_strings(out, campaign.languages);
  out.key("roles").begin_array();
  for (const auto& role : campaign.roles) write(out, role);
  out.end_array();
  out.key("assignments").begin_object();
  // assignments is a std::map, so keys come out in byte order and the same campaign always gives
  // the same bytes.
  for (const auto& [key, family] : campaign.assignments) out.key(key).string(family);
  out.end_object();
  out.key("notes").string(campaign.notes);
  out.key("createdAt").number(campaign.created_at);
  out.end_object();
}

// Writes every key of kFaceFields, optional heights included as null, so each face object is
// complete.
void write(json::Writer& out, const Face& f) {
  out.begin_object();
  out.key("id").string(f.id);
  out.key("path").string(f.path);
  out.key("index").number(f.index);
  out.key("family").string(f.family);
  out.key("style").string(f.style);
  out.key("postscriptName").string(f.postscript_name);
  out.key("fullName").string(f.full_name);
  out.key("format").string(format_name(f.format));
  out.key("glyphCount").number(f.glyph_count);
  out.key("unitsPerEm").number(f.units_per_em);
  out.key("weight").number(f.weight);
  out.key("width").number(f.width);
  out.key("italic").boolean(f.italic);
  out.key("monospaced").boolean(f.monospaced);
  out.key("variable").boolean(f.variable);
  out.key("bitmapOnly").boolean(f.bitmap_only);
  out.key("capHeight");
  write_optional(out, f.cap_height);
  out.key("xHeight");
  write_optional(out, f.x_height);
  out.key("axes").begin_array();
  for (const auto& axis : f.axes) write(out, axis);
  out.end_array();
  out.key("instances").begin_array();
  for (const auto& instance : f.instances) write(out, instance);
  out.end_array();
  out.key("tables");
  write_strings(out, f.tables);
  out.key("languagesFull");
  write_strings(out, f.languages_full);
  out.key("languagesPartial");
  write_strings(out, f.languages_partial);
  out.key("codepointCount").number(f.codepoint_count);
  out.key("dateAdded").number(f.date_added);
  out.key("favourite").boolean(f.favourite);
  out.key("tags");
  write_strings(out, f.tags);
  out.key("system").boolean(f.system);
  out.key("protected").boolean(f.is_protected);
  out.end_object();
}

void write(json::Writer& out, const FileStamp& stamp) {
  out.begin_object();
  out.key("path").string(stamp.path);
  out.key("size").number(stamp.size);
  out.key("modifiedNs").number(stamp.modified_ns);
  out.key("changedNs").number(stamp.changed_ns);
  out.key("inode").number(stamp.inode);
  out.key("device").number(stamp.device);
  // Only a non-empty digest is written, which is why stamp_from reads digest as optional.
  if (!stamp.digest.empty()) out.key("digest").string(stamp.digest);
  out.end_object();
}

void write(json::Writer& out, const Library& library) {
  out.begin_object();
  out.key("faces").begin_array();
  for (const auto& face : library.faces) write(out, face);
  out.end_array();
  out.key("activated").begin_array();
  for (const auto& path : library.activated) out.string(path);
  out.end_array();
  out.key("watchedFolders");
  write_strings(out, library.watched_folders);
  out.key("campaigns").begin_array();
  for (const auto& campaign : library.campaigns) write(out, campaign);
  out.end_array();
  out.key("lastScan");
  if (library.last_scan) {
    out.number(*library.last_scan);
  } else {
    out.null();
  }
  out.key("version").number(library.version);
  // The stamps are wrapped with the current kScannerGeneration, so a library read by a different
  // generation drops them in stamps_from.
  out.key("fileStamps").begin_object();
  out.key("scanner").number(kScannerGeneration);
  out.key("files").begin_array();
  for (const auto& stamp : library.file_stamps) {
    // Unsettled stamps are left out, so their files are read again at the next scan. Filtering
    // keeps path order, so stamps_from's sortedness check still passes.
    if (stamp.settled) write(out, stamp);
  }
  // end_array returns the writer, so the chained end_object closes the fileStamps object.
  out.end_array().end_object();
  out.key("namesLeftOut").begin_array();
  for (const auto& path : library.names_left_out) out.string(path);
  out.end_array();
  out.end_object();
}

std::optional<std::string> to_json(const Library& library) {
  // When any write failed, the writer reports it through ok() and no partial text is returned.
  json::Writer out(true);
  write(out, library);
  if (!out.ok()) return std::nullopt;
  return out.take();
}

// assignments, notes and createdAt may be absent and then stay empty or 0. The other four keys are
// required, and any failure discards the campaign.
std::optional<Campaign> campaign_from(json::Element e) {
  auto fields = fields_of(e);
  if (!fields) return std::nullopt;
  Campaign c;
  take(*fields, "id", c.id, json::as_string);
  take(*fields, "name", c.name, json::as_string);
  take(*fields, "languages", c.languages, json::as_strings);
  take(*fields, "roles", c.roles, [](json::Element v) { return list_of<Role>(v, role_from); });
  take(*fields, "assignments", c.assignments, string_map_from, false);
  take(*fields, "notes", c.notes, json::as_string, false);
  take(*fields, "createdAt", c.created_at, json::as_i64, false);
  if (!fields->ok()) return std::nullopt;
  return c;
}

std::optional<Library> from_json(std::string_view text) {
  // Copies the text into a padded buffer, which the on-demand parser reads from.
  return from_padded_json(simdjson::padded_string(text));
}

std::optional<Library> from_padded_json(const simdjson::padded_string& text) {
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document document;
  json::OnDemandObject root;
  Library lib;
  // A parse error, a non-object root or any failing field reader ends the read with nothing, so no
  // partly filled Library escapes.
  if (parser.iterate(text).get(document) || document.get_object().get(root) ||
      !json::read_object(root, lib, kLibraryFields)) {
    return std::nullopt;
  }
  // Nothing may follow the library's object.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
  return lib;
}

}  // namespace kw::library
