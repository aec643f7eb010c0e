// The window: GTK 4 and WebKitGTK 6.0 showing the embedded page, until it is closed or the
// process gets SIGTERM or SIGINT.
#define G_LOG_DOMAIN "Kernwell"

#include <epoxy/gl.h>
#include <glib-unix.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/views.h"
#include "live/owner.h"
#include "live/watcher.h"
#include "shell/common.h"
#include "shell/gtk/gtk.h"
#include "shell/shell.h"

namespace kw::app {
namespace gtk {

Worker::Worker() : thread_([this] { run(); }) {}

Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Worker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Worker::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void on_main_thread(std::function<void()> job) {
  using Job = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), [](gpointer data) { delete static_cast<Job*>(data); });
}

namespace {

constexpr char kBundleId[] = "org.kernwell.kernwell";

// The page never leaves its own origin: links and scripts that try are ignored, and no
// other window opens.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(kPageOrigin)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The web view's own menu is for browsing (Back, Forward, Stop, Reload) and never shows: the
// page opens its own menus, and its text fields keep their keys for cutting and pasting.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer) {
  g_debug("the web view's menu is not shown");
  return TRUE;
}

// Shift+F10 and the Menu key open the page's menus. The web view would also hand them to the
// hidden text field it translates key bindings with, which then pops up its own editing menu in
// the window's corner: they are taken here and given to the page as the context-menu key.
gboolean on_key_pressed(GtkEventControllerKey*, guint key, guint, GdkModifierType modifiers,
                        gpointer view) {
  if (key != GDK_KEY_Menu && !(key == GDK_KEY_F10 && (modifiers & GDK_SHIFT_MASK))) return FALSE;
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view),
      "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', "
      "{key: 'ContextMenu', bubbles: true, cancelable: true}))",
      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return TRUE;
}

void on_window_shown(GtkWidget*, gpointer) { g_debug("window shown"); }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) g_debug("loaded %s", webkit_web_view_get_uri(view));
}

struct Running {
  Shell& shell;
  GMainLoop* loop;
};

// Tells the page of every change of the library, as a "kernwell-change" event whose detail
// says whether it came from elsewhere (a terminal, another program) and whether it is saved,
// and of how far each scan has got, as the same event with a `scan` detail.
class ChangeRelay {
 public:
  explicit ChangeRelay(Shell& shell)
      : thread_([&shell] {
          FeedPosition seen = shell.app.changes.position();
          for (;;) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
            auto notes = shell.app.changes.wait_any(seen, deadline);
            if (shell.app.changes.stopped()) return;
            for (const auto& event : feed_events(seen, notes, kWindowOrigin)) {
              std::string script =
                  "window.dispatchEvent(new CustomEvent('kernwell-change', {detail: " + event +
                  "}))";
              on_main_thread([&shell, script] {
                if (!shell.view) return;
                webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
              });
            }
          }
        }) {}
  ~ChangeRelay() { thread_.join(); }  // the feed is stopped first
  ChangeRelay(const ChangeRelay&) = delete;
  ChangeRelay& operator=(const ChangeRelay&) = delete;

 private:
  std::thread thread_;
};

// Another `kernwell` asked for the window: bring it to the front.
bool present_window(Shell& shell) {
  on_main_thread([&shell] {
    if (!shell.window) return;
    gtk_window_present(shell.window);
    g_debug("brought to the front at another start's request");
  });
  return true;
}

// Closing the window, the only one, ends the program.
void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* running = static_cast<Running*>(data);
  running->shell.window = nullptr;
  g_main_loop_quit(running->loop);
}

gboolean on_stop_signal(gpointer data) {
  auto* running = static_cast<Running*>(data);
  if (running->shell.window) gtk_window_destroy(running->shell.window);
  return G_SOURCE_CONTINUE;
}

