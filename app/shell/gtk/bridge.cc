// The command bridge: the page posts {kind, ...} to the "kernwell" message handler and gets a
// promise back. Commands answer their JSON as text (the page parses it), which crosses to the
// web process faster than a structured value; the folder picker answers a path or null.
#define G_LOG_DOMAIN "Kernwell"

#include <chrono>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "shell/gtk/gtk.h"

namespace kw::app::gtk {
namespace {

// A promise of the page, to be answered once, on the main thread. It is created and deleted on
// the main thread; worker threads only carry the pointer.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PageReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  void text(const std::string& value) {
    GBytes* bytes = g_bytes_new(value.data(), value.size());
    answer(jsc_value_new_string_from_bytes(context_, bytes));
    g_bytes_unref(bytes);
  }
  void null() { answer(jsc_value_new_null(context_)); }
  void error(const std::string& message) {
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
  }

 private:
  void answer(JSCValue* value) {
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

std::optional<std::string> string_property(JSCValue* message, const char* name) {
  JSCValue* value = jsc_value_object_get_property(message, name);
  std::optional<std::string> text;
  if (jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  g_object_unref(value);
  return text;
}

// The commands that scan read fonts for as long as a scan takes: they queue apart, so that
// the page's other commands are answered meanwhile.
Worker& worker_for(Shell& shell, std::string_view name) {
  bool scans = name == "rescan" || name == "add_folder" || name == "remove_folder";
  return scans ? shell.scans : shell.commands;
}

void run_command(Shell& shell, std::string name, std::string args, PageReply* reply) {
  // The scan's progress is asked while a rescan holds the command worker: it reads only
  // counters, so it is answered at once on the main thread.
  if (name == "scan_progress") {
    Reply answer = dispatch(shell.app, name, args);
    answer.ok ? reply->text(answer.body) : reply->error(answer.body);
    delete reply;
    return;
  }
  auto start = std::chrono::steady_clock::now();
  Worker& worker = worker_for(shell, name);
  worker.post([&app = shell.app, name = std::move(name), args = std::move(args), reply, start] {
    auto answer = std::make_shared<Reply>(dispatch(app, name, args, kWindowOrigin));
    on_main_thread([name, answer, reply, start] {
      answer->ok ? reply->text(answer->body) : reply->error(answer->body);
      delete reply;
      auto spent =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
      g_debug("answered %s (%s) in %.1f ms", name.c_str(), answer->ok ? "ok" : "refused",
              spent.count());
    });
  });
}

void on_folder_chosen(GtkNativeDialog* chooser, int response, gpointer data) {
  auto* reply = static_cast<PageReply*>(data);
  GFile* file = response == GTK_RESPONSE_ACCEPT
                    ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser))
                    : nullptr;
  char* path = file ? g_file_get_path(file) : nullptr;
  if (path && !g_utf8_validate(path, -1, nullptr)) {
    // The library is JSON, which holds only UTF-8: such a folder could never be stored.
    reply->error(
        "The folder's name is not valid UTF-8, so Kernwell cannot keep it in its "
        "library. Rename the folder and add it again.");
  } else {
    path ? reply->text(path) : reply->null();
  }
  g_free(path);
  if (file) g_object_unref(file);
  delete reply;
  g_object_unref(chooser);
}

void choose_folder(Shell& shell, const std::string& title, PageReply* reply) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.empty() ? "Add folder" : title.c_str(), shell.window,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Add", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_signal_connect(chooser, "response", G_CALLBACK(on_folder_chosen), reply);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// The signal does not say which frame sent the message, so only the app's own top-level page
// is answered; the policy allows no frames and navigation never leaves the app.
bool from_page(const Shell& shell) {
  const char* uri = webkit_web_view_get_uri(shell.view);
  return uri && std::string_view(uri).starts_with(kPageOrigin);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw,
                    gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  auto* reply = new PageReply(raw, jsc_value_get_context(message));
  if (!from_page(shell) || !jsc_value_is_object(message)) {
    reply->error("only the Kernwell page may use the bridge, with a message object");
    delete reply;
    return TRUE;
  }
  std::string kind = string_property(message, "kind").value_or("");
  auto name = string_property(message, "name");
  auto args = string_property(message, "args");
  if (kind == "invoke" && name && args) {
    run_command(shell, std::move(*name), std::move(*args), reply);
  } else if (kind == "open") {
    choose_folder(shell, string_property(message, "title").value_or(""), reply);
  } else {
    reply->error("the bridge takes {kind: \"invoke\", name, args} or \"open\"");
    delete reply;
  }
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, Shell& shell) {
  // The signal is connected before the handler exists, so no message can arrive unanswered.
  g_signal_connect(manager, "script-message-with-reply-received::kernwell", G_CALLBACK(on_message),
                   &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "kernwell",
                                                                         nullptr);
}

}  // namespace kw::app::gtk
