// The one application state: the library and the shape cache, each behind its own lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "library/library.h"
#include "similarity/similarity.h"

namespace kw::app {

/// A lock with a damage mark: an operation that ends by an exception while holding it marks
/// it damaged for the rest of the process, because the value behind it may be half changed.
template <typename T>
class Guarded {
 public:
  class Access {
   public:
    explicit Access(Guarded& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Access() {
      if (std::uncaught_exceptions() > exceptions_) owner_.damaged_ = true;
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }
    /// Whether an earlier holder ended abnormally.
    bool damaged() const { return owner_.damaged_; }

   private:
    Guarded& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  explicit Guarded(T value) : value_(std::move(value)) {}
  /// Takes the lock until the returned access ends.
  Access lock() { return Access(*this); }

 private:
  std::mutex mutex_;
  T value_;
  bool damaged_ = false;
};

/// Measured face shapes by face id, filled by the match ranking, never stored.
using ShapeCache = std::map<std::string, similarity::Shape>;

/// The code point index of the library's faces, and the scan generation it was built from.
struct CharacterIndex {
  std::uint64_t generation = 0;
  std::optional<library::CodepointIndex> index;
};

/// One change of the library, as the pages hear of it.
struct ChangeNote {
  std::uint64_t generation = 0;             // counts the changes since the start
  std::string origin;                       // who made it: a page's client id, "window" or "call"
  std::optional<std::string> save_problem;  // why the library is not saved, or nothing
  std::string summary;                      // what changed, when a rescan found changes
};

/// How far the running scan has got, as the pages hear of it.
struct ScanNote {
  std::uint64_t sequence = 0;  // counts the notes since the start
  bool running = false;
  std::uint64_t read = 0;   // files read so far
  std::uint64_t total = 0;  // files to read
};

/// The latest notes of the feed: the change, the scan note and the last scan note that said
/// a scan was running (which a waiter that missed it hears before the scan's end).
struct FeedNotes {
  ChangeNote change;
  ScanNote scan;
  ScanNote running;
};

/// What a waiter of the feed has heard of: the latest change and the latest scan note.
struct FeedPosition {
  std::uint64_t change = 0;  // generation of the change
  std::uint64_t scan = 0;    // sequence of the scan note
};

/// The changes of the library as a feed: each change is published once and every waiter
/// wakes, so a page redraws when a change arrives from elsewhere. Scans publish their
/// progress on the same feed, apart from the changes, so that no change is missed for it.
class ChangeFeed {
 public:
  /// Records a change made by `origin` and wakes every waiter.
  void publish(std::string origin, std::optional<std::string> save_problem,
               std::string summary = {});
  /// Records how far the running scan has got and wakes every waiter.
  void publish_scan(bool running, std::uint64_t read, std::uint64_t total);
  /// The latest change and scan notes once either is newer than `after`, or at `deadline`, or
  /// when stopped.
  FeedNotes wait_any(FeedPosition after, std::chrono::steady_clock::time_point deadline);
  /// The latest note, without waiting.
  ChangeNote latest();
  /// Where the feed is now, without waiting.
  FeedPosition position();
  /// Wakes every waiter for good: the program is ending.
  void stop();
  /// Whether stop was called.
  bool stopped();

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  ChangeNote latest_;
  ScanNote scan_;
  ScanNote running_;
  bool stopped_ = false;
};

/// The application state: exactly one per process.
struct App {
  /// `unreadable_file` says why library.json was there but could not be read, if it was.
  explicit App(library::Library stored, std::optional<std::string> unreadable_file = {})
      : names_left_out(stored.names_left_out.size()),
        library(std::move(stored)),
        shapes(ShapeCache{}),
        characters(CharacterIndex{}),
        unreadable_file_(std::move(unreadable_file)) {}

  /// The library read from library.json, or a new one watching the system font folders.
  static App create();
  /// Rewrites library.json whole (a temporary file of its own, flushed, renamed over, folder
  /// flushed), holding the library lock only to take its bytes; answers why it could not, or
  /// nothing when the library is saved.
  std::optional<std::string> save();
  using LibraryAccess = Guarded<library::Library>::Access;
  /// Why the library in memory is not saved (the last save failed), or nothing; the caller
  /// holds the library lock.
  const std::optional<std::string>& save_problem(const LibraryAccess&) const {
    return save_problem_;
  }
  /// Why library.json could not be read at start, until the first save sets it aside.
  const std::optional<std::string>& unreadable_file(const LibraryAccess&) const {
    return unreadable_file_;
  }

  /// Font files left out of the last scan because their names are not valid UTF-8 (the
  /// library keeps them, and this their count for answers that take no lock).
  std::atomic<std::uint64_t> names_left_out;
  Guarded<library::Library> library;
  Guarded<ShapeCache> shapes;
  /// Built by the first character search; taken before the library lock when both are held.
  Guarded<CharacterIndex> characters;
  ChangeFeed changes;
  /// Held by a rescan from its copy of the folder list to its merge: one rescan at a time.
  std::mutex rescans;
  /// Whether some folder could not be watched (the kernel's limit): the page then asks for a
  /// rescan whenever the window comes to the front.
  std::atomic<bool> watch_limit_reached{false};
  /// Rescans merged into the library since the start, counted under the library lock.
  std::atomic<std::uint64_t> rescans_done{0};
  /// Rescans that changed the faces, counted under the library lock, so that a character index
  /// built from older faces is built again.
  std::atomic<std::uint64_t> face_changes{0};
  /// Keeps what the last rescan changed, for the change it publishes.
  void set_change_summary(std::string summary) {
    std::lock_guard lock(summary_mutex_);
    change_summary_ = std::move(summary);
  }
  /// What the last rescan changed, once: the next call answers nothing.
  std::string take_change_summary() {
    std::lock_guard lock(summary_mutex_);
    return std::exchange(change_summary_, {});
  }

  /// The running scan's progress, read without the library lock (`scan_progress`).
  library::ScanProgress scan;

 private:
  // Both guarded by the library lock, and changed only by a save.
  std::optional<std::string> unreadable_file_;
  std::optional<std::string> save_problem_;
  std::mutex saves_;  // held by a save from taking the bytes to writing them
  std::mutex summary_mutex_;
  std::string change_summary_;
};

/// The current time in whole seconds since 1970 (0 when the clock reads earlier).
std::int64_t now_seconds();

}  // namespace kw::app