// Whether OpenGL on this display is drawn by the CPU (llvmpipe and its kin, as under Xvfb or in
// many virtual machines), or missing. WebKit's accelerated compositing then costs frame time and
// memory instead of saving them: on such a display the page is drawn without it.
bool gl_is_software(GdkDisplay* display) {
  GError* error = nullptr;
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  bool software = true;
  if (context && gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    software = !renderer || std::strstr(renderer, "llvmpipe") ||
               std::strstr(renderer, "softpipe") || std::strstr(renderer, "Software");
    g_debug("OpenGL renderer: %s", renderer ? renderer : "(unknown)");
    gdk_gl_context_clear_current();
  }
  g_clear_error(&error);
  g_clear_object(&context);
  return software;
}

WebKitWebView* make_view(Shell& shell) {
  WebKitWebContext* context = webkit_web_context_new();
  register_schemes(context, shell);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  install_bridge(manager, shell);
  // An ephemeral session: the page keeps nothing on disk (no cookies, caches or storage).
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  std::string policy = content_security_policy("kwfont:");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager,
      "network-session", session, "default-content-security-policy", policy.c_str(), nullptr));
  if (gl_is_software(gtk_widget_get_display(GTK_WIDGET(view)))) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_debug("OpenGL is software here: the page is drawn without accelerated compositing");
  }
  g_object_unref(session);
  g_object_unref(manager);
  g_object_unref(context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), view);
  gtk_widget_add_controller(GTK_WIDGET(view), keys);
  return view;
}

GtkWindow* make_window(WebKitWebView* view) {
  auto* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(window, "Kernwell");
  gtk_window_set_default_size(window, 1420, 900);
  // The minimum is the page's: GTK keeps the window large enough for its child.
  gtk_widget_set_size_request(GTK_WIDGET(view), 1080, 640);
  gtk_window_set_child(window, GTK_WIDGET(view));
  g_signal_connect(window, "map", G_CALLBACK(on_window_shown), nullptr);
  return window;
}

}  // namespace
}  // namespace gtk

int run_window() {
  Claim claim = claim_data_folder();
  if (claim.running) {
    if (claim.running->present()) return 0;  // its window is in front now
    std::fprintf(stderr,
                 "Kernwell is already running without a window (process %d): open the address "
                 "that `kernwell --serve` printed.\n",
                 static_cast<int>(claim.running->pid()));
    return 1;
  }
  if (!claim.endpoint) {
    std::fprintf(stderr, "Kernwell failed to start: %s\n", claim.error.c_str());
    return 1;
  }
  g_set_prgname(gtk::kBundleId);
  g_set_application_name("Kernwell");
  if (!gtk_init_check()) {
    std::fprintf(stderr, "Kernwell failed to start: cannot open a display\n");
    return 1;
  }
  // The installed icon of the same name (hicolor theme) marks the window and its task entry.
  gtk_window_set_default_icon_name(gtk::kBundleId);
  App app = App::create();
  gtk::Shell shell(app);
  gtk::Running running{shell, g_main_loop_new(nullptr, FALSE)};
  shell.view = gtk::make_view(shell);
  shell.window = gtk::make_window(shell.view);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk::on_window_destroyed), &running);
  guint term = g_unix_signal_add(SIGTERM, gtk::on_stop_signal, &running);
  guint interrupt = g_unix_signal_add(SIGINT, gtk::on_stop_signal, &running);
  webkit_web_view_load_uri(shell.view, std::string(gtk::kPageOrigin).append("index.html").c_str());
  gtk_window_present(shell.window);
  claim.endpoint->serve(app, [&shell] { return gtk::present_window(shell); });
  {
    FolderWatcher watcher(app);
    gtk::ChangeRelay relay(shell);
    g_main_loop_run(running.loop);
    app.changes.stop();
  }
  claim.endpoint->stop();
  g_source_remove(term);
  g_source_remove(interrupt);
  g_main_loop_unref(running.loop);
  return 0;
}

}  // namespace kw::app
