// The loopback HTTP mode: the page, the commands and the fonts for a browser on this machine.
//
// Any local program and any web page the user visits can reach 127.0.0.1, so every request is
// checked before routing: its Host must name this server (which defeats DNS rebinding), any
// Origin must be the page's own, and commands and fonts need the launch's random token. The
// page files hold no secret and need no token. Each connection is read with a deadline and
// each peer holds only a few (shell/http/server.h), so slow clients cannot starve the others.
#include <fcntl.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "commands/font_preview.h"
#include "commands/font_scheme.h"
#include "commands/views.h"
#include "digest/digest.h"
#include "live/owner.h"
#include "live/watcher.h"
#include "shell/common.h"
#include "shell/http/server.h"
#include "shell/shell.h"

namespace kw::app {
namespace {

// Commands carry ids and short texts; an upload of font files (upload_fonts) carries up to
// 44 MiB of them in base64, which the page keeps each call below.
constexpr std::size_t kMaxBody = std::size_t{64} << 20;
constexpr char kTokenHeader[] = "X-Kernwell-Token";
constexpr char kClientHeader[] = "X-Kernwell-Client";
// A quiet event stream sends a comment this often, so that a page that went away without
// closing its connection is noticed by a failed write.
constexpr auto kEventHeartbeat = std::chrono::seconds(5);
// How often a quiet event stream looks whether its page closed the connection.
constexpr auto kEventPeerCheck = std::chrono::milliseconds(250);
// How much of a font file one write sends.
constexpr std::size_t kFontPiece = 256 << 10;

std::optional<std::string> random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  return digest::hex(bytes);
}

struct Guard {
  std::string token;
  int port = 0;

  bool token_matches(const std::string& presented) const {
    return presented.size() == token.size() &&
           CRYPTO_memcmp(presented.data(), token.data(), token.size()) == 0;
  }

  // A refused request's status, or nothing when the request may be routed.
  std::optional<int> refusal(const httplib::Request& req) const {
    if (req.get_header_value_count("Host") != 1) return 400;
    std::string host = req.get_header_value("Host");
    std::string suffix = ":" + std::to_string(port);
    if (host != "127.0.0.1" + suffix && host != "localhost" + suffix) return 403;
    if (req.get_header_value_count("Origin") > 1) return 403;
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) return 403;
    bool command = req.path.starts_with("/invoke/");
    bool font = req.path.starts_with("/kwfont/") || req.path == "/events";
    if (command && !token_matches(req.get_header_value(kTokenHeader))) return 403;
    if (font && !token_matches(req.get_param_value("t"))) return 403;
    return std::nullopt;
  }
};

void set_status(httplib::Response& res, int status) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
}

// Bodies go out through a content provider: 0.11 would brotli-compress a set_content() body on
// the fly, which for a large answer costs far more than sending it over loopback. The body is
// moved into the answer, never copied.
template <typename Body>
void send_body(httplib::Response& res, int status, Body body, const std::string& type) {
  set_status(res, status);
  if (body.empty()) return;
  auto data = std::make_shared<Body>(std::move(body));
  res.set_content_provider(data->size(), type,
                           [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             const auto* bytes = reinterpret_cast<const char*>(data->data());
                             return sink.write(bytes + offset, length);
                           });
}

void send(httplib::Response& res, int status, std::string body, const std::string& type) {
  send_body(res, status, std::move(body), type);
}

bool accepts_brotli(const httplib::Request& req) {
  std::string accepted = req.get_header_value("Accept-Encoding");
  std::size_t start = 0;
  while (start <= accepted.size()) {
    std::size_t end = std::min(accepted.find(',', start), accepted.size());
    std::string coding = accepted.substr(start, end - start);
    coding = coding.substr(0, coding.find(';'));
    coding.erase(0, coding.find_first_not_of(' '));
    coding.erase(coding.find_last_not_of(' ') + 1);
    if (coding == "br") return true;
    start = end + 1;
  }
  return false;
}

