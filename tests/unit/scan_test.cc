// Finding font files under watched folders, reading their faces, identifiers and the merge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/library.h"
#include "support/sfnt_builder.h"

namespace kw::library {
namespace {

namespace fs = std::filesystem;

// Root of the fixture fonts for these tests. KW_FIXTURES is a macro naming the fixtures folder,
// and every test here copies or reads fonts from its scan subfolder.
fs::path fixtures() { return fs::path(KW_FIXTURES) / "scan"; }

// Owns a fresh folder under the system temp directory for one test. The folder is made on
// construction and removed with everything in it on destruction, so each test starts from an empty
// tree.
class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the trailing XXXXXX of its argument in place. The pattern is therefore held
    // in a mutable string and passed through data().
    std::string pattern = (fs::temp_directory_path() / "kw-scan-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // Errors go into an error_code that is then ignored, so the destructor never throws while a test
  // is unwinding.
  ~TempDir() {
    std::error_code ignored;
    // Gives the owner full rights on the top folder before removing it, so that its entries can be
    // unlinked.
    fs::permissions(path_, fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Makes each absolute path from find_font_files relative to root, keeping the order. Expectations
// then do not depend on the random temp name: for example, root/A/x.fon becomes "A/x.fon".
std::vector<std::string> names_under(const fs::path& root, const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(fs::path(f).lexically_relative(root).string());
  return out;
}

// Checks which entries count as font files. Extensions match without regard to case, and .fon is
// accepted. A bare ".ttf", a name with no extension, and names ending in ".disabled" or "~" are
// left out. Links to files, folders named like fonts, FIFOs and folder loops are not listed.
TEST(FindFontFiles, ExtensionsLinksAndOverlappingFolders) {
  TempDir dir;
  const fs::path& root = dir.path();
  fs::create_directories(root / "A/B");
  fs::path font = fixtures() / "families/beta.ttf";
  // The same bytes go under every name, so only the name decides whether a file is listed.
  for (const char* name : {"Font.OTF", "font.Woff2", "x.fon", "font.otf.disabled", ".ttf", "font",
                           "font.ttf~", "B/inner.TTF", "B/.hidden.ttf"}) {
    fs::copy_file(font, root / "A" / name);
  }
  // A symlink to a font file; the expectation below shows it is not listed beside its target.
  fs::create_symlink(root / "A/Font.OTF", root / "A/link.ttf");
  // A folder whose name ends in .ttf must not be taken for a file.
  fs::create_directory(root / "A/dir.ttf");
  ::mkfifo((root / "A/pipe.ttf").c_str(), 0600);
  // A link from A/B back to A makes a loop; the scan has to finish and still list each file once.
  fs::create_directory_symlink(root / "A", root / "A/B/loop");

  // A and A/B overlap, A/B is written with a trailing slash, and the third folder does not exist.
  // Each file is still expected once, and the missing folder adds nothing.
  auto files = find_font_files(
      {(root / "A").string(), (root / "A/B").string() + "/", (root / "missing").string()}, {});
  EXPECT_EQ(names_under(root, files),
            (std::vector<std::string>{"A/B/.hidden.ttf", "A/B/inner.TTF", "A/Font.OTF",
                                      "A/font.Woff2", "A/x.fon"}));

  // A watched folder that is itself a symlink is followed. Through it, only the two files of A/B
  // are found: inner.TTF and .hidden.ttf.
  fs::create_directory_symlink(root / "A/B", root / "watched-link");
  auto through_link = find_font_files({(root / "watched-link").string()}, {});
  EXPECT_EQ(through_link.size(), 2u);
  // No watched folders gives no files.
  EXPECT_TRUE(find_font_files({}, {}).empty());
}

// The second argument of find_font_files lists folders whose trees are never entered, whether they
// lie below a watched folder or are watched themselves.
TEST(FindFontFiles, NeverEntersTheFoldersItIsToldToSkip) {
  TempDir dir;
  const fs::path& root = dir.path();
  fs::path font = fixtures() / "families/beta.ttf";
  fs::create_directories(root / "fonts/kernwell/deeper");
  fs::copy_file(font, root / "fonts/own.ttf");
  fs::copy_file(font, root / "fonts/kernwell/entry.ttf");
  fs::copy_file(font, root / "fonts/kernwell/deeper/entry.ttf");
  // alias reaches the same tree as fonts under another path, for the case that names the skipped
  // folder through the link.
  fs::create_directory_symlink(root / "fonts", root / "alias");
  struct Case {
    std::string name;
    std::vector<std::string> folders;
    std::vector<std::string> never_enter;
    std::vector<std::string> expected;
  };
  // The folder to skip, holding one font directly and one more in deeper.
  const std::string skip = (root / "fonts/kernwell").string();
  // In the alias case the skipped folder is spelled with a dot segment and a trailing slash and is
  // still matched. The results keep the watched spelling, alias/own.ttf. A folder to skip that
  // does not exist changes nothing.
  const Case cases[] = {
      {"nothing skipped",
       {(root / "fonts").string()},
       {},
       {"fonts/kernwell/deeper/entry.ttf", "fonts/kernwell/entry.ttf", "fonts/own.ttf"}},
      {"skipped below a watched folder", {(root / "fonts").string()}, {skip}, {"fonts/own.ttf"}},
      {"skipped when watched itself or below", {skip, skip + "/deeper"}, {skip}, {}},
      {"skipped through another path",
       {(root / "alias").string()},
       {(root / "alias/./kernwell/").string()},
       {"alias/own.ttf"}},
      {"a missing folder to skip",
       {(root / "fonts").string()},
       {(root / "gone").string()},
       {"fonts/kernwell/deeper/entry.ttf", "fonts/kernwell/entry.ttf", "fonts/own.ttf"}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the case name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_under(root, find_font_files(c.folders, c.never_enter)), c.expected);
  }
}

TEST(FindFontFiles, UnreadableSubfolderIsSkipped) {
  // The superuser ignores permission bits, so the locked folder would be read and the count would
  // be two.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  TempDir dir;
  fs::create_directories(dir.path() / "locked");
  fs::copy_file(fixtures() / "families/beta.ttf", dir.path() / "locked/a.ttf");
  fs::copy_file(fixtures() / "families/beta.ttf", dir.path() / "b.ttf");
  // Removes all rights from the subfolder so that listing it fails.
  fs::permissions(dir.path() / "locked", fs::perms::none);
  EXPECT_EQ(find_font_files({dir.path().string()}, {}).size(), 1u);
}

// read_faces sorts faces by family compared without case, then by weight. Lower-case "alpha 300"
// comes before "Alpha 400" because the weight decides once the families compare equal.
TEST(ReadFaces, SortsFamiliesCaselessThenByWeight) {
  auto files = find_font_files({(fixtures() / "families").string()}, {});
  // The second and third arguments are the system and protected folders; empty lists flag no face.
  auto faces = read_faces(files, {}, {});
  std::vector<std::string> order;
  for (const auto& f : faces) order.push_back(f.family + " " + std::to_string(f.weight));
  EXPECT_EQ(order, (std::vector<std::string>{"alpha 300", "Alpha 400", "Alpha 700", "beta 400"}));
  // faces[1] is Alpha at weight 400. Its cap height, languages and codepoint count come from the
  // fixture's tables.
  EXPECT_EQ(faces[1].cap_height, 0.7f);
  EXPECT_EQ(faces[1].languages_full, (std::vector<std::string>{"en", "id"}));
  EXPECT_EQ(faces[1].codepoint_count, 72u);
}

// trio.ttc holds three faces and its middle one is rejected. The two kept faces keep their own
// indices, 0 and 2, rather than being renumbered.
TEST(ReadFaces, RejectedMiddleFaceOfACollectionIsSkipped) {
  std::string path = (fixtures() / "trio.ttc").string();
  // trio.ttc lies in the fixtures folder, passed as a system folder, so its faces are flagged
  // system. "/nowhere" is the protected folder, so none is protected.
  auto faces = read_faces({path}, {fixtures().string()}, {"/nowhere"});
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].index, 0u);
  EXPECT_EQ(faces[1].index, 2u);
  EXPECT_EQ(faces[0].format, Format::collection);
  EXPECT_TRUE(faces[0].system);
  EXPECT_FALSE(faces[0].is_protected);
  EXPECT_NE(faces[0].id, faces[1].id);
  // The id is the same one face_id gives for the file's path and the face's index, so a later read
  // of the same file gives the same ids.
  EXPECT_EQ(faces[1].id, face_id(path, 2));
}

// Links of one file in `folder`: `count` names for the same bytes.
void link_copies(const fs::path& file, const fs::path& folder, int count) {
  for (int i = 0; i < count; ++i) {
    fs::create_hard_link(file, folder / ("link-" + std::to_string(i) + ".ttc"));
  }
}

// A collection whose header lists one face over and over yields no face at all. That holds however
// many names the file has, while a plain font beside those names is still read.
TEST(ReadFaces, ACollectionListingOneFaceOverAndOverGivesNone) {
  TempDir dir;
  std::ifstream in(fixtures() / "families/beta.ttf", std::ios::binary);
  const std::vector<std::uint8_t> beta{std::istreambuf_iterator<char>(in), {}};
  // The collection built here lists the bytes of beta.ttf 65535 times.
  const auto listed = test::one_offset_collection(beta, 65535);
  const fs::path original = dir.path() / "listed.ttc";
  std::ofstream(original, std::ios::binary)
      .write(reinterpret_cast<const char*>(listed.data()),
             static_cast<std::streamsize>(listed.size()));
  fs::create_directory(dir.path() / "links");
  // Ninety names for the same collection, each listed by find_font_files as a separate file.
  link_copies(original, dir.path() / "links", 90);
  fs::copy_file(fixtures() / "families/beta.ttf", dir.path() / "links/beta.ttf");
  auto faces = read_faces(find_font_files({(dir.path() / "links").string()}, {}), {}, {});
  // Only beta.ttf contributes a face.
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].path, (dir.path() / "links/beta.ttf").string());
}

// rescan_files takes the most faces a library holds as its last argument. Going past that limit
// sets cut_short, and reading may stop early.
TEST(RescanFiles, StopsReadingPastTheMostFacesALibraryHolds) {
  TempDir dir;
  // 200 names for trio.ttc, whose two readable faces make 400 faces in all.
  link_copies(fixtures() / "trio.ttc", dir.path(), 200);  // two faces each
  const auto files = find_font_files({dir.path().string()}, {});
  struct Case {
    std::size_t most_faces;
    bool cut_short;
    bool read_all;  // every file's faces are there; else reading stopped early
  };
  // With 400 allowed, the total just fits. With 399, all 400 are still read but the outcome is
  // marked cut short. With 1, reading stops before every file's faces are in.
  for (const Case& c : {Case{400, false, true}, Case{399, true, true}, Case{1, true, false}}) {
    SCOPED_TRACE(c.most_faces);
    ScanProgress progress;
    // No known stamps, system or protected folders, or scope, so every file is read from scratch.
    auto outcome = rescan_files(files, {}, {}, {}, progress, {}, c.most_faces);
    EXPECT_EQ(outcome.cut_short, c.cut_short);
    EXPECT_EQ(outcome.fresh.size() == 400, c.read_all) << outcome.fresh.size();
    // The progress count of files read reaches the number of files in every case, even when
    // reading stopped early.
    EXPECT_EQ(progress.read, files.size());
  }
}

// apply_scan_within refuses an outcome that breaks the limits and leaves the library untouched.
// The Limits hold the most faces and the largest stored size in bytes, as the refusal messages
// show.
TEST(ApplyScanWithin, ARescanBeyondTheLimitsLeavesTheLibraryAsItWas) {
  TempDir dir;
  // Without the recursive option, fs::copy copies the files at the top of families, and these give
  // four faces.
  fs::copy(fixtures() / "families", dir.path());
  const std::vector<std::string> folders{dir.path().string()};
  ScanProgress progress;
  Library library;
  auto first = rescan_files(find_font_files(folders, {}), {}, {}, {}, progress);
  // Ten faces and a stored size of 1 << 30 bytes are ample for the first four faces.
  ASSERT_FALSE(apply_scan_within(library, std::move(first), {10, 1 << 30}, {}, {}).refusal);
  ASSERT_EQ(library.faces.size(), 4u);
  // The stored form before any rescan, to show that every refused case leaves the library exactly
  // as it was.
  const std::string stored = to_json(library).value();
  fs::copy_file(fixtures() / "trio.ttc", dir.path() / "trio.ttc");  // two faces more
  struct Case {
    const char* name;
    Limits limits;
    std::size_t most_read;  // of the faces found, the most rescan_files reads
    std::optional<std::string> refusal;
  };
  // The cut-short case reads at most one face and is refused against a limit of ten, even though
  // six faces would fit. The size case allows 100 bytes beyond the current stored form, and two
  // more faces exceed that.
  const Case cases[] = {
      {"more faces than the most", {5, 1 << 30}, 10, "the watched folders hold more than 5 faces"},
      {"cut short", {10, 1 << 30}, 1, "the watched folders hold more than 10 faces"},
      {"stored form too large", {10, stored.size() + 100}, 10, "library.json would hold"},
      {"within the limits", {6, 1 << 30}, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own copy, so a case that changes the library does not affect the
    // next.
    Library changed = library;
    // Passing the stamps from the first scan lets the four files read before be kept unread.
    auto outcome = rescan_files(find_font_files(folders, {}), changed.file_stamps, {}, {}, progress,
                                {}, c.most_read);
    auto applied = apply_scan_within(changed, std::move(outcome), c.limits, {}, {});
    ASSERT_EQ(applied.refusal.has_value(), c.refusal.has_value());
    if (c.refusal) {
      EXPECT_TRUE(applied.refusal->starts_with(*c.refusal)) << *applied.refusal;
      // A refusal must leave the stored form identical, byte for byte.
      EXPECT_EQ(to_json(changed).value(), stored);
    } else {
      EXPECT_EQ(changed.faces.size(), 6u);
      // Six faces are within a limit of six; the two faces of trio.ttc count as added.
      EXPECT_EQ(applied.changes.added, 2u);
    }
  }
}

// face_id gives a 24-character id that depends only on its two arguments. The same path and index
// always give the same id, and another index gives another id.
TEST(FaceId, DependsOnPathAndIndexOnly) {
  EXPECT_EQ(face_id("/a.ttf", 0).size(), 24u);
  EXPECT_NE(face_id("/a.ttf", 0), face_id("/a.ttf", 1));
  EXPECT_EQ(face_id("/a.ttf", 3), face_id("/a.ttf", 3));
  // Invalid UTF-8 is hashed as its lossy decoding.
  EXPECT_EQ(face_id("/\xff.ttf", 0), face_id("/\xef\xbf\xbd.ttf", 0));
  EXPECT_EQ(face_id("", 0), "df3f619804a92fdb4057192d");  // SHA-256 of four zero bytes
}

// An outcome in which each of `files` was read (or, when `unchanged`, kept) and gave `fresh`.
ScanOutcome outcome_of(std::vector<std::string> files, std::vector<char> unchanged,
                       std::vector<Face> fresh) {
  ScanOutcome outcome;
  outcome.files = std::move(files);
  // One flag per entry of files, in the same order; nonzero marks a file kept unread, whose stored
  // faces remain.
  outcome.unchanged = std::move(unchanged);
  outcome.fresh = std::move(fresh);
  return outcome;
}

// A minimal face with its id derived as a read would derive it, so apply_scan can match it against
// a stored face of the same path and index.
Face face_at(const std::string& path, std::uint32_t index, std::int64_t date) {
  Face face;
  face.path = path;
  face.index = index;
  face.id = face_id(path, index);
  face.family = "F";
  face.date_added = date;
  return face;
}

// A face read again keeps its favourite and tags. Its date_added becomes the earlier of the two
// dates, unless the stored date is zero or negative, in which case the fresh date is taken.
TEST(ApplyScan, CarriesUserFieldsAndTheEarlierDate) {
  struct Case {
    std::int64_t stored, fresh, expected;
  };
  // For example, stored 1000 and fresh 500 give 500, counted as one update. Stored 1000 and fresh
  // 2000 keep 1000 with no update. Stored 0 or -3 with fresh 700 give 700.
  const Case cases[] = {{1000, 2000, 1000}, {1000, 500, 500}, {0, 700, 700}, {-3, 700, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Face stored = face_at("/f/a.ttf", 0, c.stored);
    stored.favourite = true;
    stored.tags = {"t"};
    std::vector<Face> faces{stored};
    auto changes =
        apply_scan(faces, outcome_of({"/f/a.ttf"}, {0}, {face_at("/f/a.ttf", 0, c.fresh)}), {}, {});
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].date_added, c.expected);
    EXPECT_TRUE(faces[0].favourite);
    EXPECT_EQ(faces[0].tags, std::vector<std::string>{"t"});
    EXPECT_EQ(changes.added + changes.removed, 0u);
    EXPECT_EQ(changes.updated, c.expected == c.stored ? 0u : 1u) << "read again, read differently";
  }
  Face old = face_at("/f/a.ttf", 0, 5);
  old.favourite = true;
  std::vector<Face> faces{old};
  // A new path gives a new id, so the stored face is removed and the fresh one added. The user
  // fields stay behind with the removed face.
  auto changes = apply_scan(
      faces, outcome_of({"/f/renamed.ttf"}, {0}, {face_at("/f/renamed.ttf", 0, 5)}), {}, {});
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_FALSE(faces[0].favourite) << "a renamed file is a new face";
  EXPECT_EQ(changes.added, 1u);
  EXPECT_EQ(changes.removed, 1u);
  EXPECT_TRUE(changes.any);
}

// apply_scan merges kept faces with fresh ones in the sorted order and sets the system and
// protected flags again from the folders it is given.
TEST(ApplyScan, PutsFreshFacesInPlaceAndWorksFolderFlagsOutAgain) {
  auto named = [](const std::string& path, const std::string& family, std::uint16_t weight) {
    Face face = face_at(path, 0, 1);
    face.family = family;
    face.weight = weight;
    // /g is passed below as a system folder and /f as a protected one.
    face.system = path.starts_with("/g/");  // as a read would find them
    face.is_protected = path.starts_with("/f/");
    return face;
  };
  // Sorted as a full read sorts: lower-cased family, weight, file, face index.
  std::vector<Face> faces{named("/f/b.ttf", "alpha", 400), named("/f/a.ttf", "Beta", 400),
                          named("/f/c.ttf", "beta", 400), named("/g/z.ttf", "gamma", 700)};
  // Fresh faces come unsorted, and the second face of bb.ttf is put first, so the merge has to
  // sort them itself.
  std::vector<Face> fresh{named("/f/bb.ttf", "Beta", 400), named("/f/0.ttf", "ALPHA", 400),
                          named("/f/d.ttf", "delta", 100), named("/h/z.ttf", "Zeta", 100)};
  Face second = named("/f/bb.ttf", "Beta", 400);
  second.index = 1;
  second.id = face_id(second.path, 1);
  for (auto& face : faces) face.is_protected = face.system = false;  // as an older scan left them
  fresh.insert(fresh.begin(), second);
  // The flags on the call below mark a.ttf, b.ttf, c.ttf and /g/z.ttf as kept. The other four
  // files are read and supply the five fresh faces.
  std::vector<std::string> files{"/f/0.ttf", "/f/a.ttf", "/f/b.ttf", "/f/bb.ttf",
                                 "/f/c.ttf", "/f/d.ttf", "/g/z.ttf", "/h/z.ttf"};
  auto changes =
      apply_scan(faces, outcome_of(files, {0, 1, 1, 0, 1, 0, 1, 0}, fresh), {"/g"}, {"/f"});
  std::vector<std::string> order;
  for (const auto& face : faces) {
    order.push_back(face.path + ":" + std::to_string(face.index) + (face.system ? " system" : "") +
                    (face.is_protected ? " protected" : ""));
  }
  // Kept faces get their flags back from the folders, even though they were cleared above.
  // /h/z.ttf lies in neither folder and gets neither flag.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "/f/0.ttf:0 protected", "/f/b.ttf:0 protected", "/f/a.ttf:0 protected",
                       "/f/bb.ttf:0 protected", "/f/bb.ttf:1 protected", "/f/c.ttf:0 protected",
                       "/f/d.ttf:0 protected", "/g/z.ttf:0 system", "/h/z.ttf:0"}));
  // 0.ttf, both faces of bb.ttf, d.ttf and /h/z.ttf.
  EXPECT_EQ(changes.added, 5u);
  EXPECT_TRUE(changes.any);

  // Nothing read and every flag as it was: nothing changed, in the same order.
  auto before = order;
  // Every file kept and nothing fresh, with the same folders.
  changes =
      apply_scan(faces, outcome_of(files, std::vector<char>(files.size(), 1), {}), {"/g"}, {"/f"});
  EXPECT_FALSE(changes.any);
  EXPECT_EQ(faces.size(), before.size());
  // A folder no longer the system's: only the flag changes.
  changes =
      apply_scan(faces, outcome_of(files, std::vector<char>(files.size(), 1), {}), {}, {"/f"});
  EXPECT_TRUE(changes.any);
  EXPECT_EQ(changes.added + changes.removed + changes.updated, 0u);
  // faces[7] is /g/z.ttf in the order checked above.
  EXPECT_FALSE(faces[7].system);
}

