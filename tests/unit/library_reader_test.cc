// The stored form's reader on text this program never writes: broken JSON anywhere (also in
// keys it skips), escaped keys, numbers at the edges of their types, sections read tolerantly.
// Each answer is the one the document-tree reader gave for the same text.
#include <gtest/gtest.h>

#include <string>

#include "library/library.h"

namespace kw::library {
namespace {

// One face as this program stores it, with `from` replaced by `to` in its text.
std::string library_with_face(const std::string& from = "", const std::string& to = "") {
  // Builds the smallest library that still has every nested part the reader walks: one face with
  // one axis and one named instance, so edits can reach axis and instance keys as well as face
  // keys.
  Library l;
  Face f;
  f.id = "a";
  f.path = "/a.ttf";
  f.family = "A";
  // The last number is the axis maximum, which the second test reads back as 900; the integral
  // values here come out in the stored text with a fractional part, which the "axis min integral"
  // case relies on.
  f.axes = {{"wght", "Weight", 100, 400, 900}};
  f.instances = {{"Bold", "A-Bold", {700}}};
  l.faces.push_back(f);
  // Starts from the writer's own output, so every case differs from known readable text only by
  // its one edit.
  std::string text = *to_json(l);
  // With the default empty `from`, the text is returned exactly as stored, which gives the "as
  // stored" baseline.
  if (!from.empty()) {
    auto at = text.find(from);
    // Fails loudly if the pattern is not in the stored text; otherwise the edit would silently not
    // happen and a case could pass or fail on the unedited, readable text.
    EXPECT_NE(at, std::string::npos) << from;
    // Only the first occurrence is replaced, so each pattern must be unique enough to hit the
    // intended key, for example `"A"` reaching the family.
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// Checks only whether `from_json` yields a value at all, for inputs ranging from whole-document
// breakage to one bad character deep inside a face.
TEST(StoredLibraryReader, AnswersAsTheDocumentTreeReaderDid) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
  };
  // Two thousand unclosed brackets under an unknown key check that even a skipped value is held to
  // a nesting bound, and is not just scanned past.
  const std::string deep(2000, '[');
  const Case cases[] = {
      {"as stored", library_with_face(), true},
      {"empty text", "", false},
      {"only whitespace", " \n", false},
      {"two objects", "{}{}", false},
      {"a string", R"("x")", false},
      {"trailing comma in the library", R"({"version":1,})", false},
      {"missing comma", R"({"version":1 "lastScan":2})", false},
      {"mismatched brackets at the top", R"({"faces":[}])", false},
      // Keys no reader asks for are skipped, but their text must still be JSON.
      {"unknown key, sound nested value", R"({"future":{"a":[1,{"b":null}]},"version":1})", true},
      {"unknown key, trailing comma in its array", R"({"future":[1,],"version":1})", false},
      {"unknown key, mismatched brackets", R"({"future":[1}],"version":1})", false},
      {"unknown key, misspelt true", R"({"future":tru,"version":1})", false},
      {"unknown key, leading zero", R"({"future":01,"version":1})", false},
      {"unknown key, missing colon", R"({"future":{"a" 1},"version":1})", false},
      {"unknown key, bad escape", R"({"future":"\x","version":1})", false},
      {"unknown key, bad UTF-8", "{\"future\":\"\xff\",\"version\":1}", false},
      {"unknown key, nested too deep", R"({"future":)" + deep + "}", false},
      {"unknown key in an axis", library_with_face(R"("tag")", R"("more":[true],"tag")"), true},
      {"unknown key in an axis, broken", library_with_face(R"("tag")", R"("more":[true,],"tag")"),
       false},
      // Keys are compared unescaped.
      {"escaped key", library_with_face(R"("path")", R"("p\u0061th")"), true},
      {"escaped key repeating another", R"({"version":1,"vers\u0069on":1})", false},
      {"bad UTF-8 in a family", library_with_face(R"("A")", "\"\xc3\""), false},
      {"escaped non-ASCII in a family", library_with_face(R"("A")", R"("\u00e9\n")"), true},
      {"raw tab in a family", library_with_face(R"("A")", "\"a\tb\""), false},
      {"raw control character in a family", library_with_face(R"("A")", "\"a\x01\""), false},
      {"family ending in an escaped quote", library_with_face(R"("A")", R"("a\"")"), true},
      {"family ending in a backslash", library_with_face(R"("A")", R"("a\\")"), true},
      {"family with a bad escape", library_with_face(R"("A")", R"("a\q")"), false},
      {"family with half a surrogate pair", library_with_face(R"("A")", R"("\ud800")"), false},
      {"family unclosed", library_with_face(R"("A","style")", R"("A,"style")"), false},
      // Numbers at the edges of their types.
      {"glyphCount 65535", library_with_face(R"("glyphCount":0)", R"("glyphCount":65535)"), true},
      {"glyphCount 65536", library_with_face(R"("glyphCount":0)", R"("glyphCount":65536)"), false},
      {"glyphCount 1.0", library_with_face(R"("glyphCount":0)", R"("glyphCount":1.0)"), false},
      {"glyphCount 1e2", library_with_face(R"("glyphCount":0)", R"("glyphCount":1e2)"), false},
      {"index 4294967296", library_with_face(R"("index":0)", R"("index":4294967296)"), false},
      {"index 0x", library_with_face(R"("index":0)", R"("index":0x)"), false},
      {"weight 400.", library_with_face(R"("weight":400)", R"("weight":400.)"), false},
      {"codepointCount 2^64",
       library_with_face(R"("codepointCount":0)", R"("codepointCount":18446744073709551616)"),
       false},
      {"codepointCount 2^64 - 1",
       library_with_face(R"("codepointCount":0)", R"("codepointCount":18446744073709551615)"),
       true},
      {"dateAdded 2^63",
       library_with_face(R"("dateAdded":0)", R"("dateAdded":9223372036854775808)"), false},
      {"dateAdded -2^63",
       library_with_face(R"("dateAdded":0)", R"("dateAdded":-9223372036854775808)"), true},
      {"capHeight integral", library_with_face(R"("capHeight":null)", R"("capHeight":1)"), true},
      {"capHeight as text", library_with_face(R"("capHeight":null)", R"("capHeight":"1")"), false},
      {"capHeight 1e400", library_with_face(R"("capHeight":null)", R"("capHeight":1e400)"), false},
      {"capHeight misspelt null", library_with_face(R"("capHeight":null)", R"("capHeight":nul)"),
       false},
      {"axis min integral", library_with_face(R"("min":100.0)", R"("min":100)"), true},
      {"italic 1", library_with_face(R"("italic":false)", R"("italic":1)"), false},
      {"italic null", library_with_face(R"("italic":false)", R"("italic":null)"), false},
      // Wrong types and shapes inside the faces.
      {"a table that is a number", library_with_face(R"("tables":[])", R"("tables":[1])"), false},
      {"an axis that is a list", library_with_face(R"("axes":[{)", R"("axes":[[],{)"), false},
      {"an instance without postscript", library_with_face(R"("postscript":"A-Bold",)", ""), true},
      {"an instance with a numeric postscript",
       library_with_face(R"("postscript":"A-Bold")", R"("postscript":5)"), false},
      {"coordinates as text",
       library_with_face(R"("coordinates":[700.0])", R"("coordinates":"700")"), false},
      {"faces null", R"({"faces":null})", false},
      {"faces an object", R"({"faces":{}})", false},
      {"a face that is a string", R"({"faces":["a"]})", false},
      {"activated holds a number", R"({"activated":[1]})", false},
      {"lastScan as text", R"({"lastScan":"x"})", false},
      {"lastScan 1.5", R"({"lastScan":1.5})", false},
      {"watchedFolders null", R"({"watchedFolders":null})", false},
      // Campaigns are strict, file stamps tolerant of what they hold but not of broken JSON.
      {"campaigns broken", R"({"campaigns":[{"id":"c",}]})", false},
      {"campaigns not a list", R"({"campaigns":{}})", false},
      {"stamps of another type", R"({"fileStamps":5})", true},
      {"stamps with a wrong field", R"({"fileStamps":{"scanner":1,"files":[{"path":1}]}})", true},
      {"stamps broken", R"({"fileStamps":{"scanner":1,"files":[}})", false},
      {"stamps twice", R"({"fileStamps":{},"fileStamps":{}})", false},
  };
  // `SCOPED_TRACE` puts the case name on any failure, because many cases share one assertion line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The input text is streamed too, so a failing edit can be seen exactly as the reader saw it.
    EXPECT_EQ(from_json(c.text).has_value(), c.readable) << c.text;
  }
}

TEST(StoredLibraryReader, ReadsEscapesNumbersAndTolerantSectionsAsStored) {
  std::string text = library_with_face(R"("family":"A")", R"("family":"\u00e9\"\n\/")");
  text.replace(text.find(R"("favourite":false)"), 17, R"("f\u0061vourite":true)");
  auto lib = from_json(text);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->faces[0].family, "\xc3\xa9\"\n/");
  EXPECT_TRUE(lib->faces[0].favourite);
  // A value ending in `\"` checks that an escaped quote does not close the string early, which
  // would leave a stray quote and break the parse.
  auto quoted = from_json(library_with_face(R"("A")", R"("a\"")"));
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->faces[0].family, "a\"");
  // Spaces before and after the colon and after the value must be skipped without changing the
  // value read.
  auto spaced = from_json(library_with_face(R"("path":"/a.ttf")", R"("path" : "/a.ttf"  )"));
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->faces[0].path, "/a.ttf");
  // The stored `700.0` is read back into a float vector as exactly 700.
  EXPECT_EQ(lib->faces[0].instances[0].coordinates, std::vector<float>{700});
  EXPECT_EQ(lib->faces[0].axes[0].max, 900.0f);

