#include "qbittorrent/client.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "qbittorrent/errors/errors.h"
#include "web/url.h"

namespace pomex::qbittorrent {

const Error ErrBadCredentials = errors::New("bad credentials");
const Error ErrIPIsBanned = errors::New("User's IP is banned for too many failed login attempts");
const Error ErrUnexpectedStatus = errors::New("unexpected status code");
const Error ErrUnexpectedContentType = errors::New("unexpected Content-Type");
const Error ErrNoTorrentURLProvided = errors::New("no torrent URL provided");
const Error ErrTorrentNotFound = errors::New("torrent not found");
const Error ErrCannotAddTorrent = errors::New("torrent(s) failed to be added");

namespace {


using json = nlohmann::json;

std::string jsonText(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

int64_t jsonInt(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number()) return static_cast<int64_t>(it->get<double>());
  return 0;
}

TorrentTracker trackerFromJSON(const json& t) {
  TorrentTracker out;
  out.Url = jsonText(t, "url");
  out.Status = jsonInt(t, "status");
  return out;
}

Torrent torrentFromJSON(const json& t) {
  Torrent out;
  out.Hash = jsonText(t, "hash");
  out.Name = jsonText(t, "name");
  out.ContentPath = jsonText(t, "content_path");
  out.SavePath = jsonText(t, "save_path");
  out.Size = jsonInt(t, "size");
  out.Category = jsonText(t, "category");
  out.Comment = jsonText(t, "comment");
  out.NumComplete = jsonInt(t, "num_complete");
  out.Tracker = jsonText(t, "tracker");
  out.State = jsonText(t, "state");
  if (auto it = t.find("progress"); it != t.end() && it->is_number()) out.Progress = it->get<double>();
  if (auto it = t.find("trackers"); it != t.end() && it->is_array()) {
    for (const json& e : *it) {
      if (e.is_object()) out.Trackers.push_back(trackerFromJSON(e));
    }
  }
  return out;
}

Result<json> parseJSON(std::string_view body) {
  json v = json::parse(body, nullptr, false);
  if (v.is_discarded()) return Unexpected(errors::New("invalid JSON"));
  return v;
}

std::string joinList(const std::vector<std::string>& v) { return "[" + strings::Join(v, " ") + "]"; }

}  // namespace

Result<std::vector<Torrent>> ParseTorrents(std::string_view body) {
  POMEX_ASSIGN_OR_RETURN(json v, parseJSON(body));
  if (!v.is_array()) return Unexpected(errors::New("expected a JSON array"));
  std::vector<Torrent> out;
  for (const json& t : v) {
    if (!t.is_object()) return Unexpected(errors::New("expected a torrent object"));
    out.push_back(torrentFromJSON(t));
  }
  return out;
}

Result<TorrentProperties> ParseTorrentProperties(std::string_view body) {
  POMEX_ASSIGN_OR_RETURN(json v, parseJSON(body));
  if (!v.is_object()) return Unexpected(errors::New("expected a JSON object"));
  return TorrentProperties{jsonText(v, "comment")};
}

Result<std::vector<TorrentTracker>> ParseTorrentTrackers(std::string_view body) {
  POMEX_ASSIGN_OR_RETURN(json v, parseJSON(body));
  if (!v.is_array()) return Unexpected(errors::New("expected a JSON array"));
  std::vector<TorrentTracker> out;
  for (const json& t : v) {
    if (!t.is_object()) return Unexpected(errors::New("expected a tracker object"));
    out.push_back(trackerFromJSON(t));
  }
  return out;
}

Result<std::vector<int64_t>> ParseVersion(std::string_view text) {
  std::string_view t = strings::TrimPrefix(strings::TrimSpace(text), "v");
  if (t.empty()) return Unexpected(errors::New("empty version"));
  std::vector<int64_t> out;
  for (const std::string& part : strings::Split(t, ".")) {
    if (part.empty() || part.size() > 9) return Unexpected(errors::New("invalid version %q", std::string(text)));
    int64_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return Unexpected(errors::New("invalid version %q", std::string(text)));
      n = n * 10 + (c - '0');
    }
    out.push_back(n);
  }
  while (out.size() < 3) out.push_back(0);
  return out;
}

