// The face views of the snapshot, written straight into the answer, against the Writer-built
// views they replace: the same bytes for faces with every kind of text the writer escapes.
#include "commands/views.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "language/language.h"

namespace kw::app {
namespace {

using library::Face;

// The view as the Writer built it before: the reference the snapshot must keep to.
void reference_face_view(json::Writer& out, const Face& face, bool active) {
  // The key order written here is what the snapshot must reproduce byte for byte, since the test
  // compares text.
  out.begin_object();
  out.key("id").string(face.id);
  out.key("path").string(face.path);
  out.key("index").number(face.index);
  out.key("family").string(face.family);
  out.key("style").string(face.style);
  out.key("format").string(library::format_label(face.format));
  out.key("weight").number(face.weight);
  out.key("italic").boolean(face.italic);
  out.key("variable").boolean(face.variable);
  out.key("active").boolean(active);
  out.key("favourite").boolean(face.favourite);
  out.key("system").boolean(face.system);
  out.key("protected").boolean(face.is_protected);
  out.key("monospaced").boolean(face.monospaced);
  out.key("hidden").boolean(is_system_internal(face));
  // False only for `Format::unsupported`, so among the fixtures only the "broken" face is not
  // activatable.
  out.key("activatable").boolean(face.format != library::Format::unsupported);
  out.key("glyphCount").number(face.glyph_count);
  out.key("languagesFull").begin_array();
  for (const auto& code : face.languages_full) out.string(code);
  out.end_array();
  out.key("languagesPartial").begin_array();
  for (const auto& code : face.languages_partial) out.string(code);
  out.end_array();
  // The set keeps one entry per script name in sorted order. Codes with no profile (such as
  // "zz-unknown") add nothing, and "ru", listed as both full and partial, adds its script once.
  std::set<std::string_view> scripts;  // by name, distinct
  for (const auto* codes : {&face.languages_full, &face.languages_partial}) {
    for (const auto& code : *codes) {
      if (const auto* row = language::profile(code)) scripts.insert(row->script);
    }
  }
  out.key("scripts").begin_array();
  for (auto script : scripts) out.string(script);
  out.end_array();
  out.key("dateAdded").number(face.date_added);
  out.key("copies").null();     // the fixtures' files are no copies of each other,
  out.key("stamp").string("");  // neither exist nor have stored stamps
  out.end_object();
}

// Only id, path, family, style and a postscript name of family-dash-style (e.g. "Inter-Regular")
// are set; every other field keeps its default.
Face face(std::string id, std::string path, std::string family, std::string style) {
  Face f;
  f.id = std::move(id);
  f.path = std::move(path);
  f.family = std::move(family);
  f.style = std::move(style);
  f.postscript_name = f.family + "-" + f.style;
  return f;
}

// Faces with every kind of text and value a view carries.
std::vector<Face> fixture_faces() {
  std::vector<Face> faces;
  Face plain =
      face("0123456789abcdef01234567", "/fonts/Inter/Inter-Regular.otf", "Inter", "Regular");
  plain.format = font::Format::opentype;
  // Covers an unknown code and a code found in both lists; 65535 glyphs is the largest u16.
  plain.languages_full = {"en", "ru", "el", "ar", "zz-unknown"};
  plain.languages_partial = {"vi", "ru"};
  plain.glyph_count = 65535;
  plain.date_added = 1700000000;
  faces.push_back(plain);

  // The path has a quote, backslash, newline, tab and two control bytes, and the family holds
  // multi-byte UTF-8. The index is the largest u32 and the date the smallest int64, the extremes
  // of number output.
  Face escaped = face("e", "/fonts/q\"uote\\back\nline\ttab\x01\x1f.ttf",
                      "Caf\xc3\xa9 \xe6\x98\x8e", "Bold\bItalic\f\r");
  escaped.index = 4294967295u;
  escaped.weight = 900;
  escaped.italic = escaped.variable = escaped.favourite = escaped.system = true;
  escaped.is_protected = escaped.monospaced = true;
  escaped.date_added = -9223372036854775807LL - 1;
  faces.push_back(escaped);

  // The path, family and style hold byte sequences that are not valid UTF-8, which the writer must
  // handle the same way on both sides.
  Face broken = face("b", "/fonts/bad\xff\xfe name.ttf", "Bad \xc3 family", "\xed\xa0\x80");
  broken.format = font::Format::unsupported;
  faces.push_back(broken);

  Face internal = face("i", "/System/Library/Fonts/.SFNS.ttf", ".SF NS", "");
  internal.format = font::Format::truetype;
  internal.languages_full = {"ja", "zh-cn", "ko"};
  faces.push_back(internal);
  return faces;
}

TEST(FaceViews, TheSnapshotWritesEachFaceAsTheWriterDid) {
  library::Library lib;
  lib.faces = fixture_faces();
  // These two paths make the first and fourth faces active, as the assertion below pins.
  lib.activated = {"/fonts/Inter/Inter-Regular.otf", "/System/Library/Fonts/.SFNS.ttf"};
  json::Writer snapshot;
  write_snapshot(snapshot, lib, Upkeep{});

  json::Writer expected;
  // Only the opening of the object and the faces array are written, so `expected` is a prefix of
  // the snapshot. The ',' after it shows more keys follow the array.
  expected.begin_object().key("faces").begin_array();
  std::vector<bool> active = library::active_faces(lib);
  ASSERT_EQ(active, (std::vector<bool>{true, false, false, true}));
  for (std::size_t i = 0; i < lib.faces.size(); ++i) {
    reference_face_view(expected, lib.faces[i], active[i]);
  }
  expected.end_array();
  // The rest of the snapshot (counts, folders, attention) is written as before by the Writer.
  std::string faces_part = expected.text();
  // Guards the prefix comparison and the index on the next lines.
  ASSERT_GE(snapshot.text().size(), faces_part.size());
  EXPECT_EQ(snapshot.text().substr(0, faces_part.size()), faces_part);
  EXPECT_EQ(snapshot.text()[faces_part.size()], ',');
}

TEST(FaceViews, OneFaceViewKeepsTheWritersSeparators) {
  library::Library lib;
  lib.faces = fixture_faces();
  lib.activated = {"/fonts/Inter/Inter-Regular.otf"};
  for (const auto& f : lib.faces) {
    SCOPED_TRACE(f.id);
    json::Writer written;
    // The 1 before and false after the face check that the view writes its own separating comma
    // and lets the next value get one.
    written.begin_array().number(std::uint64_t{1});
    write_face_view(written, lib, f);
    written.boolean(false).end_array();
    json::Writer expected;
    expected.begin_array().number(std::uint64_t{1});
    reference_face_view(expected, f, library::is_active(lib, f));
    expected.boolean(false).end_array();
    EXPECT_EQ(written.text(), expected.text());
  }
}

TEST(Snapshot, CountsAttentionAndNotesAfterTheFaces) {
  enum Where { elsewhere, font_folder, system_package };  // the last two seen by applications
  struct Row {
    const char* id;
    const char* path;
    const char* family;
    const char* style;
    const char* postscript;
    Where where;
  };
  // A face counts as seen by applications (`system`) in a font folder or system package, and as
  // protected only in a system package.
  const Row rows[] = {
      {"a", "/f/A-Regular.otf", "A", "Regular", "A-Regular", elsewhere},
      {"b", "/f//A-Italic.otf", "A", "Regular", "A-Regular", elsewhere},  // a's name, another file
      {"c", "/f/A-Italic.otf", "A", "Italic", "A-Other", elsewhere},  // b's file spelled otherwise
      {"d", "/g/B.ttf", "B", "Regular", "B", font_folder},
      {"e", "/g/./C.ttc", "C", "Regular", "C", elsewhere},
      {"f", "/g/C.ttc", "C", "Regular", "C-Bold", elsewhere},
      {"g", "/h/D.otf", "D", "Regular", "B", system_package},  // d's name, both seen
      {"h", "/e/E1.otf", "E", "Regular", "E1", elsewhere},
      {"i", "/e/E2.otf", "E", "Bold", "E2", elsewhere},
      {"j", "/s/F.otf", "F", "Regular", "F", system_package},
      {"k", "/t/F.ttf", "F", "Regular", "F", system_package},  // the system's own two versions
  };
  library::Library lib;
  for (const auto& row : rows) {
    lib.faces.push_back(face(row.id, row.path, row.family, row.style));
    lib.faces.back().postscript_name = row.postscript;
    lib.faces.back().system = row.where != elsewhere;
    lib.faces.back().is_protected = row.where == system_package;
  }
  // The trailing slash, "//" and "/./" spellings still match. Active are a, e, f and h, hence 4,
  // and C is fully on while A and E are partial.
  lib.activated = {"/f/A-Regular.otf/", "/g/C.ttc", "/e/E1.otf"};
  lib.watched_folders = {"/f"};
  json::Writer out;
  write_snapshot(out, lib, Upkeep{});

  auto conflict = [](const std::string& folder) {
    return "Another version of this font is also installed, in " + folder +
           ", so applications may get either one. Switch off the version you do not want.";
  };
  const std::string partial =
      "Some faces of this family are switched on and others off, so applications see only part "
      "of it. Switch the whole family on or off";
  // Six family names give "families":6. Only d and g, both seen by applications with name "B",
  // conflict. Each reason names the other file's folder. j and k, the system's own pair, get notes
  // rather than attention. a's note names b's folder as spelled, "/f/".
  const std::string expected =
      R"("families":6,"active":4,"watchedFolders":["/f"],"conflicts":["B"],)"
      R"("partiallyActive":["A","E"],"needsAttention":["a","b","c","d","g","h","i"],)"
      R"("attentionReasons":{"a":")" +
      partial + R"(","b":")" + partial + R"(","c":")" + partial + R"(","d":")" + conflict("/h") +
      R"(","g":")" + conflict("/g") + R"(","h":")" + partial + R"(","i":")" + partial +
      R"("},"notes":{"a":"A switched-off version is in /f/","b":"Another version is in /f",)"
      R"("j":"The system also installs another version of this font, in /t; applications may )"
      R"(get either one","k":"The system also installs another version of this font, in /s; )"
      R"(applications may get either one"},)"
      R"("activationSurvivesRestart":true,"scanning":false,"watchLimitReached":false,)"
      R"("namesLeftOut":0,"saveProblem":null,"previewCharacters":256,"undoSeconds":10})";
  // Skipping the 2 characters `],` starts the remainder at `"families"`.
  auto after_faces = out.text().find(R"(],"families":)");
  ASSERT_NE(after_faces, std::string::npos);
  EXPECT_EQ(out.text().substr(after_faces + 2), expected);
}