void serve_page_file(const httplib::Request& req, httplib::Response& res) {
  const EmbeddedFile* file = find_embedded(req.path);
  if (!file) return send(res, 404, {}, {});
  std::string type(file->content_type);
  res.set_header("Vary", "Accept-Encoding");
  res.set_header("Cache-Control", "no-cache");
  if (type.starts_with("text/html")) {
    res.set_header("Content-Security-Policy", content_security_policy(""));
  }
  if (!accepts_brotli(req)) return send(res, 200, decompress(*file), type);
  res.set_header("Content-Encoding", "br");
  send(res, 200, std::string(file->brotli.begin(), file->brotli.end()), type);
}

// The page's own name for itself (random per page load), so that it can tell its own changes
// from those made elsewhere; anything else counts as an unnamed client.
std::string client_of(const std::string& name) {
  bool fine = !name.empty() && name.size() <= 64 &&
              name.find_first_not_of("0123456789abcdef") == std::string::npos;
  return fine ? "page-" + name : "http";
}

void serve_command_call(App& app, const httplib::Request& req, httplib::Response& res) {
  if (!req.get_header_value("Content-Type").starts_with("application/json")) {
    return send(res, 415, "commands take a JSON body", "text/plain; charset=utf-8");
  }
  res.set_header("Cache-Control", "no-store");
  Reply reply =
      dispatch(app, req.matches[1].str(), req.body, client_of(req.get_header_value(kClientHeader)));
  if (!reply.ok) return send(res, 400, std::move(reply.body), "text/plain; charset=utf-8");
  send(res, 200, std::move(reply.body), "application/json");
}

// A whole font goes out in pieces read from its open file, so that a large one is never held
// in memory; a collection's face, rebuilt, from the one copy made of it.
void serve_font_file(App& app, const httplib::Request& req, httplib::Response& res) {
  auto data = open_font(app, req.matches[1].str());
  if (!data) return send(res, 404, {}, {});
  for (const auto& [name, value] : font_headers()) {
    if (name != "Content-Type") res.set_header(name, value);
  }
  if (!data->file.is_open()) return send_body(res, 200, std::move(data->rebuilt), "font/ttf");
  set_status(res, 200);
  auto file = std::make_shared<files::OpenFile>(std::move(data->file));
  res.set_content_provider(
      file->size, "font/ttf",
      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::vector<char> piece(std::min(length, kFontPiece));
        ssize_t got =
            ::pread(file->fd.get(), piece.data(), piece.size(), static_cast<off_t>(offset));
        // A file that shrank since it was opened ends the answer short, which the client sees.
        return got > 0 && sink.write(piece.data(), static_cast<std::size_t>(got));
      });
}

// A preview subset: /kwfont/preview/<id>?text=<characters>&t=<token>.
void serve_preview_file(App& app, const httplib::Request& req, httplib::Response& res) {
  if (req.get_param_value_count("text") != 1) return send(res, 400, {}, {});
  FontResponse font =
      handle_preview_request(app, req.matches[1].str(), req.get_param_value("text"));
  for (const auto& [name, value] : font.headers) {
    if (name != "Content-Type") res.set_header(name, value);
  }
  send_body(res, font.status, std::move(font.body), "font/ttf");
}

// The library's changes as server-sent events, one per change, each saying whether it came
// from elsewhere and whether the library is saved; and the progress of scans. A stream ends as
// soon as its page closes the connection, and is counted apart from the page's connections.
void serve_events(App& app, const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  if (!hold_as_stream()) return send(res, 503, "too many event streams", "text/plain");
  std::string viewer = client_of(req.get_param_value("client"));
  FeedPosition seen = app.changes.position();
  res.set_chunked_content_provider(
      "text/event-stream", [&app, viewer, seen](std::size_t, httplib::DataSink& sink) mutable {
        auto heartbeat = std::chrono::steady_clock::now() + kEventHeartbeat;
        for (;;) {
          auto check = std::chrono::steady_clock::now() + kEventPeerCheck;
          auto notes = app.changes.wait_any(seen, std::min(heartbeat, check));
          if (app.changes.stopped() || peer_gone()) return false;
          std::string text;
          for (const auto& event : feed_events(seen, notes, viewer)) {
            text += "data: " + event + "\n\n";
          }
          if (text.empty() && std::chrono::steady_clock::now() >= heartbeat) {
            text = ": still here\n\n";
          }
          if (!text.empty()) return sink.write(text.data(), text.size());
        }
      });
}

