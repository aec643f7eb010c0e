// The stored form of the library: compact JSON with every key, read all or nothing.
#include "library/library.h"

#include <algorithm>
#include <array>

namespace kw::library {
namespace {

constexpr std::array<std::pair<Format, std::string_view>, 5> kFormatNames{{
    {Format::truetype, "truetype"},
    {Format::opentype, "opentype"},
    {Format::collection, "collection"},
    {Format::datafork, "datafork"},
    {Format::unsupported, "unsupported"},
}};

constexpr std::array<std::pair<WeightSlot, std::string_view>, 6> kSlotNames{{
    {WeightSlot::light, "light"},
    {WeightSlot::regular, "regular"},
    {WeightSlot::medium, "medium"},
    {WeightSlot::semibold, "semibold"},
    {WeightSlot::bold, "bold"},
    {WeightSlot::black, "black"},
}};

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

void write_strings(json::Writer& out, const std::vector<std::string>& items) {
  out.begin_array();
  for (const auto& item : items) out.string(item);
  out.end_array();
}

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
  auto e = required ? fields.require(key) : fields.find(key);
  if (!e) return;
  auto value = read(*e);
  if (!value) return fields.fail();
  target = std::move(*value);
}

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

std::optional<json::Fields> fields_of(json::Element e) {
  json::Object object;
  if (e.get_object().get(object)) return std::nullopt;
  return json::Fields(object);
}

// An optional field: absent or null leaves it empty; any other value must read with `read`.
template <typename T, typename Read>
void take_nullable(json::Fields& fields, std::string_view key, std::optional<T>& target,
                   Read read) {
  auto e = fields.find(key);
  if (!e || e->is_null()) return;
  target = read(*e);
  if (!target) fields.fail();
}

std::optional<VariationAxis> axis_from(json::Element e) {
  auto fields = fields_of(e);
  if (!fields) return std::nullopt;
  VariationAxis axis;
  take(*fields, "tag", axis.tag, json::as_string);
  take(*fields, "name", axis.name, json::as_string);
  take(*fields, "min", axis.min, json::as_f32);
  take(*fields, "default", axis.default_value, json::as_f32);
  take(*fields, "max", axis.max, json::as_f32);
  if (!fields->ok()) return std::nullopt;
  return axis;
}

std::optional<NamedInstance> instance_from(json::Element e) {
  auto fields = fields_of(e);
  if (!fields) return std::nullopt;
  NamedInstance instance;
  take(*fields, "subfamily", instance.subfamily, json::as_string);
  take_nullable(*fields, "postscript", instance.postscript, json::as_string);
  take(*fields, "coordinates", instance.coordinates,
       [](json::Element c) { return list_of<float>(c, json::as_f32); });
  if (!fields->ok()) return std::nullopt;
  return instance;
}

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
    if (!out.emplace(std::string(field.key), std::move(*value)).second) return std::nullopt;
  }
  return out;
}