int CompareVersions(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int64_t x = i < a.size() ? a[i] : 0;
    int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::map<std::string, std::string> TorrentAddOptions::Prepare() const {
  std::map<std::string, std::string> f;
  f["paused"] = "false";
  f["stopped"] = "false";
  if (Paused || Stopped) {
    f["paused"] = "true";
    f["stopped"] = "true";
  }
  if (SkipChecking) f["skip_checking"] = "true";
  if (ContentLayout == "Subfolder") {
    f["root_folder"] = "true";
    f["contentLayout"] = "Subfolder";
  } else if (ContentLayout == "NoSubfolder") {
    f["root_folder"] = "false";
    f["contentLayout"] = "NoSubfolder";
  }
  if (!SavePath.empty()) {
    f["savepath"] = SavePath;
    f["autoTMM"] = "false";
  }
  if (!DownloadPath.empty()) {
    f["downloadPath"] = DownloadPath;
    f["useDownloadPath"] = "true";
    f["autoTMM"] = "false";
  }
  if (!Category.empty()) f["category"] = Category;
  if (!Tags.empty()) f["tags"] = Tags;
  if (UpLimit > 0) f["upLimit"] = Sprintf("%d", UpLimit * 1024);
  if (DlLimit > 0) f["dlLimit"] = Sprintf("%d", DlLimit * 1024);
  if (RatioLimit > 0) f["ratioLimit"] = Sprintf("%.2f", RatioLimit);
  if (SeedingTimeLimit > 0) f["seedingTimeLimit"] = Sprintf("%d", SeedingTimeLimit);
  if (!Rename.empty()) f["rename"] = Rename;
  f["firstLastPiecePrio"] = FirstLastPiecePrio ? "true" : "false";
  if (SequentialDownload) f["sequentialDownload"] = "true";
  return f;
}

Client::Client(Config cfg) : cfg_(std::move(cfg)) {
  log_ = cfg_.Log;
  timeout_ = std::chrono::seconds(cfg_.Timeout > 0 ? cfg_.Timeout : kDefaultTimeoutSeconds);
  retryAttempts_ = cfg_.RetryAttempts > 0 ? cfg_.RetryAttempts : kDefaultRetryAttempts;
  jar_ = std::make_shared<httpclient::CookieJar>();
  httpclient::ClientOptions o;
  o.cookie_jar = jar_;
  o.total_timeout = timeout_;
  o.connect_timeout = kConnectTimeout;
  o.insecure_skip_verify = cfg_.TLSSkipVerify;
  http_ = std::make_shared<httpclient::Client>(std::move(o));
  auto http = http_;
  transport_ = [http](const Context& ctx, const httpclient::Request& req) { return http->Do(ctx, req); };
}

std::unique_ptr<Client> NewClient(Config cfg) { return std::make_unique<Client>(std::move(cfg)); }

Status Client::LoginCtx(const Context& ctx) {
  if (!cfg_.APIKey.empty() || (cfg_.Username.empty() && cfg_.Password.empty())) return OkStatus();
  Result<httpclient::Response> resp =
      postBasicCtx(ctx, "auth/login", {{"username", cfg_.Username}, {"password", cfg_.Password}});
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "login error"));
  if (resp->status == 200 || resp->status == 204) {
    if (resp->body == "Fails.") return Unexpected(ErrBadCredentials);
    std::vector<std::string> setCookies = resp->headers.Values("Set-Cookie");
    if (!setCookies.empty()) {
      if (Result<web::URL> u = web::ParseURL(buildUrl("/", nullptr)); u) jar_->SetCookies(*u, setCookies);
    } else if (resp->body != "Ok.") {
      return Unexpected(ErrBadCredentials);
    }
    notice(Sprintf("logged into client: %v", qbitShownURL(cfg_.Host)));
    return OkStatus();
  }
  if (resp->status == 403) return Unexpected(ErrIPIsBanned);
  return Unexpected(errors::Wrap(ErrUnexpectedStatus, "login error; status code: %d", resp->status));
}

Result<std::string> Client::GetWebAPIVersionCtx(const Context& ctx) {
  Result<httpclient::Response> resp = getCtx(ctx, "app/webapiVersion", {});
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "could not get webapi version"));
  if (resp->status != 200) {
    return Unexpected(errors::Wrap(ErrUnexpectedStatus, "could not get webapi version; status code: %d", resp->status));
  }
  return resp->body;
}