void route(httplib::Server& server, App& app, const Guard& guard) {
  server.set_pre_routing_handler([&guard](const httplib::Request& req, httplib::Response& res) {
    auto status = guard.refusal(req);
    if (!status) return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("Connection", "close");  // the body, if any, is never read
    send(res, *status, "refused", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Get("/events", [&app](const httplib::Request& req, httplib::Response& res) {
    serve_events(app, req, res);
  });
  server.Get(R"(/[a-z0-9_.\-]*)", serve_page_file);
  server.Post(R"(/invoke/([a-z_]+))", [&app](const httplib::Request& req, httplib::Response& res) {
    serve_command_call(app, req, res);
  });
  server.Get(R"(/kwfont/([0-9a-f]+))", [&app](const httplib::Request& req, httplib::Response& res) {
    serve_font_file(app, req, res);
  });
  server.Get(R"(/kwfont/preview/([0-9a-f]+))",
             [&app](const httplib::Request& req, httplib::Response& res) {
               serve_preview_file(app, req, res);
             });
}

// SIGTERM and SIGINT stop the server. Libraries start threads of their own before main, so
// the signals cannot simply be blocked and waited for: the handler writes to a pipe instead,
// which a thread of ours reads.
int stop_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int) {
  char byte = 1;
  [[maybe_unused]] auto written = write(stop_pipe[1], &byte, 1);
}

class SignalStop {
 public:
  SignalStop(httplib::Server& server, App& app) {
    thread_ = std::thread([this, &server, &app] {
      char byte = 0;
      while (read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
      }
      // A stop before the server runs would be lost, so wait until it runs (or never will).
      while (!done_ && !server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      app.changes.stop();  // ends the event streams, which would keep the server's workers
      server.stop();
    });
  }
  ~SignalStop() {
    done_ = true;
    on_stop_signal(0);  // wakes the thread if no signal came
    thread_.join();
  }

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

bool catch_stop_signals() {
  if (pipe2(stop_pipe, O_CLOEXEC) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

int run_http(std::uint16_t port) {
  auto token = random_token();
  if (!token) {
    std::fprintf(stderr, "Kernwell failed to start: no random source for the launch token\n");
    return 1;
  }
  if (!catch_stop_signals()) {
    std::fprintf(stderr, "Kernwell failed to start: cannot catch SIGTERM\n");
    return 1;
  }
  Claim claim = claim_data_folder();
  if (claim.running) {
    std::fprintf(stderr, "Kernwell is already running (process %d).\n",
                 static_cast<int>(claim.running->pid()));
    return 1;
  }
  if (!claim.endpoint) {
    std::fprintf(stderr, "Kernwell failed to start: %s\n", claim.error.c_str());
    return 1;
  }
  App app = App::create();
  if (const auto& unreadable = app.unreadable_file(app.library.lock())) {
    std::fprintf(stderr,
                 "warning: library.json cannot be read (%s); starting with a new library, and "
                 "the file is set aside at the first change\n",
                 unreadable->c_str());
  }
  BoundedServer server;
  server.set_tcp_nodelay(true);  // else each answer waits for the peer's delayed ACK
  server.set_payload_max_length(kMaxBody);
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                        : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "Kernwell failed to start: cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  server.raise_backlog();
  Guard guard{*token, bound};
  route(server, app, guard);
  claim.endpoint->serve(app, [] { return false; });  // no window to bring to the front
  SignalStop stop(server, app);
  FolderWatcher watcher(app);
  std::printf(
      "Kernwell is serving its page. Open this address in a browser:\n"
      "http://127.0.0.1:%d/#token=%s\n",
      bound, token->c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  claim.endpoint->stop();  // before the app ends: its peers may still be running commands
  return 0;
}

}  // namespace kw::app