  // A hand-written section with every stamp field present, placed before a negative `lastScan`,
  // shows that signed scan times are accepted.
  auto stamps = from_json(
      R"({"version":3,"fileStamps":{"scanner":1,"files":[{"path":"/a","size":1,"modifiedNs":2,)"
      R"("changedNs":3,"inode":4,"device":5}]},"lastScan":-7})");
  ASSERT_TRUE(stamps);
  ASSERT_EQ(stamps->file_stamps.size(), 1u);
  // The numbers 1 to 5 are all different, so any two stamp fields read into each other's places
  // would fail this comparison.
  EXPECT_EQ(stamps->file_stamps[0], (FileStamp{"/a", 1, 2, 3, 4, 5}));
  EXPECT_EQ(stamps->version, 3u);
  EXPECT_EQ(stamps->last_scan, -7);

  // The same document, except that a stamp's path is a number; this is a type error inside
  // well-formed JSON.
  auto unreadable_stamps =
      from_json(R"({"version":3,"fileStamps":{"scanner":1,"files":[{"path":1}]},"lastScan":-7})");
  ASSERT_TRUE(unreadable_stamps);
  // The tolerant section is dropped as a whole rather than failing the library, so no stamps are
  // kept.
  EXPECT_TRUE(unreadable_stamps->file_stamps.empty());
  // `lastScan` follows the dropped section in the text, so reading it shows the reader carries on
  // past a section it rejects.
  EXPECT_EQ(unreadable_stamps->last_scan, -7);
}

}  // namespace
}  // namespace kw::library