// Serialises a face list as a library of those faces only, so whole lists can be compared, user
// fields and dates included. A failed serialisation compares as an empty string.
std::string faces_json(std::vector<Face> faces) {
  Library library;
  library.faces = std::move(faces);
  return to_json(library).value_or("");
}

// A null times pointer sets both the access and modification times to now; the file's bytes stay
// as they were.
void set_mtime_now(const fs::path& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

// Stamps are only kept for files that were not changed within the last second.
void let_stamps_settle() { ::usleep(1'100'000); }

// Writes `from`'s bytes over `to` in place (the same inode) and puts `to`'s modification
// time back, as a tool that copies times would: only the change time tells it apart.
void overwrite_keeping_mtime(const fs::path& from, const fs::path& to) {
  struct stat before {};
  ASSERT_EQ(::stat(to.c_str(), &before), 0);
  // Overwriting writes into the existing file rather than replacing it, so its inode stays the
  // same.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // The access and modification times taken before the copy; utimensat cannot set the change time,
  // which the copy has just moved.
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
}

// Face ids in list order, for comparing which faces a read produced and in what order.
std::vector<std::string> ids_of(const std::vector<Face>& faces) {
  std::vector<std::string> ids;
  for (const auto& face : faces) ids.push_back(face.id);
  return ids;
}

// Applies a rescan of `files` to a copy of `faces`, with the given known stamps.
struct Applied {
  std::vector<Face> faces;
  ScanChanges changes;
  std::vector<std::string> read;
  std::vector<FileStamp> stamps;
};
Applied rescanned(std::vector<Face> faces, const std::vector<std::string>& files,
                  const std::vector<FileStamp>& stamps, ScanProgress& progress,
                  std::vector<std::string> scope = {}) {
  // "/nowhere" serves as both system and protected folder, so no face gets either flag. The tests
  // below pass the same list to read_faces when comparing.
  std::vector<std::string> system{"/nowhere"};
  auto outcome = rescan_files(files, stamps, system, system, progress, std::move(scope));
  // read and stamps are taken before outcome is moved into apply_scan, which would otherwise leave
  // them unspecified.
  Applied applied{{}, {}, outcome.read, outcome.stamps};
  applied.changes = apply_scan(faces, std::move(outcome), system, system);
  applied.faces = std::move(faces);
  return applied;
}

// An incremental rescan driven by file stamps must leave the same faces as a full rescan. It reads
// only the files that were added, replaced, renamed, touched or rewritten in place.
TEST(RescanFiles, IncrementalGivesWhatAFullRescanGives) {
  TempDir dir;
  fs::path corpus = dir.path() / "corpus";
  fs::create_directories(corpus);
  // Three fixture sets copied into one watched tree, giving a corpus with many files.
  fs::copy(fixtures(), corpus / "scan", fs::copy_options::recursive);
  fs::copy(fs::path(KW_FIXTURES) / "page/library", corpus / "page", fs::copy_options::recursive);
  fs::copy(fs::path(KW_FIXTURES) / "face_reading", corpus / "reading", fs::copy_options::recursive);
  std::vector<std::string> folders{corpus.string()};
  // The copies must be over a second old so that the first scan's stamps are settled and trusted.
  let_stamps_settle();
  auto files = find_font_files(folders, {});
  ScanProgress progress;
  auto first = rescanned({}, files, {}, progress);
  // One stamp per file found, and every file read, since no stamps were known.
  ASSERT_EQ(first.stamps.size(), files.size());
  EXPECT_EQ(first.read, files);
  EXPECT_EQ(progress.read, files.size());
  EXPECT_EQ(progress.total, files.size());
  EXPECT_EQ(ids_of(first.faces), ids_of(read_faces(files, {"/nowhere"}, {"/nowhere"})));
  // Marks favourites so the rescans can show that user fields follow the faces they belong to.
  for (auto& face : first.faces) face.favourite = face.path.ends_with("Bold.ttf");

  ScanProgress unchanged_progress;
  // All stamps match, so nothing is read and progress.total stays at zero.
  auto unchanged = rescanned(first.faces, files, first.stamps, unchanged_progress);
  EXPECT_TRUE(unchanged.read.empty());
  EXPECT_FALSE(unchanged.changes.any);
  EXPECT_EQ(faces_json(unchanged.faces), faces_json(first.faces));
  EXPECT_EQ(unchanged.stamps, first.stamps);
  EXPECT_EQ(unchanged_progress.total, 0u);

  fs::path families = corpus / "scan/families";
  // added is a new file. touched changes only its modification time. replaced is swapped for
  // another font by rename, which gives it a new inode. renamed is alpha-light.ttf moved to a new
  // name.
  fs::path added = corpus / "new/added.ttf", touched = families / "beta.ttf";
  fs::path replaced = families / "Alpha.ttf", renamed = families / "moved.ttf";
  fs::path in_place = families / "Alpha-Bold.ttf";
  // Same family and weight as beta.ttf: placed by file, before and after it.
  fs::path twin_before = corpus / "a/beta.ttf", twin_after = corpus / "zz/beta.ttf";
  for (const auto& folder : {corpus / "new", corpus / "a", corpus / "zz"})
    fs::create_directory(folder);
  fs::copy_file(fixtures() / "families/alpha-light.ttf", added);
  fs::copy_file(fixtures() / "families/beta.ttf", twin_before);
  fs::copy_file(fixtures() / "families/beta.ttf", twin_after);
  // Removing trio.ttc takes its two faces away.
  fs::remove(corpus / "scan/trio.ttc");
  set_mtime_now(touched);
  fs::copy_file(fixtures() / "families/Alpha-Bold.ttf", corpus / "replacement.tmp");
  fs::rename(corpus / "replacement.tmp", replaced);
  fs::rename(families / "alpha-light.ttf", renamed);
  // Equal sizes make sure the size does not give the rewrite away; only the change time differs.
  ASSERT_EQ(fs::file_size(fixtures() / "families/alpha-light.ttf"), fs::file_size(in_place));
  overwrite_keeping_mtime(fixtures() / "families/alpha-light.ttf", in_place);

  files = find_font_files(folders, {});
  ScanProgress incremental_progress;
  auto incremental = rescanned(first.faces, files, first.stamps, incremental_progress);
  // No stamps, so every file is read; this is the result the incremental scan must equal.
  auto full = rescanned(first.faces, files, {}, progress);
  EXPECT_EQ(faces_json(incremental.faces), faces_json(full.faces));
  EXPECT_EQ(ids_of(incremental.faces), ids_of(read_faces(files, {"/nowhere"}, {"/nowhere"})));
  std::vector<std::string> changed{added.string(),     replaced.string(), touched.string(),
                                   renamed.string(),   in_place.string(), twin_before.string(),
                                   twin_after.string()};
  // The read list is expected in the order paths::Less gives, so the expected list is sorted the
  // same way.
  std::sort(changed.begin(), changed.end(), paths::Less{});
  EXPECT_EQ(incremental.read, changed);
  EXPECT_EQ(incremental_progress.total, changed.size());
  // Progress counts just the files that needed reading, both as planned and as done.
  EXPECT_EQ(incremental_progress.read, changed.size());
  EXPECT_EQ(full.read, files);
  // added, both twins and the renamed file; trio.ttc's two faces and alpha-light.ttf's;
  // Alpha.ttf and Alpha-Bold.ttf read differently, beta.ttf (only touched) the same.
  EXPECT_EQ(incremental.changes.added, 4u);
  // Removed are trio.ttc's two faces and alpha-light.ttf's face under its old name; the new name
  // counts among the added.
  EXPECT_EQ(incremental.changes.removed, 3u);
  // Alpha.ttf and Alpha-Bold.ttf were read again with different content.
  EXPECT_EQ(incremental.changes.updated, 2u);
  // The favourite of the file replaced in place stays; Alpha.ttf, now a copy of a bold face,
  // was no favourite.
  for (const auto& face : incremental.faces) {
    EXPECT_EQ(face.favourite, face.path.ends_with("Bold.ttf")) << face.path;
  }
  // The files changed just now are read again next time: their stamps are not trusted yet,
  // and library.json does not keep them.
  ASSERT_EQ(incremental.stamps.size(), files.size());
  // Stamps not yet settled, because their files changed within the last second.
  std::vector<std::string> unsettled;
  for (const auto& stamp : incremental.stamps) {
    if (!stamp.settled) unsettled.push_back(stamp.path);
  }
  EXPECT_FALSE(unsettled.empty());
  for (const auto& path : unsettled) {
    // Every unsettled stamp belongs to a file changed in this test, never to one left alone.
    EXPECT_TRUE(std::binary_search(changed.begin(), changed.end(), path, paths::Less{})) << path;
  }
  Library stored;
  stored.file_stamps = incremental.stamps;
  // The stored form drops unsettled stamps, so only the settled ones come back when it is read.
  EXPECT_EQ(from_json(to_json(stored).value())->file_stamps.size(),
            files.size() - unsettled.size());
  ScanProgress again;
  // A rescan with these stamps reads exactly the unsettled files again, and nothing else.
  EXPECT_EQ(rescanned(incremental.faces, files, incremental.stamps, again).read, unsettled);

  // Looking only at the folders where things changed gives the same, stamps included.
  std::vector<std::string> scope{(corpus / "a").string(), (corpus / "new").string(),
                                 (corpus / "scan").string(), (corpus / "zz").string()};
  // Only the scoped folders are listed, and the scope tells the rescan that files outside them
  // were not looked at.
  auto scoped = rescanned(first.faces, find_font_files(scope, {}), first.stamps, progress, scope);
  EXPECT_EQ(faces_json(scoped.faces), faces_json(full.faces));
  EXPECT_EQ(scoped.read, changed);
  EXPECT_EQ(scoped.stamps, incremental.stamps);
  EXPECT_EQ(scoped.changes.added, incremental.changes.added);
  EXPECT_EQ(scoped.changes.removed, incremental.changes.removed);

  // A file whose stamp was not yet trusted, gone before the next scan, leaves with its faces.
  fs::remove(added);
  files = find_font_files(folders, {});
  auto after_removal = rescanned(incremental.faces, files, incremental.stamps, progress);
  auto full_after_removal = rescanned(incremental.faces, files, {}, progress);
  EXPECT_EQ(faces_json(after_removal.faces), faces_json(full_after_removal.faces));
  // added.ttf had one face, and nothing new appears.
  EXPECT_EQ(after_removal.changes.removed, 1u);
  EXPECT_EQ(after_removal.changes.added, 0u);
}

// Stamps go through to_json and from_json unchanged. A stamp list the reader cannot take is
// dropped while the rest of the library still loads.
TEST(RescanFiles, StampsSurviveTheStoredForm) {
  Library library;
  // A negative value, a value too large for a double to hold exactly, and one above 32 bits. The
  // equality below shows all of them survive as exact integers.
  library.file_stamps = {{"/f/a.ttf", 10, -5, 1'700'000'000'123'456'789, 42, (8ULL << 32) | 1}};
  auto loaded = from_json(to_json(library).value());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->file_stamps, library.file_stamps);

  struct Case {
    const char* name;
    std::string stamps;
  };
  // Another scanner number, a non-object, an entry missing fields, and entries whose paths are not
  // in order each make the reader drop the stamps.
  std::vector<Case> dropped = {
      {"another scanner", R"({"scanner":999,"files":[]})"},
      {"not an object", R"([1,2])"},
      {"a bad entry", R"({"scanner":1,"files":[{"path":"/a"}]})"},
      {"out of order",
       R"({"scanner":1,"files":[)"
       R"({"path":"/b","size":1,"modifiedNs":1,"changedNs":1,"inode":1,"device":1},)"
       R"({"path":"/a","size":1,"modifiedNs":1,"changedNs":1,"inode":1,"device":1}]})"},
  };
  for (const auto& c : dropped) {
    SCOPED_TRACE(c.name);
    // The stamps sit inside an otherwise valid library, so its other fields can be checked as
    // kept.
    auto read = from_json(R"({"faces":[],"watchedFolders":["/f"],"fileStamps":)" + c.stamps + "}");
    ASSERT_TRUE(read) << "the library still loads";
    EXPECT_TRUE(read->file_stamps.empty());
    // Dropping the stamps does not drop the watched folders.
    EXPECT_EQ(read->watched_folders, std::vector<std::string>{"/f"});
  }
}

}  // namespace
}  // namespace kw::library
