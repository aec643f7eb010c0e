// The library as the page sees it: one FaceView per face and the Snapshot around them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "library/library.h"
#include "state/app.h"

namespace kw::app {

/// Whether a face belongs to the operating system's internal families (a family name beginning
/// with a full stop), which are neither offered nor shown unless the user asks for them.
bool is_system_internal(const library::Face& face);
/// The stamp the last scan took of the file at `path` (settled or not), or null.
const library::FileStamp* known_stamp(const library::Library& library, std::string_view path);
/// Writes one face of `library` as its FaceView, with its copy group (`copies`) and its file's
/// stamp as a short token (`stamp`).
void write_face_view(json::Writer& out, const library::Library& library, const library::Face& face);
/// What the Snapshot says about the library's upkeep besides its content.
struct Upkeep {
  bool scanning = false;                    // a rescan is reading fonts now
  bool watch_limit_reached = false;         // some folder is not watched: rescan on focus
  std::uint64_t names_left_out = 0;         // font files the last scan left out (names not UTF-8)
  std::optional<std::string> save_problem;  // why the library is not saved, or nothing
};

/// Writes the Snapshot of a library (the caller holds the library lock).
void write_snapshot(json::Writer& out, const library::Library& library, const Upkeep& upkeep);
/// A change as the page `viewer` hears of it: {generation, fromElsewhere, saveProblem}.
std::string change_event(const ChangeNote& note, std::string_view viewer);
/// How far a scan has got, as the pages hear of it: {scan: {running, read, total}}.
std::string scan_event(const ScanNote& note);
/// The events a waiter of the feed at `seen` has not heard yet, oldest first, as the page
/// `viewer` hears of them (of a scan it missed entirely, its last progress and its end);
/// `seen` moves on to the notes given.
std::vector<std::string> feed_events(FeedPosition& seen, const FeedNotes& notes,
                                     std::string_view viewer);
/// The Snapshot's JSON, built under one holding of the library lock.
std::string snapshot(App& app);

}  // namespace kw::app
