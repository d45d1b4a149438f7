/*
 * Runs an httplib server on a loopback port in a background thread and sends the requests it
 * accepts through one function, Impl::Serve. Serve turns a request into a RecordedRequest, stores
 * it and picks a route under the mutex, then runs the handler without the lock and copies its
 * FakeResponse into httplib's response. The test thread adds routes and reads recordings through
 * the same mutex, and one condition variable wakes both waits for requests and delays that a stop
 * cuts short. The constructor binds before it starts the thread, so the port is known once it
 * returns; Stop ends delays first, then the server, then joins the thread.
 */
#include "testing/fake_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/temp_dir.h"
#include "testing/tls_cert.h"

namespace pomex::testing {
namespace {

constexpr std::chrono::seconds kStartTimeout{10};
constexpr std::chrono::milliseconds kStartPoll{1};

// Compares header names without regard to case. The casts to unsigned char matter because tolower
// is undefined for negative char values.
bool NameEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "a%2Fb+c" to "a/b c". A percent sign without two hex digits after it is kept as it
// stands, so "100%" and "%4" come through unchanged.
std::string Decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Gives "" both for a missing name and for a present one with an empty value; HasHeader goes
// through AllValues to tell the two apart.
std::string FirstValue(const Pairs& pairs, std::string_view name, bool ignore_case) {
  for (const auto& [k, v] : pairs) {
    if (ignore_case ? NameEqual(k, name) : k == name) return v;
  }
  return "";
}

std::vector<std::string> AllValues(const Pairs& pairs, std::string_view name, bool ignore_case) {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs) {
    if (ignore_case ? NameEqual(k, name) : k == name) out.push_back(v);
  }
  return out;
}

}  // namespace

// Splits on "&" and the first "=" before decoding, so an encoded %26 or %3D stays inside its
// value. "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y): empty pieces are dropped and a name
// without "=" gets an empty value.
Pairs ParseURLEncoded(std::string_view text) {
  Pairs out;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    out.emplace_back(Decode(piece.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : Decode(piece.substr(eq + 1)));
  }
  return out;
}

