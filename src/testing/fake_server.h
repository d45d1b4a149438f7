// A scripted HTTP(S) server on 127.0.0.1 for tests: routes answer with canned responses or
// handlers, and every request is recorded, parsed (query, url-encoded form, multipart parts).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pomex::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedPart {
  std::string name;
  std::string file_name;  // empty for a text field
  std::string content_type;
  std::string content;
  bool IsFile() const { return !file_name.empty(); }
};

struct RecordedRequest {
  int64_t index = 0;  // 0 for the server's first request
  std::string method;
  std::string path;    // decoded, without the query
  std::string target;  // the request line's target as sent
  std::string raw_query;
  Pairs query;    // decoded, in order
  Pairs headers;  // names as the server saw them; lookups ignore case
  std::string body;  // empty for multipart requests, whose content is in `parts`
  Pairs form;        // url-encoded body fields, in order, repeats kept
  std::vector<RecordedPart> parts;  // multipart parts, in order
  std::string remote_addr;
  int remote_port = 0;  // tells connections apart (reuse)

  std::string Header(std::string_view name) const;  // first value, or ""
  bool HasHeader(std::string_view name) const;
  std::vector<std::string> HeaderValues(std::string_view name) const;
  std::string QueryValue(std::string_view name) const;
  std::string FormValue(std::string_view name) const;
  std::vector<std::string> FormValues(std::string_view name) const;
  const RecordedPart* Part(std::string_view name) const;  // the first, or nullptr
};

// Writes a chunked response body piece by piece (FakeResponse::stream).
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // False once the client has gone.
  virtual bool Write(std::string_view chunk) = 0;
  // Waits, returning false early when the server is stopping (so a stalled body never
  // holds up the end of a test).
  virtual bool Sleep(std::chrono::milliseconds d) = 0;
};

struct FakeResponse {
  int status = 200;
  Pairs headers;  // repeats allowed (Set-Cookie)
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";
  // Waited before the response starts (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  // When set, the headers go out at once and the body is whatever this writes, chunked.
  std::function<void(StreamWriter&)> stream;

  static FakeResponse Text(std::string body, int status = 200);
  static FakeResponse JSON(std::string body, int status = 200);
  static FakeResponse Redirect(std::string location, int status = 302);
  FakeResponse& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

using Handler = std::function<FakeResponse(const RecordedRequest&)>;

// Limits of the fake server's connections, kept short so that stopping never waits long.
inline constexpr std::chrono::seconds kFakeServerKeepAlive{1};
inline constexpr std::chrono::seconds kFakeServerReadTimeout{5};

class FakeServer {
 public:
  struct Options {
    bool tls = false;
    std::string host = "127.0.0.1";  // or "::1"; never anything but loopback
  };

  // Starts listening on 127.0.0.1 (or the options' host) at an ephemeral port; the test
  // fails when it cannot.
  FakeServer();
  explicit FakeServer(Options options);
  // An HTTPS server with a self-signed certificate made for this server alone.
  static std::unique_ptr<FakeServer> TLS();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Routes: method "*" matches any method; a path ending in "*" matches by prefix. The latest
  // matching route wins, so a test can replace one. Unrouted requests get 404.
  void Handle(std::string method, std::string path, Handler handler);
  void Respond(std::string method, std::string path, FakeResponse response);

  int Port() const;
  // "http://127.0.0.1:<port>" (https for TLS; "[::1]" for an IPv6 server).
  std::string BaseURL() const;
  // BaseURL() + path.
  std::string URL(std::string_view path) const;
  // The same server under another host name ("localhost"), for cross-host cases.
  std::string URLWithHost(std::string_view host, std::string_view path) const;
  // The certificate of a TLS server (PEM), usable as a CA file; empty for plain HTTP.
  std::filesystem::path CertificatePath() const;

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  std::optional<RecordedRequest> LastRequest() const;
  // Waits until at least n requests have arrived; false on time-out.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;
  void ClearRequests();

  // Stops accepting and releases waiting streams and delays; the destructor calls it.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Url-decoding of a query string or form body into ordered pairs ("+" is a space).
Pairs ParseURLEncoded(std::string_view text);

}  // namespace pomex::testing