Result<std::string> Client::getApiVersion() {
  if (version_ && CompareVersions(*version_, {0, 0, 0}) != 0) return std::string();
  // Its own context: the version is cached for every later call.
  Result<std::string> text = GetWebAPIVersionCtx(Context::Background());
  if (!text) return Unexpected(errors::Wrap(text.error(), "could not get webapi version"));
  notice(Sprintf("webapi version: %v", *text));
  Result<std::vector<int64_t>> v = ParseVersion(*text);
  if (!v) return Unexpected(errors::Wrap(v.error(), "could not parse webapi version"));
  version_ = *v;
  return std::string();
}

std::string Client::translateFilter(const std::string& filter) {
  if (!getApiVersion()) return filter;
  bool modern = CompareVersions(*version_, {4, 6, 0}) >= 0;
  if (filter == "paused" || filter == "stopped") return modern ? "stopped" : "paused";
  if (filter == "resumed" || filter == "running") return modern ? "running" : "resumed";
  return filter;
}

Result<std::vector<Torrent>> Client::GetTorrentsCtx(const Context& ctx, const TorrentInfoOptions& o) {
  std::map<std::string, std::string> q;
  if (!o.Filter.empty()) q["filter"] = translateFilter(o.Filter);
  if (!o.Category.empty()) q["category"] = o.Category;
  if (!o.Tag.empty()) q["tag"] = o.Tag;
  if (!o.Sort.empty()) q["sort"] = o.Sort;
  if (o.Reverse) q["reverse"] = "true";
  if (o.Limit > 0) q["limit"] = Sprintf("%d", o.Limit);
  if (o.Offset > 0) q["offset"] = Sprintf("%d", o.Offset);
  if (!o.Hashes.empty()) q["hashes"] = strings::Join(o.Hashes, "|");
  if (o.IncludeTrackers) q["includeTrackers"] = "true";
  Result<httpclient::Response> resp = getCtx(ctx, "torrents/info", q);
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "get torrents error"));
  if (resp->status != 200) {
    return Unexpected(errors::Wrap(ErrUnexpectedStatus, "could not get torrents; status code: %d", resp->status));
  }
  Result<std::vector<Torrent>> list = ParseTorrents(resp->body);
  if (!list) return Unexpected(errors::Wrap(list.error(), "could not unmarshal body"));
  return list;
}

Result<TorrentProperties> Client::GetTorrentPropertiesCtx(const Context& ctx, const std::string& hash) {
  Result<httpclient::Response> resp = getCtx(ctx, "torrents/properties", {{"hash", hash}});
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "could not get torrent properties"));
  if (resp->status == 404) {
    return Unexpected(
        errors::Wrap(ErrTorrentNotFound, "could not get torrent properties; torrent hash '%s' was not found", hash));
  }
  if (resp->status != 200) {
    return Unexpected(
        errors::Wrap(ErrUnexpectedStatus, "could not get torrent properties; status code: %d", resp->status));
  }
  Result<TorrentProperties> p = ParseTorrentProperties(resp->body);
  if (!p) return Unexpected(errors::Wrap(p.error(), "could not unmarshal body"));
  return p;
}

Result<std::vector<TorrentTracker>> Client::GetTorrentTrackersCtx(const Context& ctx, const std::string& hash) {
  Result<httpclient::Response> resp = getCtx(ctx, "torrents/trackers", {{"hash", hash}});
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "could not get torrent trackers for hash: %v", hash));
  if (resp->status == 403 || resp->status == 404) return std::vector<TorrentTracker>{};
  if (resp->status != 200) {
    return Unexpected(
        errors::Wrap(ErrUnexpectedStatus, "could not get torrent trackers; status code: %d", resp->status));
  }
  Result<std::vector<TorrentTracker>> t = ParseTorrentTrackers(resp->body);
  if (!t) return Unexpected(errors::Wrap(t.error(), "could not unmarshal body"));
  return t;
}

