// The window's two schemes: kernwell://app/ serves the embedded page files, kwfont://face/<id>
// the fonts and kwfont://preview/<id>?text=<characters> their preview subsets.
#define G_LOG_DOMAIN "Kernwell"

#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/font_preview.h"
#include "commands/font_scheme.h"
#include "shell/common.h"
#include "shell/gtk/gtk.h"

namespace kw::app::gtk {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Content-Type goes into the header list too: without it fetch() sees no type.
void respond(WebKitURISchemeRequest* request, int status, std::string body,
             const Headers& headers) {
  // The body moves onto the heap so the GBytes can point at its characters without a copy; the
  // free function deletes the string once the last reference to the bytes is dropped.
  auto* owned = new std::string(std::move(body));
  gsize size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream's length is known up front: it is the body's size.
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // Each header goes into the soup list; Content-Type is also set on the response itself.
    if (name == "Content-Type")
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  // Once the request is finished, only this function's own references to the response, stream and
  // bytes are released here.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const EmbeddedFile* file = uri.starts_with(kPageOrigin)
                                 ? find_embedded(webkit_uri_scheme_request_get_path(request))
                                 : nullptr;
  if (!file) return respond(request, 404, {}, {});
  Headers headers = {{"Content-Type", std::string(file->content_type)},
                     {"Cache-Control", "no-cache"},
                     {"X-Content-Type-Options", "nosniff"}};
  // Only HTML pages carry the policy, with kwfont: added as a source of fonts and fetches.
  if (file->content_type.starts_with("text/html")) {
    headers.emplace_back("Content-Security-Policy", content_security_policy("kwfont:"));
  }
  respond(request, 200, decompress(*file), headers);
  g_debug("served page %.*s", static_cast<int>(file->path.size()), file->path.data());
}

// The `text` parameter of a preview URI, decoded; nothing when the query is malformed or
// lacks it.
std::optional<std::string> preview_text(const char* uri) {
  // With the query kept encoded, g_uri_parse_params splits on "&" before decoding, so a "%26"
  // inside the text stays part of the text.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (!parsed) return std::nullopt;
  const char* query = g_uri_get_query(parsed);
  GHashTable* params =
      query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
  g_uri_unref(parsed);
  // A URI that fails to parse, or has no query, gives nothing, which the caller answers with 400.
  if (!params) return std::nullopt;
  std::optional<std::string> text;
  if (auto* value = static_cast<const char*>(g_hash_table_lookup(params, "text"))) text = value;
  g_hash_table_unref(params);
  return text;
}

// Answers a kwfont URI: a preview subset or a whole face.
FontResponse answer_kwfont(App& app, const std::string& uri, const std::string& path) {
  // Any kwfont URI that is not a preview is handled as a whole face, by its path.
  if (!uri.starts_with("kwfont://preview/")) return handle_font_request(app, path);
  auto text = preview_text(uri.c_str());
  if (!text) {
    FontResponse refused;
    refused.status = 400;
    return refused;
  }
  return handle_preview_request(app, std::string_view(path).substr(1), *text);
}

void serve_kwfont(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  g_debug("asked kwfont %s", path.c_str());
  // This reference keeps the request alive while the worker runs; the main-thread job drops it
  // after responding.
  g_object_ref(request);
  // The request object stays on the main thread; the worker only carries its pointer.
  shell.fonts.post([&app = shell.app, uri, path, request] {
    // The answer is held by a shared pointer, so the job handed to the main thread carries a
    // pointer rather than the font's bytes.
    auto font = std::make_shared<FontResponse>(answer_kwfont(app, uri, path));
    on_main_thread([font, request, path] {
      // The body's bytes are copied into a string because respond takes ownership of a string.
      respond(request, font->status, std::string(font->body.begin(), font->body.end()),
              font->headers);
      g_object_unref(request);
      g_debug("served kwfont %s (%d)", path.c_str(), font->status);
    });
  });
}

}  // namespace

void register_schemes(WebKitWebContext* context, Shell& shell) {
  webkit_web_context_register_uri_scheme(context, "kernwell", serve_page, nullptr, nullptr);
  // Only kwfont gets the shell as data: its handler needs the app and the font worker, while page
  // files need neither.
  webkit_web_context_register_uri_scheme(context, "kwfont", serve_kwfont, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kernwell");
  webkit_security_manager_register_uri_scheme_as_secure(security, "kwfont");
  // kwfont is CORS-enabled so the page, served from the other scheme, may fetch its bytes.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kwfont");
}

}  // namespace kw::app::gtk
