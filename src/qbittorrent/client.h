// A small client of the qBittorrent Web API (/api/v2/): login, the Web API version, the torrent
// list, a torrent's properties and trackers, adding from a file or a URL, recheck and export.
// It knows nothing of the rest of the program: all its settings come in Config.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"

namespace pomex::qbittorrent {

inline constexpr int kDefaultTimeoutSeconds = 60;
inline constexpr int kDefaultRetryAttempts = 5;
inline constexpr std::chrono::milliseconds kRetryBaseDelay{100};
inline constexpr std::chrono::milliseconds kRetryMaxJitter{1000};
inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr int kGeneratedNameLength = 16;
inline constexpr int kTrackerStatusWorking = 2;

// The sentinels; callers compare by identity through any wrapping.
extern const Error ErrBadCredentials;
extern const Error ErrIPIsBanned;
extern const Error ErrUnexpectedStatus;
extern const Error ErrUnexpectedContentType;
extern const Error ErrNoTorrentURLProvided;
extern const Error ErrTorrentNotFound;
extern const Error ErrCannotAddTorrent;

// Receives the client's notices, one line each.
using LineLogger = std::function<void(std::string_view line)>;

struct Config {
  std::string Host;  // scheme, host, port and an optional path prefix
  std::string Username;
  std::string Password;
  std::string APIKey;  // sent as a bearer token; no login is made
  bool TLSSkipVerify = false;
  std::string BasicUser;
  std::string BasicPass;
  int64_t Timeout = 0;  // seconds for one whole exchange; <= 0 means 60
  LineLogger Log;
  int64_t RetryAttempts = 0;  // <= 0 means 5
};

struct TorrentInfoOptions {
  std::string Filter;
  std::string Category;
  std::string Tag;
  std::string Sort;
  bool Reverse = false;
  int64_t Limit = 0;
  int64_t Offset = 0;
  std::vector<std::string> Hashes;
  bool IncludeTrackers = false;
};

struct TorrentAddOptions {
  bool Paused = false;
  bool Stopped = false;
  bool SkipChecking = false;
  std::string ContentLayout;
  std::string SavePath;
  std::string DownloadPath;
  std::string Category;
  std::string Tags;
  int64_t UpLimit = 0;  // KiB/s
  int64_t DlLimit = 0;  // KiB/s
  double RatioLimit = 0;
  int64_t SeedingTimeLimit = 0;
  std::string Rename;
  bool FirstLastPiecePrio = false;
  bool SequentialDownload = false;

  std::map<std::string, std::string> Prepare() const;
};

struct TorrentTracker {
  std::string Url;
  int64_t Status = 0;
};

struct Torrent {
  std::string Hash;
  std::string Name;
  std::string ContentPath;
  std::string SavePath;
  int64_t Size = 0;
  std::string Category;
  std::string Comment;
  int64_t NumComplete = 0;
  std::string Tracker;
  std::string State;
  double Progress = 0;
  // Listed only by servers (or proxies) that include them.
  std::vector<TorrentTracker> Trackers;
};

struct TorrentProperties {
  std::string Comment;
};

struct TorrentAddResponse {
  int64_t SuccessCount = 0;
  int64_t PendingCount = 0;
  int64_t FailureCount = 0;
  std::vector<std::string> AddedTorrentIds;
};

// Decoding of the server's JSON records (the proxy search reads the same shapes).
Result<std::vector<Torrent>> ParseTorrents(std::string_view json);
Result<TorrentProperties> ParseTorrentProperties(std::string_view json);
Result<std::vector<TorrentTracker>> ParseTorrentTrackers(std::string_view json);

// Sends one request; the default sends it through the client's HTTP client. A caller may wrap
// it (to check answers) and install the wrapper with SetTransport.
using Transport = std::function<Result<httpclient::Response>(const Context&, const httpclient::Request&)>;

// Used by one thread at a time.
class Client {
 public:
  explicit Client(Config cfg);