std::string RecordedRequest::Header(std::string_view name) const { return FirstValue(headers, name, true); }
bool RecordedRequest::HasHeader(std::string_view name) const { return !HeaderValues(name).empty(); }
std::vector<std::string> RecordedRequest::HeaderValues(std::string_view name) const {
  return AllValues(headers, name, true);
}
std::string RecordedRequest::QueryValue(std::string_view name) const { return FirstValue(query, name, false); }
std::string RecordedRequest::FormValue(std::string_view name) const { return FirstValue(form, name, false); }
std::vector<std::string> RecordedRequest::FormValues(std::string_view name) const {
  return AllValues(form, name, false);
}
// The pointer leads into this request's own parts vector, so it is valid only while that
// RecordedRequest lives and its parts are unchanged. Calling this on the temporary from
// LastRequest() leaves it dangling after the statement.
const RecordedPart* RecordedRequest::Part(std::string_view name) const {
  for (const RecordedPart& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

FakeResponse FakeResponse::Text(std::string body, int status) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

FakeResponse FakeResponse::JSON(std::string body, int status) {
  FakeResponse r = Text(std::move(body), status);
  r.content_type = "application/json";
  return r;
}

FakeResponse FakeResponse::Redirect(std::string location, int status) {
  FakeResponse r = Text("", status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// State shared by the test thread and the server's threads. mu guards requests, next_index, routes
// and the two stop flags; the other fields are set up by the constructor before the listening
// thread starts.
struct FakeServer::Impl {
  struct Route {
    std::string method;
    std::string path;
    Handler handler;
  };

  // Adapts httplib's sink to StreamWriter for the length of one stream call. It holds only
  // references, so a stream function must not keep the writer after returning.
  class SinkWriter final : public StreamWriter {
   public:
    SinkWriter(httplib::DataSink& sink, Impl& impl) : sink_(sink), impl_(impl) {}
    bool Write(std::string_view chunk) override { return sink_.write(chunk.data(), chunk.size()); }
    bool Sleep(std::chrono::milliseconds d) override { return impl_.SleepFor(d); }

   private:
    httplib::DataSink& sink_;
    Impl& impl_;
  };

  Options options;
  // Held here because the certificate and key files lie inside this directory and CertificatePath
  // hands out a path into it.
  std::unique_ptr<TempDir> cert_dir;
  CertificateFiles cert;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  // Notified for each recorded request and on stop. Waiters of both kinds share it, so each waits
  // with its own predicate.
  mutable std::condition_variable cv;
  std::vector<RecordedRequest> requests;
  int64_t next_index = 0;
  std::vector<Route> routes;
  bool stopping = false;
  bool stopped = false;

  // False when the server began stopping first.
  bool SleepFor(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    // wait_for returns the predicate's last value, so true means stopping and is negated. If the
    // server is already stopping, this returns false without waiting.
    return !cv.wait_for(lock, d, [&] { return stopping; });
  }

  // Searches from the newest route to the oldest, which lets a later Handle override an earlier
  // one. The caller must hold mu. The handler is returned by value, so it stays usable after the
  // lock is gone even if routes grows.
  Handler FindRoute(const std::string& method, const std::string& path) const {
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      if (it->method != "*" && it->method != method) continue;
      bool match = it->path.ends_with('*') ? path.starts_with(std::string_view(it->path).substr(0, it->path.size() - 1))
                                           : path == it->path;
      if (match) return it->handler;
    }
    return nullptr;
  }

  // reader is null for GET and OPTIONS, whose body httplib has already placed in req.body; for the
  // other methods the body has to be pulled through the reader here before the request is
  // recorded.
  void Serve(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    if (size_t q = req.target.find('?'); q != std::string::npos) rec.raw_query = req.target.substr(q + 1);
    rec.query = ParseURLEncoded(rec.raw_query);
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.remote_addr = req.remote_addr;
    rec.remote_port = req.remote_port;
    if (reader) {
      if (req.is_multipart_form_data()) {
        (*reader)(
            [&](const httplib::MultipartFormData& f) {
              // This callback opens a part and the next one appends to the last part opened, since
              // a part's content may come in several pieces.
              rec.parts.push_back(RecordedPart{f.name, f.filename, f.content_type, ""});
              return true;
            },
            [&](const char* data, size_t n) {
              if (!rec.parts.empty()) rec.parts.back().content.append(data, n);
              return true;
            });
      } else {
        (*reader)([&](const char* data, size_t n) {
          rec.body.append(data, n);
          return true;
        });
      }
    } else {
      rec.body = req.body;
    }
    // Tested as a prefix, so a charset parameter after the type doesn't prevent parsing.
    if (rec.Header("Content-Type").starts_with("application/x-www-form-urlencoded")) {
      rec.form = ParseURLEncoded(rec.body);
    }

    Handler handler;
    {
      // Numbering, storing and route lookup share one lock, so index order matches the order in
      // requests. The handler runs after the lock is released; otherwise a slow handler would
      // block other requests, and one that calls back into this server would deadlock.
      std::lock_guard lock(mu);
      rec.index = next_index++;
      requests.push_back(rec);
      handler = FindRoute(rec.method, rec.path);
    }
    // The request is announced before its handler runs, so WaitForRequests can return while the
    // response is still pending.
    cv.notify_all();
    FakeResponse out = handler ? handler(rec) : FakeResponse::Text("no route for " + rec.method + " " + rec.path, 404);
    if (out.delay.count() > 0) SleepFor(out.delay);
    res.status = out.status;
    for (const auto& [k, v] : out.headers) res.set_header(k.c_str(), v);
    if (out.stream) {
      // Makes the stream function run once even if httplib calls the provider again. The flag is
      // shared because the provider is stored in a copyable std::function, and copies must see the
      // same flag.
      auto called = std::make_shared<bool>(false);
      res.set_chunked_content_provider(out.content_type, [this, fn = out.stream, called](size_t, httplib::DataSink& sink) {
        if (!*called) {
          *called = true;
          SinkWriter writer(sink, *this);
          fn(writer);
        }
        sink.done();
        return true;
      });
    } else if (out.content_type.empty()) {
      // Set directly because set_content would also add a Content-Type header; an empty
      // content_type is how a test leaves that out.
      res.body = std::move(out.body);
    } else {
      res.set_content(out.body, out.content_type.c_str());
    }
  }
};

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  // Each failure in this constructor reports to the test and returns early, leaving an object
  // whose Stop and destructor still work because they check for a missing server and thread.
  if (options.host != "127.0.0.1" && options.host != "::1") {
    ADD_FAILURE() << "fake server: only loopback hosts, not " << options.host;
    return;
  }
  if (options.tls) {
    impl_->cert_dir = std::make_unique<TempDir>();
    auto files = WriteSelfSignedCertificate(impl_->cert_dir->Path());
    if (!files) {
      ADD_FAILURE() << "test certificate: " << files.error().Message();
      return;
    }
    impl_->cert = *files;
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->cert.cert.c_str(), impl_->cert.key.c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *impl_->server;
  if (!s.is_valid()) {
    ADD_FAILURE() << "fake server: invalid server set-up";
    return;
  }
  s.set_tcp_nodelay(true);
  s.set_keep_alive_timeout(kFakeServerKeepAlive.count());
  s.set_read_timeout(kFakeServerReadTimeout.count());
  Impl* impl = impl_.get();
  // The callbacks hold the raw Impl pointer, which stays valid because the server that stores them
  // is itself a member of Impl.
  httplib::Server::Handler plain = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Serve(req, res, nullptr);
  };
  httplib::Server::HandlerWithContentReader with_body = [impl](const httplib::Request& req, httplib::Response& res,
                                                               const httplib::ContentReader& reader) {
    impl->Serve(req, res, &reader);
  };
  s.Get(".*", plain);
  s.Options(".*", plain);
  s.Post(".*", with_body);
  s.Put(".*", with_body);
  s.Patch(".*", with_body);
  s.Delete(".*", with_body);

  if (options.host == "::1") s.set_address_family(AF_INET6);
  // Binding here and not in the thread fixes the port before any caller can ask for a URL.
  impl_->port = s.bind_to_any_port(options.host);
  if (impl_->port <= 0) {
    ADD_FAILURE() << "fake server: cannot bind " << options.host;
    return;
  }
  impl_->thread = std::thread([&s] { s.listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it.
  auto give_up = std::chrono::steady_clock::now() + kStartTimeout;
  while (!s.is_running() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(kStartPoll);
  // The wait ends either when the server runs or at the deadline, so the state is checked once
  // more to tell which.
  if (!s.is_running()) ADD_FAILURE() << "fake server did not start";
}

std::unique_ptr<FakeServer> FakeServer::TLS() {
  Options options;
  options.tls = true;
  return std::make_unique<FakeServer>(options);
}

FakeServer::~FakeServer() { Stop(); }

// Only the first call does the work; later ones, such as the destructor's after an explicit Stop,
// return at once. stopping is set under the lock so that a delay can't miss it between its check
// and its wait. Sleepers are woken before the join, since a handler still waiting would hold it
// up.
void FakeServer::Stop() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopped) return;
    impl_->stopping = true;
    impl_->stopped = true;
  }
  impl_->cv.notify_all();
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void FakeServer::Handle(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes.push_back(Impl::Route{std::move(method), std::move(path), std::move(handler)});
}

void FakeServer::Respond(std::string method, std::string path, FakeResponse response) {
  Handle(std::move(method), std::move(path), [response = std::move(response)](const RecordedRequest&) { return response; });
}

int FakeServer::Port() const { return impl_->port; }

std::string FakeServer::BaseURL() const { return URL(""); }

std::string FakeServer::URL(std::string_view path) const {
  const std::string& host = impl_->options.host;
  return URLWithHost(host.find(':') != std::string::npos ? "[" + host + "]" : host, path);
}

std::string FakeServer::URLWithHost(std::string_view host, std::string_view path) const {
  return std::string(impl_->options.tls ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(impl_->port) + std::string(path);
}

std::filesystem::path FakeServer::CertificatePath() const { return impl_->cert.cert; }

std::vector<RecordedRequest> FakeServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

size_t FakeServer::RequestCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests.size();
}

std::optional<RecordedRequest> FakeServer::LastRequest() const {
  std::lock_guard lock(impl_->mu);
  if (impl_->requests.empty()) return std::nullopt;
  return impl_->requests.back();
}

// Counts what is in the list now, not all requests ever received: after ClearRequests the count
// starts again from zero.
bool FakeServer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

// next_index is left alone, so indexes keep rising after a clear and the next request doesn't get
// index 0 again.
void FakeServer::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

}  // namespace pomex::testing