std::optional<Face> face_from(json::Element e) {
  auto fields = fields_of(e);
  if (!fields) return std::nullopt;
  Face f;
  auto& in = *fields;
  take(in, "id", f.id, json::as_string);
  take(in, "path", f.path, json::as_string);
  take(in, "index", f.index, json::as_u32);
  take(in, "family", f.family, json::as_string);
  take(in, "style", f.style, json::as_string);
  take(in, "postscriptName", f.postscript_name, json::as_string);
  take(in, "fullName", f.full_name, json::as_string);
  take(in, "format", f.format, [](json::Element v) { return variant_named(kFormatNames, v); });
  take(in, "glyphCount", f.glyph_count, json::as_u16);
  take(in, "unitsPerEm", f.units_per_em, json::as_u16);
  take(in, "weight", f.weight, json::as_u16);
  take(in, "width", f.width, json::as_u16);
  take(in, "italic", f.italic, json::as_bool);
  take(in, "monospaced", f.monospaced, json::as_bool);
  take(in, "variable", f.variable, json::as_bool);
  take(in, "bitmapOnly", f.bitmap_only, json::as_bool);
  take_nullable(in, "capHeight", f.cap_height, json::as_f32);
  take_nullable(in, "xHeight", f.x_height, json::as_f32);
  take(in, "axes", f.axes, [](json::Element v) { return list_of<VariationAxis>(v, axis_from); });
  take(in, "instances", f.instances,
       [](json::Element v) { return list_of<NamedInstance>(v, instance_from); });
  take(in, "tables", f.tables, json::as_strings);
  take(in, "languagesFull", f.languages_full, json::as_strings);
  take(in, "languagesPartial", f.languages_partial, json::as_strings);
  take(in, "codepointCount", f.codepoint_count, json::as_u64);
  take(in, "dateAdded", f.date_added, json::as_i64);
  take(in, "favourite", f.favourite, json::as_bool);
  take(in, "tags", f.tags, json::as_strings);
  take(in, "system", f.system, json::as_bool);
  take(in, "protected", f.is_protected, json::as_bool);
  if (!in.ok()) return std::nullopt;
  return f;
}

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
  if (!fields->ok()) return std::nullopt;
  return stamp;
}

// The stamps are only a shortcut for the next scan: when they are missing, unreadable or
// written by another scanner generation, the library loads without them and the next scan
// reads every file.
std::vector<FileStamp> stamps_from(json::Fields& library_fields) {
  auto e = library_fields.find("fileStamps");
  auto fields = e ? fields_of(*e) : std::nullopt;
  if (!fields) return {};
  std::uint32_t scanner = 0;
  std::vector<FileStamp> stamps;
  take(*fields, "scanner", scanner, json::as_u32);
  take(*fields, "files", stamps, [](json::Element v) { return list_of<FileStamp>(v, stamp_from); });
  bool sorted = std::is_sorted(stamps.begin(), stamps.end(), [](const auto& a, const auto& b) {
    return paths::Less{}(a.path, b.path);
  });
  if (!fields->ok() || scanner != kScannerGeneration || !sorted) return {};
  return stamps;
}

std::optional<PathSet> path_set_from(json::Element e) {
  auto list = json::as_strings(e);
  if (!list) return std::nullopt;
  return PathSet(std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
}

}  // namespace

std::string_view format_name(Format format) {
  return kFormatNames[static_cast<std::size_t>(format)].second;
}

std::string_view format_label(Format format) {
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
  for (const auto& [key, family] : campaign.assignments) out.key(key).string(family);
  out.end_object();
  out.key("notes").string(campaign.notes);
  out.key("createdAt").number(campaign.created_at);
  out.end_object();
}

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
  out.key("fileStamps").begin_object();
  out.key("scanner").number(kScannerGeneration);
  out.key("files").begin_array();
  for (const auto& stamp : library.file_stamps) write(out, stamp);
  out.end_array().end_object();
  out.end_object();
}

std::optional<std::string> to_json(const Library& library) {
  json::Writer out(true);
  write(out, library);
  if (!out.ok()) return std::nullopt;
  return out.take();
}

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
  return from_padded_json(simdjson::padded_string(text));
}

std::optional<Library> from_padded_json(const simdjson::padded_string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(text).get(root)) return std::nullopt;
  auto fields = fields_of(root);
  if (!fields) return std::nullopt;
  Library lib;
  take(
      *fields, "faces", lib.faces, [](json::Element v) { return list_of<Face>(v, face_from); },
      false);
  take(*fields, "activated", lib.activated, path_set_from, false);
  take(*fields, "watchedFolders", lib.watched_folders, json::as_strings, false);
  take(
      *fields, "campaigns", lib.campaigns,
      [](json::Element v) { return list_of<Campaign>(v, campaign_from); }, false);
  take_nullable(*fields, "lastScan", lib.last_scan, json::as_i64);
  take(*fields, "version", lib.version, json::as_u32, false);
  lib.file_stamps = stamps_from(*fields);
  if (!fields->ok()) return std::nullopt;
  return lib;
}

}  // namespace kw::library