// The text of a face's "stamp" in its view.
std::string stamp_in_view(const library::Library& lib) {
  json::Writer out;
  write_face_view(out, lib, lib.faces.front());
  std::string text = out.text();
  // 8 is the length of `"stamp":`, so the result is the stamp's value followed by the face
  // object's closing brace.
  return text.substr(text.find(R"("stamp":)") + 8);
}

// A face's stamp stands for its file's version: another version, another stamp; a version
// not yet settled has the same stamp as once it is.
TEST(FaceViews, TheStampFollowsTheFilesVersion) {
  library::Library lib;
  lib.faces = {face("a", "/no/such/A.ttf", "A", "Regular")};
  // With no stored stamp for the path the stamp is empty.
  EXPECT_EQ(stamp_in_view(lib), R"(""})");
  // A stored stamp alone yields a non-empty stamp, even for a file that does not exist.
  lib.file_stamps = {{"/no/such/A.ttf", 100, 1, 2, 3, 4}};
  const std::string stored = stamp_in_view(lib);
  EXPECT_NE(stored, R"(""})");
  struct Case {
    const char* field;
    void (*change)(library::FileStamp&);
  };
  const Case cases[] = {
      {"size", [](library::FileStamp& s) { s.size += 1; }},
      {"modified", [](library::FileStamp& s) { s.modified_ns += 1; }},
      {"changed", [](library::FileStamp& s) { s.changed_ns += 1; }},
      {"inode", [](library::FileStamp& s) { s.inode += 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // Each case copies the library and changes one field, so any change to that field must change
    // the stamp.
    library::Library changed = lib;
    c.change(changed.file_stamps.front());
    EXPECT_NE(stamp_in_view(changed), stored);
  }

  library::Library unsettled = lib;
  // `settled` does not enter the stamp.
  unsettled.file_stamps.front().settled = false;
  EXPECT_EQ(stamp_in_view(unsettled), stored);
}

TEST(FaceViews, StringsAreEscapedAsTheWriterEscapesThem) {
  struct Case {
    std::string text;
    std::string json;
  };
  // 0x7f and '/' pass unescaped, and an invalid byte becomes U+FFFD (EF BF BD). The eight-byte
  // cases put the special byte at index 7, 8 or 15, split "é" across bytes 7–8, or fill the second
  // word with plain characters.
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f\x01\x1f", R"("\n\r\t\b\f\u0001\u001f")"},
      {"\x7f caf\xc3\xa9", "\"\x7f caf\xc3\xa9\""},
      {"bad \xff end", "\"bad \xef\xbf\xbd end\""},
      // Strings are looked at eight bytes at a time: what needs care at either end of a word.
      {"0123456\"", R"("0123456\"")"},
      {"01234567\\", R"("01234567\\")"},
      {"0123456789abcde\x1f", R"("0123456789abcde\u001f")"},
      {"01234567 \x7f~!#/", "\"01234567 \x7f~!#/\""},
      {"0123456\xc3\xa9", "\"0123456\xc3\xa9\""},
      {"01234567\xff", "\"01234567\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string appended;
    // The free function and the Writer must produce the same text for each input.
    json::append_string(appended, c.text);
    EXPECT_EQ(appended, c.json);
    json::Writer writer;
    writer.string(c.text);
    EXPECT_EQ(writer.text(), c.json);
  }
  // The stored library's strict writer refuses bad UTF-8 instead of mending it.
  json::Writer strict(true);
  strict.string("fine \xc3\xa9");
  EXPECT_TRUE(strict.ok());
  strict.string("bad \xff");
  EXPECT_FALSE(strict.ok());
}

}  // namespace
}  // namespace kw::app