Result<TorrentAddResponse> Client::handleAddAnswer(const httpclient::Response& resp, std::string_view kind,
                                                   const std::string& what) {
  if (resp.status == 200 || resp.status == 202 || resp.status == 204) {
    std::string ct = resp.Header("Content-Type");
    if (strings::HasPrefix(ct, "application/json")) {
      Result<json> v = parseJSON(resp.body);
      if (!v || !v->is_object()) {
        return Unexpected(errors::Wrap(v ? errors::New("expected a JSON object") : v.error(), "could not unmarshal body"));
      }
      TorrentAddResponse out;
      out.SuccessCount = jsonInt(*v, "success_count");
      out.PendingCount = jsonInt(*v, "pending_count");
      out.FailureCount = jsonInt(*v, "failure_count");
      if (auto it = v->find("added_torrent_ids"); it != v->end() && it->is_array()) {
        for (const json& id : *it) {
          if (id.is_string()) out.AddedTorrentIds.push_back(id.get<std::string>());
        }
      }
      return out;
    }
    if (strings::HasPrefix(ct, "text/plain")) {
      // qBittorrent answers "Fails." (status 200) when it added nothing.
      if (strings::TrimSpace(resp.body) != "Ok.") {
        return Unexpected(errors::Wrap(ErrCannotAddTorrent, "could not add torrent: %s: %s | server answered %q", kind,
                                       what, std::string(strings::TrimSpace(resp.body))));
      }
      TorrentAddResponse out;
      out.SuccessCount = 1;
      return out;
    }
    return Unexpected(errors::Wrap(ErrUnexpectedContentType, "could not add torrent: %s: %s | unexpected content-type: %s",
                                   kind, what, ct));
  }
  if (resp.status == 409) {
    return Unexpected(errors::Wrap(ErrCannotAddTorrent, "could not add torrent: %s: %s | conflicts detected", kind, what));
  }
  if (resp.status == 415) {
    return Unexpected(
        errors::Wrap(ErrCannotAddTorrent, "could not add torrent: %s: %s | torrent file not valid", kind, what));
  }
  return Unexpected(errors::Wrap(ErrUnexpectedStatus, "could not add torrent: %s: %s | unexpected status code: %d", kind,
                                 what, resp.status));
}

Result<TorrentAddResponse> Client::AddTorrentFromFileCtx(const Context& ctx, const std::string& filePath,
                                                         const std::map<std::string, std::string>& options) {
  Result<httpclient::Response> resp = postFileCtx(ctx, "torrents/add", filePath, options);
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "could not add torrent; filePath: %s", filePath));
  return handleAddAnswer(*resp, "file", filePath);
}

Result<TorrentAddResponse> Client::AddTorrentFromUrlCtx(const Context& ctx, const std::string& url,
                                                        std::map<std::string, std::string>& options) {
  if (url.empty()) return Unexpected(ErrNoTorrentURLProvided);
  options["urls"] = url;
  Result<httpclient::Response> resp = postCtx(ctx, "torrents/add", options);
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "could not add torrent; url: %v", url));
  return handleAddAnswer(*resp, "url", url);
}

Status Client::RecheckCtx(const Context& ctx, const std::vector<std::string>& hashes) {
  Result<httpclient::Response> resp = postCtx(ctx, "torrents/recheck", {{"hashes", strings::Join(hashes, "|")}});
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "could not recheck torrents; hashes: %v", joinList(hashes)));
  if (resp->status == 200 || resp->status == 204) return OkStatus();
  return Unexpected(errors::Wrap(ErrUnexpectedStatus, "could not recheck torrents; hashes: %v | status code: %d",
                                 joinList(hashes), resp->status));
}

Status Client::SetLocationCtx(const Context& ctx, const std::vector<std::string>& hashes,
                              const std::string& location) {
  Result<httpclient::Response> resp =
      postCtx(ctx, "torrents/setLocation", {{"hashes", strings::Join(hashes, "|")}, {"location", location}});
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "could not set location; hashes: %v", joinList(hashes)));
  if (resp->status == 200 || resp->status == 204) return OkStatus();
  return Unexpected(errors::Wrap(ErrUnexpectedStatus, "could not set location; hashes: %v | status code: %d",
                                 joinList(hashes), resp->status));
}

Result<std::string> Client::ExportTorrentCtx(const Context& ctx, const std::string& hash) {
  Result<httpclient::Response> resp = getCtx(ctx, "torrents/export", {{"hash", hash}});
  if (!resp) return Unexpected(errors::Wrap(resp.error(), "could not get export"));
  if (resp->status == 200 || resp->status == 204) return resp->body;
  if (resp->status == 404) {
    return Unexpected(errors::Wrap(ErrTorrentNotFound, "could not get export; torrent hash not found: %v", hash));
  }
  return Unexpected(
      errors::Wrap(ErrUnexpectedStatus, "could not get export; torrent hash: %v | status code: %d", hash, resp->status));
}

}  // namespace pomex::qbittorrent
