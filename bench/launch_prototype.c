// The floor of the launch benchmark: a bare GTK 4 + WebKitGTK 6.0 program set up as Kernwell's
// window is (its own web context, an ephemeral session, a page from a custom scheme, a script
// message handler). The page posts one message once it is painted; the program prints
// "painted <epoch ms of the page's opening> <epoch ms of the painted frame>" and quits.
#include <stdio.h>
#include <webkit/webkit.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Prototype</title></head>"
    "<body><p style=\"font: 26px serif\">Handgloves &amp; Quartz Sphinx 0123</p>"
    "<script src=\"main.js\"></script></body></html>";

// Two animation frames after the load: the first frame with the text has been painted. The
// message holds the epoch times (ms) of the page's opening and of that frame.
static const char kScript[] =
    "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>\n"
    "  window.webkit.messageHandlers.prototype.postMessage(\n"
    "    `${performance.timeOrigin} ${performance.timeOrigin + performance.now()}`))));\n";

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  gboolean script = g_str_has_suffix(path, ".js");
  const char* body = script ? kScript : kPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)strlen(body), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(body),
                                   script ? "text/javascript" : "text/html");
  g_object_unref(stream);
}

static void on_painted(WebKitUserContentManager* manager, JSCValue* value, gpointer loop) {
  (void)manager;
  char* text = jsc_value_to_string(value);
  printf("painted %s\n", text);
  g_free(text);
  fflush(stdout);
  g_main_loop_quit(loop);
}

int main(void) {
  gtk_init();
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "proto", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "proto");
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::prototype", G_CALLBACK(on_painted), loop);
  webkit_user_content_manager_register_script_message_handler(manager, "prototype", NULL);
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", manager, "network-session", session, NULL);
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_default_size(window, 1420, 900);
  gtk_window_set_child(window, view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "proto://app/index.html");
  gtk_window_present(window);
  g_main_loop_run(loop);
  return 0;
}
