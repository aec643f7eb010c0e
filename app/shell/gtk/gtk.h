// The window's parts, shared by its sources: the work queues, the two schemes and the bridge.
//
// WebKit and GTK are used from the main thread only. Work that can wait on the library lock
// (every command, every font) runs on a worker thread, and its answer is handed back to the
// main loop, so a rescan of several seconds never freezes the window.
#pragma once

#include <webkit/webkit.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "state/app.h"

namespace kw::app::gtk {

/// The page's own origin; only pages under it may use the bridge.
inline constexpr std::string_view kPageOrigin = "kernwell://app/";

/// The name under which the window's own changes are published.
inline constexpr std::string_view kWindowOrigin = "window";

/// One thread that runs posted jobs one at a time, in the order they were posted.
class Worker {
 public:
  Worker();
  /// Lets the running job finish, then joins; jobs still queued are dropped, not run.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  /// Queues `job` behind every job posted before it.
  void post(std::function<void()> job);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

/// What the schemes and the bridge work with; outlives the main loop.
struct Shell {
  explicit Shell(App& state) : app(state) {}
  App& app;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  Worker commands;  // commands, one at a time in the order the page sent them
  Worker scans;     // rescans and folder changes, apart so that other commands go on meanwhile
  Worker fonts;     // font reads, apart from the commands so a preview never waits behind one
};

/// Runs `job` on the main loop; callable from any thread.
void on_main_thread(std::function<void()> job);
/// Registers the page's scheme and the kwfont scheme with `context`.
void register_schemes(WebKitWebContext* context, Shell& shell);
/// Connects the command bridge and the two dialogs to `manager`.
void install_bridge(WebKitUserContentManager* manager, Shell& shell);

}  // namespace kw::app::gtk