  Status LoginCtx(const Context& ctx);
  Result<std::string> GetWebAPIVersionCtx(const Context& ctx);
  Result<std::vector<Torrent>> GetTorrentsCtx(const Context& ctx, const TorrentInfoOptions& opts);
  Result<TorrentProperties> GetTorrentPropertiesCtx(const Context& ctx, const std::string& hash);
  Result<std::vector<TorrentTracker>> GetTorrentTrackersCtx(const Context& ctx, const std::string& hash);
  Result<TorrentAddResponse> AddTorrentFromFileCtx(const Context& ctx, const std::string& filePath,
                                                   const std::map<std::string, std::string>& options);
  // Puts "urls" into options, as the caller's map is the request's form.
  Result<TorrentAddResponse> AddTorrentFromUrlCtx(const Context& ctx, const std::string& url,
                                                  std::map<std::string, std::string>& options);
  Status RecheckCtx(const Context& ctx, const std::vector<std::string>& hashes);
  // Points the torrents at the files under location (their new save path); qBittorrent moves what
  // it has of them there.
  Status SetLocationCtx(const Context& ctx, const std::vector<std::string>& hashes, const std::string& location);
  Result<std::string> ExportTorrentCtx(const Context& ctx, const std::string& hash);

  // The HTTP client (its jar and time-out); the proxy search sends its own requests with it.
  const std::shared_ptr<httpclient::Client>& HTTP() const { return http_; }
  const std::shared_ptr<httpclient::CookieJar>& Jar() const { return jar_; }
  std::chrono::seconds Timeout() const { return timeout_; }
  int64_t RetryAttempts() const { return retryAttempts_; }
  const Transport& GetTransport() const { return transport_; }
  void SetTransport(Transport t) { transport_ = std::move(t); }
  // Replaces the waits between attempts (tests record them instead of sleeping).
  void SetSleeper(std::function<void(std::chrono::milliseconds)> sleeper) { sleeper_ = std::move(sleeper); }

  // The request layer (exposed for the callers' tests and the proxy requests).
  std::string buildUrl(std::string_view endpoint, const std::map<std::string, std::string>* query) const;
  Result<httpclient::Response> getCtx(const Context& ctx, std::string_view endpoint,
                                      const std::map<std::string, std::string>& query);
  Result<httpclient::Response> postCtx(const Context& ctx, std::string_view endpoint,
                                       const std::map<std::string, std::string>& fields);
  Result<httpclient::Response> postBasicCtx(const Context& ctx, std::string_view endpoint,
                                            const std::map<std::string, std::string>& fields);
  Result<httpclient::Response> postReaderCtx(const Context& ctx, std::string_view endpoint, std::string content,
                                             const std::map<std::string, std::string>& fields);
  Result<httpclient::Response> postFileCtx(const Context& ctx, std::string_view endpoint, const std::string& path,
                                           const std::map<std::string, std::string>& fields);
  Result<httpclient::Response> retryDo(const Context& ctx, httpclient::Request req);

 private:
  void notice(std::string_view line) const;
  void setAuthHeaders(httpclient::Request& req) const;
  Status ensureLogin(const Context& ctx);
  Result<std::string> getApiVersion();
  std::string translateFilter(const std::string& filter);
  Result<TorrentAddResponse> handleAddAnswer(const httpclient::Response& resp, std::string_view kind,
                                             const std::string& what);

  Config cfg_;
  std::shared_ptr<httpclient::CookieJar> jar_;
  std::shared_ptr<httpclient::Client> http_;
  std::chrono::seconds timeout_;
  int64_t retryAttempts_;
  LineLogger log_;
  std::optional<std::vector<int64_t>> version_;
  Transport transport_;
  std::function<void(std::chrono::milliseconds)> sleeper_;
};

std::unique_ptr<Client> NewClient(Config cfg);

// 16 random ASCII letters and digits: the multipart file name of an added torrent.
std::string generateTorrentName();
// Whether err is a broken or refused connection (the pooled connection is not to be reused).
bool isClosedConnectionError(const Error& err);
// The address as error texts and notices show it: without a user and password it may carry.
std::string qbitShownURL(const std::string& url);
// Numeric dotted version ("2.8.19"); missing parts are 0.
Result<std::vector<int64_t>> ParseVersion(std::string_view text);
int CompareVersions(const std::vector<int64_t>& a, const std::vector<int64_t>& b);

}  // namespace pomex::qbittorrent
