// Torrent injection: each selected client, in name order, after the tracker's inject delay;
// qBittorrent (directly or through the jyn proxy) by file or URL, watch folders by copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "api/client_refusal.h"
#include "base/files.h"
#include "base/random.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "bencode/bencode.h"
#include "clients/internal.h"
#include "clients/service.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"
#include "web/address.h"
#include "web/url.h"

namespace pomex::clients {

namespace fs = std::filesystem;
using namespace internal;

namespace internal {

namespace {

constexpr size_t kMaxWatchTorrentBytes = size_t{64} << 20;

Error canceled(const Context& ctx) { return Errorf("context canceled: %w", ctx.Err()); }

}  // namespace

qbittorrent::Transport qbitLoginValidatingTransport(qbittorrent::Transport base) {
  return [base = std::move(base)](const Context& ctx, const httpclient::Request& req) -> Result<httpclient::Response> {
    httpclient::Request capped = req;
    bool login = false;
    if (Result<web::URL> u = web::ParseURL(req.url); u) login = strings::HasSuffix(u->path, "/api/v2/auth/login");
    // One byte over the limit tells a too-long answer from one at the limit.
    if (login) capped.max_body_bytes = kLoginBodyLimit + 1;
    Result<httpclient::Response> resp = base(ctx, capped);
    if (!resp) return Unexpected(Errorf("qbit HTTP request: %w", resp.error()));
    if (!login || resp->status != 200) return resp;
    if (resp->body_truncated || static_cast<int64_t>(resp->body.size()) > kLoginBodyLimit) {
      return Unexpected(errors::New("qbit login response exceeds limit"));
    }
    if (resp->body != "Ok.") return Unexpected(errors::New("qbit login response was not successful"));
    return resp;
  };
}

Status waitInjectDelay(const Context& ctx, const config::Config& cfg, api::Logger& log, std::string_view tracker,
                       const Service::Sleeper& sleep) {
  int64_t delay = cfg.PostUpload.InjectDelay;
  if (const config::TrackerConfig* t = trackerConfig(cfg, tracker); t && t->InjectDelay) delay = *t->InjectDelay;
  if (delay <= 0) return OkStatus();
  log.Debugf("clients: waiting %ds before injection for tracker %s", delay, std::string(strings::TrimSpace(tracker)));
  if (Status s = sleep(ctx, std::chrono::seconds(delay)); !s) return Unexpected(canceled(ctx));
  return OkStatus();
}

Status injectWatchFolder(const Context& ctx, api::Logger& log, const std::string& name, const std::string& folder,
                         const std::string& torrentPath) {
  if (strings::TrimSpace(folder).empty())
    return Unexpected(errors::New(Sprintf("clients: %s watch_folder is required", name)));
  log.Debugf("clients: writing torrent to watch folder for %s", name);
  std::error_code ec;
  fs::path torrent = fs::absolute(torrentPath, ec);
  if (ec) return Unexpected(Errorf("clients: %s torrent: %w", name, errors::New(ec.message())));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return Unexpected(Errorf("clients: %s watch_folder: %w", name, ErrNotFound));
    return Unexpected(Errorf("clients: %s watch_folder: %w", name, errors::New(std::strerror(errno))));
  }
  if (!S_ISDIR(st.st_mode))
    return Unexpected(errors::New(Sprintf("clients: %s watch_folder is not a directory", name)));
  if (ctx.Err()) return Unexpected(canceled(ctx));
  Result<std::string> data = files::ReadFile(torrent, kMaxWatchTorrentBytes);
  if (!data) {
    if (!fs::exists(torrent, ec)) return Unexpected(Errorf("clients: %s torrent: %w", name, ErrNotFound));
    return Unexpected(Errorf("clients: %s torrent: %w", name, data.error()));
  }
  fs::path target = fs::path(folder) / torrent.filename();
  // The watching client may pick up any file that appears: it sees the torrent only whole,
  // under a hidden staged name first and then renamed into place.
  std::string suffix = random::Hex(6).value_or("tmp");
  fs::path staged = fs::path(folder) / ("." + torrent.filename().string() + "." + suffix + ".part");
  if (Status w = files::WriteFile(staged, *data, kWatchFileMode); !w) {
    ::unlink(staged.c_str());
    return Unexpected(Errorf("clients: %s write torrent: %w", name, w.error()));
  }
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(staged.c_str());
    return Unexpected(Errorf("clients: %s write torrent: %w", name, errors::New(std::strerror(e))));
  }
  if (ctx.Err()) return Unexpected(canceled(ctx));
  log.Infof("clients: copied torrent to watch folder path=%s", target.string());
  return OkStatus();
}

bool qbitIsLocal(std::string_view host) {
  Result<web::URL> u = web::ParseURL(strings::TrimSpace(host));
  if (!u) return false;
  std::string name = strings::ToLower(u->host);
  if (name == "localhost") return true;
  std::optional<web::IPAddress> ip = web::IPAddress::Parse(name);
  if (!ip) return false;
  static const web::IPPrefix v4 = web::IPPrefix::MustParse("127.0.0.0/8");
  static const web::IPPrefix v6 = web::IPPrefix::MustParse("::1/128");
  return v4.Contains(*ip) || v6.Contains(*ip);
}

namespace {

std::optional<std::string> localQbitSavePath(const api::PreparedMetadata& meta) {
  Result<std::string> source = sourcePathForQbitSavePath(meta);
  if (!source) return std::nullopt;
  std::string parent = fs::path(*source).parent_path().string();
  if (strings::TrimSpace(parent).empty()) return std::nullopt;
  return qbitSavePath(parent);
}

// Whether the release's top entry (its folder, or its one file) is at savePath on this machine;
// true when the release's path is unknown, as nothing can be looked for.
bool releaseUnder(const api::PreparedMetadata& meta, std::string_view savePath) {
  Result<std::string> source = sourcePathForQbitSavePath(meta);
  if (!source) return true;
  std::error_code ec;
  return fs::exists(fs::path(std::string(savePath)) / fs::path(*source).filename(), ec);
}

}  // namespace

bool qbitDownloadingState(std::string_view state) {
  std::string s = strings::ToLower(state);
  return s == "downloading" || s == "stalleddl" || s == "forceddl" || s == "queueddl" || s == "pauseddl" ||
         s == "stoppeddl" || s == "missingfiles";
}

api::ClientInjection qbitAnswer(const std::string& name, const qbittorrent::Torrent& t, std::string_view savePath) {
  api::ClientInjection a;
  a.Client = name;
  a.ClientState = t.State;
  a.Hash = strings::ToLower(strings::TrimSpace(t.Hash));
  std::string s = strings::ToLower(t.State);
  std::string where(strings::TrimSpace(t.SavePath));
  if (where.empty()) where = std::string(strings::TrimSpace(savePath));
  if (where.empty()) where = "its download folder";
  if (s == "missingfiles" || (qbitDownloadingState(s) && t.Progress < 1)) {
    a.State = std::string(api::kClientStateError);
    a.Message = "qBittorrent cannot find the files at " + where + ": it is not seeding";
  } else if (s == "error") {
    a.State = std::string(api::kClientStateError);
    a.Message = "qBittorrent reports an error for the torrent at " + where + ": it is not seeding";
  } else if (strings::HasPrefix(s, "checking") || s == "queuedforchecking" || s == "moving") {
    a.State = std::string(api::kClientStateChecking);
  } else if (s == "uploading" || strings::HasSuffix(s, "up")) {
    a.State = std::string(api::kClientStateSeeding);
  } else {
    a.State = std::string(api::kClientStateAdded);
  }
  return a;
}

namespace {

// The torrent a client is given, as the client will know it: the info hash of the torrent added
// (a tracker's own torrent may differ from the program's, or not), and the announce addresses it
// carries. One added by its address is read from there first, as the client will read it; when
// it cannot be read it has only the hash it was reported with.
struct addedTorrent {
  std::string hash;
  std::vector<std::string> announces;
  // Why what the client is handed may not be the upload; "" when it is, or nothing checks it.
  std::string warning;
  // The torrent itself was read (its announces are what it carries, none included).
  bool read = false;
};

void readTorrentFacts(std::string_view data, addedTorrent& out) {
  bencode::DecodeOptions o;
  o.raw_top_level_keys = {"info"};
  Result<bencode::Value> top = bencode::Decode(data, o);
  if (!top || !top->IsDict()) return;
  if (const bencode::Value* info = top->Find("info"); info && info->IsRaw()) {
    out.hash = sha1Hex(info->AsRaw().bytes);
    out.read = true;
  }
  auto add = [&](const bencode::Value* v) {
    if (!v || !v->IsString()) return;
    std::string url(strings::TrimSpace(v->AsString()));
    if (!url.empty() && std::find(out.announces.begin(), out.announces.end(), url) == out.announces.end())
      out.announces.push_back(url);
  };
  add(top->Find("announce"));
  if (const bencode::Value* tiers = top->Find("announce-list"); tiers && tiers->IsList()) {
    for (const bencode::Value& tier : tiers->AsList()) {
      if (!tier.IsList()) continue;
      for (const bencode::Value& url : tier.AsList()) add(&url);
    }
  }
}

// A tracker's own torrent known by its address is the site's: it is checked against the upload
// (a cross-seed torrent is another site's of the same release, and may be cut otherwise).
addedTorrent addedTorrentFacts(const Context& ctx, api::Logger& log, const std::string& name,
                               const api::PreparedMetadata& meta, const api::TorrentResult& torrent) {
  addedTorrent out;
  std::string file(strings::TrimSpace(torrent.Path));
  std::string url(strings::TrimSpace(torrent.URL));
  if (!file.empty()) {
    if (Result<std::string> data = files::ReadFile(file, kMaxWatchTorrentBytes); data) readTorrentFacts(*data, out);
  } else if (!url.empty()) {
    Result<std::string> data = fetchSiteTorrent(ctx, url);
    if (data) {
      readTorrentFacts(*data, out);
    } else {
      log.Warnf("clients: %s torrent at its address unread, whether the client holds it is unknown: %v", name,
                redaction::RedactValue(data.error().Message()));
    }
    if (!torrent.CrossSeed) out.warning = siteTorrentWarning(log, name, meta, data, out.hash);
  }
  if (out.hash.empty()) out.hash = strings::ToLower(strings::TrimSpace(torrent.InfoHash));
  return out;
}

std::string hostAndPort(std::string_view url) {
  Result<web::URL> u = web::ParseURL(strings::TrimSpace(url));
  if (!u || u->host.empty()) return "";
  return strings::ToLower(u->host) + ":" + u->port;
}

// The configured tracker, other than self, that a torrent announcing to urls belongs to: by its
// announce address, then by its host, then by the trackers' known addresses; "" when none.
std::string trackerOfAnnounces(const config::Config& cfg, const std::vector<std::string>& urls, std::string_view self) {
  std::string own = NormalizeTrackerID(self);
  auto configured = [&](const auto& same) -> std::string {
    for (const auto& [id, tc] : cfg.Trackers.Trackers) {
      std::string name = NormalizeTrackerID(id);
      if (name == own) continue;
      for (const std::string* a : {&tc.AnnounceURL, &tc.MyAnnounceURL}) {
        std::string announce(strings::TrimSpace(*a));
        if (announce.empty()) continue;
        for (const std::string& u : urls)
          if (same(announce, u)) return name;
      }
    }
    return "";
  };
  if (std::string id = configured([](const std::string& a, const std::string& u) { return a == u; }); !id.empty())
    return id;
  if (std::string id = configured([](const std::string& a, const std::string& u) {
        std::string h = hostAndPort(a);
        return !h.empty() && h == hostAndPort(u);
      });
      !id.empty())
    return id;
  for (const std::string& id : matchTrackerURLs(urls))
    if (id != own) return id;
  return "";
}

// What the client holds already of the torrent's hash: nothing (or it cannot tell), this
// tracker's own torrent (it announces where the added file does), or another tracker's (the
// sites answered with one torrent), named when a configured tracker is recognised.
struct heldTorrent {
  bool held = false;
  bool ours = false;
  std::string other;
  // Where the client keeps it, and whether it seeds nothing there (its files not found).
  std::string savePath;
  bool lacking = false;
  // It reads its files missing (a check found them gone), not only incomplete.
  bool missing = false;
};

// Two save paths name one folder whatever separator ends them.
bool samePlace(std::string_view a, std::string_view b) {
  auto bare = [](std::string_view p) {
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
    return p;
  };
  return bare(a) == bare(b);
}

heldTorrent heldByClient(const Context& ctx, const config::Config& cfg, api::Logger& log, qbittorrent::Client& api,
                         const std::string& name, const addedTorrent& added, std::string_view tracker) {
  // Known by a hash alone, its announces unknown, it cannot be told from another tracker's.
  if (added.hash.empty() || (added.announces.empty() && !added.read)) return {};
  qbittorrent::TorrentInfoOptions opts;
  opts.Hashes = {added.hash};
  auto listed = api.GetTorrentsCtx(ctx, opts);
  if (!listed) {
    log.Debugf("clients: %s torrent list unavailable: %v", name, listed.error());
    return {};
  }
  const qbittorrent::Torrent* held = nullptr;
  for (const qbittorrent::Torrent& t : *listed)
    if (strings::EqualFold(t.Hash, added.hash)) held = &t;
  if (!held) return {};
  auto entries = api.GetTorrentTrackersCtx(ctx, added.hash);
  if (!entries) {
    log.Debugf("clients: %s torrent trackers unavailable: %v", name, entries.error());
    return {};
  }
  std::vector<std::string> urls = collectTrackerURLs(held->Tracker, *entries);
  const bool lacking = qbitAnswer(name, *held, "").State == api::kClientStateError;
  const bool missing = strings::EqualFold(held->State, "missingFiles");
  const std::string where(strings::TrimSpace(held->SavePath));
  // A torrent that announces nowhere is told by its hash alone: held announcing nowhere too, it is
  // the one added.
  if (added.announces.empty() && urls.empty()) return {true, true, "", where, lacking, missing};
  for (const std::string& u : urls)
    if (std::find(added.announces.begin(), added.announces.end(), u) != added.announces.end())
      return {true, true, "", where, lacking, missing};
  return {true, false, trackerOfAnnounces(cfg, urls, tracker), where, lacking, missing};
}

// The client has this torrent for another tracker only: it does not announce to this one, and
// nothing in the client's Web API as used here adds an announce to a torrent it holds.
api::ClientInjection heldAnswer(const std::string& name, const std::string& other, std::string_view tracker,
                                const std::string& hash) {
  api::ClientInjection a;
  a.Client = name;
  a.Hash = hash;
  a.State = std::string(api::kClientStateHeld);
  std::string self(strings::TrimSpace(tracker));
  a.Message = "not seeded on " + (self.empty() ? std::string("this tracker") : NormalizeTrackerID(self)) +
              ": qBittorrent holds this torrent for " + (other.empty() ? std::string("another tracker") : other) +
              " only";
  return a;
}

// Whether an answer is the client's last word for now: seeding, or an error. A check under way,
// a state still being settled ("metaDL") or a torrent not listed yet is not.
bool settledAnswer(const api::ClientInjection& a) {
  return a.State == api::kClientStateSeeding || a.State == api::kClientStateError;
}

// What the client says of the torrent it was just given; "added" when it says nothing yet. It is
// asked again until its answer settles or reads.limit has passed; a torrent that lacks data is
// said so once two reads in a row find it so, since a client may list a torrent before its check
// has begun. One told to check again (`rechecked`) answers no error for reads.checkStart unless a
// check was seen: until then the client may still show what it found before.
api::ClientInjection askQbitState(const Context& ctx, api::Logger& log, qbittorrent::Client& api,
                                  const std::string& name, const std::string& hash, std::string_view savePath,
                                  const Service::StateReads& reads, bool rechecked = false) {
  api::ClientInjection answer;
  answer.Client = name;
  answer.Hash = hash;
  answer.State = std::string(api::kClientStateAdded);
  if (hash.empty()) return answer;
  qbittorrent::TorrentInfoOptions opts;
  opts.Hashes = {hash};
  bool lackingSeen = false;
  const auto until = std::chrono::steady_clock::now() + reads.limit;
  const auto checkStarts = std::chrono::steady_clock::now() + reads.checkStart;
  bool checkSeen = !rechecked;
  for (bool first = true;; first = false) {
    if (!first && (std::chrono::steady_clock::now() >= until || !SleepContext(ctx, reads.interval))) break;
    auto listed = api.GetTorrentsCtx(ctx, opts);
    if (!listed) {
      log.Debugf("clients: %s torrent state unavailable: %v", name, listed.error());
      break;
    }
    for (const qbittorrent::Torrent& t : *listed) {
      if (!strings::EqualFold(t.Hash, hash) || strings::TrimSpace(t.State).empty()) continue;
      answer = qbitAnswer(name, t, savePath);
      answer.Hash = hash;
      // A move under way is not the check: the state after it may still be the one from before.
      checkSeen = checkSeen || (answer.State == api::kClientStateChecking && !strings::EqualFold(t.State, "moving"));
      if (!checkSeen && answer.State == api::kClientStateError && std::chrono::steady_clock::now() < checkStarts)
        continue;
      const bool lacking = answer.State == api::kClientStateError && qbitDownloadingState(t.State) &&
                           !strings::EqualFold(t.State, "missingFiles");
      if (lacking && lackingSeen) return answer;
      lackingSeen = lacking;
      if (!lacking && settledAnswer(answer)) return answer;
    }
  }
  if (!settledAnswer(answer))
    log.Infof("clients: %s still answers %s after %v; read again with the upload's row", name,
              answer.ClientState.empty() ? answer.State : answer.ClientState, reads.limit);
  return answer;
}

// Reads the torrent every reads.interval for `bound` at the most: answers what `seen` makes of it
// (nullopt: read again), false when the time is up or the client cannot say.
bool watchTorrent(const Context& ctx, api::Logger& log, qbittorrent::Client& api, const std::string& name,
                  const std::string& hash, std::chrono::milliseconds bound, const Service::StateReads& reads,
                  const std::function<std::optional<bool>(const qbittorrent::Torrent&)>& seen) {
  qbittorrent::TorrentInfoOptions opts;
  opts.Hashes = {hash};
  const auto until = std::chrono::steady_clock::now() + bound;
  for (bool first = true;; first = false) {
    if (!first && (std::chrono::steady_clock::now() >= until || !SleepContext(ctx, reads.interval))) return false;
    auto listed = api.GetTorrentsCtx(ctx, opts);
    if (!listed) {
      log.Debugf("clients: %s torrent state unavailable: %v", name, listed.error());
      return false;
    }
    for (const qbittorrent::Torrent& t : *listed) {
      if (!strings::EqualFold(t.Hash, hash)) continue;
      if (std::optional<bool> said = seen(t)) return *said;
    }
  }
}

// Waits, for reads.limit at the most, until the client reads the torrent at location with its move
// done, and answers whether a check of its files is under way or done by then (the client may
// check a moved torrent of its own accord): a check asked for while the move still runs may never
// end.
bool movedAndChecking(const Context& ctx, api::Logger& log, qbittorrent::Client& api, const std::string& name,
                      const std::string& hash, std::string_view location, const Service::StateReads& reads) {
  return watchTorrent(ctx, log, api, name, hash, reads.limit, reads, [&](const qbittorrent::Torrent& t) -> std::optional<bool> {
    if (strings::EqualFold(t.State, "moving") || !samePlace(strings::TrimSpace(t.SavePath), location)) return std::nullopt;
    const std::string s = strings::ToLower(t.State);
    return strings::HasPrefix(s, "checking") || s == "queuedforchecking";
  });
}

// Whether the client shows a check of the torrent under way, or its end (it seeds), within the
// time a check asked for takes to show (and reads.limit at the most).
bool checkComing(const Context& ctx, api::Logger& log, qbittorrent::Client& api, const std::string& name,
                 const std::string& hash, const Service::StateReads& reads) {
  return watchTorrent(ctx, log, api, name, hash, std::min<std::chrono::milliseconds>(reads.checkStart, reads.limit), reads,
                      [&](const qbittorrent::Torrent& t) -> std::optional<bool> {
                        const std::string state = qbitAnswer(name, t, "").State;
                        if (state == api::kClientStateChecking || state == api::kClientStateSeeding) return true;
                        return std::nullopt;
                      });
}

}  // namespace

Result<std::unique_ptr<qbittorrent::Client>> qbitFor(const std::string& name, const config::TorrentClientConfig& client,
                                                     std::chrono::seconds reqTimeout) {
  qbittorrent::Config qc;
  qc.Host = std::string(strings::TrimSpace(client.QbitHost()));
  // Behind the proxy no login is made and no credential goes out.
  if (!client.UsesJynProxy()) {
    qc.Username = std::string(strings::TrimSpace(client.QbitUsername()));
    qc.Password = std::string(strings::TrimSpace(client.QbitPassword()));
  }
  qc.TLSSkipVerify = client.QbitTLSSkipVerify();
  qc.Timeout = reqTimeout.count();
  qc.RetryAttempts = kInjectAttempts;
  if (qc.Host.empty()) return Unexpected(errors::New(Sprintf("clients: %s qbit host is required", name)));
  std::unique_ptr<qbittorrent::Client> api = qbittorrent::NewClient(qc);
  api->SetTransport(qbitLoginValidatingTransport(api->GetTransport()));
  return api;
}

bool qbitAutomaticManagementEnabled(const std::vector<std::string>& paths, const api::PreparedMetadata& meta) {
  bool any = false;
  for (const std::string& p : paths) any = any || !strings::TrimSpace(p).empty();
  if (!any) return false;
  Result<std::string> source = sourcePathForQbitSavePath(meta);
  if (!source) return false;
  std::string parent = pathutil::Clean(fs::path(*source).parent_path().string());
  for (const std::string& p : paths) {
    std::string root(strings::TrimSpace(p));
    if (root.empty()) continue;
    if (pathutil::IsWithinRoot(pathutil::Clean(root), parent)) return true;
  }
  return false;
}

Result<api::ClientInjection> injectQbit(const Context& ctx, const config::Config& cfg, api::Logger& log,
                                        const std::string& name, const config::TorrentClientConfig& client,
                                        const api::PreparedMetadata& meta, const api::TorrentResult& torrent,
                                        const Service::StateReads& reads) {
  std::string host(strings::TrimSpace(client.QbitHost()));
  std::string user(strings::TrimSpace(client.QbitUsername()));
  std::string pass(strings::TrimSpace(client.QbitPassword()));
  bool proxy = client.UsesJynProxy();
  if (host.empty()) return Unexpected(errors::New(Sprintf("clients: %s qbit host is required", name)));
  if (user.empty() && !proxy) return Unexpected(errors::New(Sprintf("clients: %s qbit username is required", name)));
  if (pass.empty() && !proxy) return Unexpected(errors::New(Sprintf("clients: %s qbit password is required", name)));
  if (ctx.Err()) return Unexpected(canceled(ctx));
  POMEX_ASSIGN_OR_RETURN(std::unique_ptr<qbittorrent::Client> api, qbitFor(name, client, kInjectTimeout));

  std::string tracker(strings::TrimSpace(torrent.Tracker));
  log.Debugf("clients: preparing qbit add options client=%s tracker=%s cross_seed=%t", name, tracker,
             torrent.CrossSeed);
  auto started = std::chrono::steady_clock::now();
  POMEX_ASSIGN_OR_RETURN(linkStagingResult staging, prepareLinkStaging(ctx, cfg, log, name, client, meta, torrent));

  qbittorrent::TorrentAddOptions opts;
  opts.SkipChecking = true;
  if (staging.Linked) {
    opts.SavePath = staging.SavePath;
    log.Debugf("clients: qbit link staging selected client=%s tracker=%s files=%d layout_validated=%t save_path=%s",
               name, tracker, staging.Files, staging.LayoutValidated, staging.SavePath);
  } else {
    Result<std::optional<std::string>> mapped = mappedQbitSavePathForSource(client.LocalPath, client.RemotePath, meta);
    if (!mapped) return Unexpected(Errorf("clients: %s qbit path mapping: %w", name, mapped.error()));
    if (*mapped) {
      opts.SavePath = **mapped;
      // A client on this machine reads the mapped path here too: where the release is not there,
      // a skipped check would have it seed files it does not hold. The check finds them missing.
      if (!proxy && qbitIsLocal(host) && !releaseUnder(meta, opts.SavePath)) opts.SkipChecking = false;
      log.Debugf("clients: qbit path mapping ready client=%s save_path=%s hash_check=%t", name, opts.SavePath,
                 !opts.SkipChecking);
    } else if (!proxy && qbitIsLocal(host)) {
      // A client on this machine sees the release where it lies: without a save path it would
      // look in its own download folder and find nothing; the check proves the files.
      if (std::optional<std::string> own = localQbitSavePath(meta)) {
        opts.SavePath = *own;
        opts.SkipChecking = false;
        log.Debugf("clients: qbit local client=%s save_path=%s hash_check=true", name, opts.SavePath);
      }
    }
  }
  std::string crossCat(strings::TrimSpace(client.QbitCrossCategory));
  std::string crossTag(strings::TrimSpace(client.QbitCrossTag));
  if (torrent.CrossSeed && !crossCat.empty()) {
    opts.Category = crossCat;
  } else {
    opts.Category = std::string(strings::TrimSpace(client.QbitCategory()));
  }
  if (torrent.CrossSeed && !crossTag.empty()) {
    opts.Tags = crossTag;
  } else if (std::string tags(strings::TrimSpace(client.QbitTags())); !tags.empty()) {
    opts.Tags = tags;
  } else if (client.UseTrackerAsTag) {
    opts.Tags = tracker;
  }
  bool autoTMM = !staging.Linked && qbitAutomaticManagementEnabled(client.AutomaticManagementPaths, meta);
  std::map<std::string, std::string> fields = opts.Prepare();
  fields["autoTMM"] = autoTMM ? "true" : "false";
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log.Debugf("clients: qbit add options ready client=%s auto_tmm=%t skip_hash_check=%t elapsed=%v", name, autoTMM,
             opts.SkipChecking, elapsed);

  // The site's torrent is read before the client's clock starts: its fetch has a time of its own.
  addedTorrent added = addedTorrentFacts(ctx, log, name, meta, torrent);
  auto [reqCtx, cancel] = WithTimeout(ctx, kInjectTimeout);
  struct cancelOnExit {
    CancelFunc f;
    ~cancelOnExit() { f(); }
  } guard{cancel};
  log.Debugf("clients: connecting to qbit %s timeout=%v retries=%d", redaction::RedactValue(host),
             std::chrono::seconds(kInjectTimeout), kInjectAttempts);
  auto cleanup = [&] {
    if (!staging.Cleanup) return;
    if (Status s = staging.Cleanup->Run(); !s) {
      log.Warnf("clients: %s cleanup failed after qbit injection error tracker=%s: %v", name, tracker, s.error());
    } else {
      log.Debugf("clients: %s cleaned staged links after qbit injection error tracker=%s", name, tracker);
    }
  };
  if (proxy) {
    log.Debugf("clients: using qbit proxy for client %s", name);
  } else {
    if (Status s = api->LoginCtx(reqCtx); !s) {
      cleanup();
      return Unexpected(Errorf("clients: %s qbit login: %w", name, s.error()));
    }
    log.Debugf("clients: connected to qbit client %s", name);
  }
  std::string file(strings::TrimSpace(torrent.Path));
  std::string url(strings::TrimSpace(torrent.URL));
  std::string trackerOrNone = tracker.empty() ? "none" : tracker;
  // The client took what it was handed, which may not be the upload: that is its answer.
  auto checked = [&](api::ClientInjection a) {
    if (!added.warning.empty()) {
      a.State = std::string(api::kClientStateError);
      a.Message = added.warning;
      a.Warning = added.warning;
    }
    return a;
  };
  auto answered = [&](api::ClientInjection a) {
    a.SavePath = opts.SavePath;
    a.HashCheck = !opts.SkipChecking;
    return checked(std::move(a));
  };
  // Asked by the hash of the torrent added, never the program's own: one torrent for two sites
  // is one torrent in the client, and only the first site's announces.
  // A torrent the client holds is never added again (it would refuse the copy): under this
  // tracker it is this tracker's torrent, and its state is the answer; under another it is not.
  if (heldTorrent held = heldByClient(reqCtx, cfg, log, *api, name, added, tracker); held.held) {
    if (held.ours) {
      log.Infof("clients: %s already holds the torrent of tracker=%s; not added again", name, trackerOrNone);
      // Kept where its files are not (a path map mended since it was added): pointed at them and
      // checked, so that it seeds what is there; links staged for it now are where it seeds from.
      // One that seeds where it is stays there.
      if (held.lacking && !opts.SavePath.empty() && !samePlace(held.savePath, opts.SavePath)) {
        log.Infof("clients: %s moves the torrent of tracker=%s from %s to %s and checks it", name, trackerOrNone,
                  held.savePath, opts.SavePath);
        if (Status moved = api->SetLocationCtx(reqCtx, {added.hash}, opts.SavePath); !moved) {
          cleanup();
          return Unexpected(Errorf("clients: %s qbit set location: %w", name, moved.error()));
        }
        if (movedAndChecking(reqCtx, log, *api, name, added.hash, opts.SavePath, reads)) {
          log.Debugf("clients: %s checks the moved torrent of tracker=%s of its own accord", name, trackerOrNone);
        } else if (Status check = api->RecheckCtx(reqCtx, {added.hash}); !check) {
          return Unexpected(Errorf("clients: %s qbit recheck: %w", name, check.error()));
        }
        api::ClientInjection a = askQbitState(reqCtx, log, *api, name, added.hash, opts.SavePath, reads, true);
        a.SavePath = opts.SavePath;
        a.HashCheck = true;
        return checked(std::move(a));
      }
      // Lacking its data where it is (its files put back since the client missed them, or a check
      // it was asked for not begun yet): checked there again, so that its answer is what is there
      // now and not what the client found before. Links staged where it seeds from stay.
      if (held.lacking) {
        if (!staging.Linked || !samePlace(held.savePath, opts.SavePath)) cleanup();
        // A check asked for while another is about to begin may never end: one the client shows
        // soon (the user had it check the files) is waited for instead. A torrent that reads its
        // files missing has no check coming.
        if (!held.missing && checkComing(reqCtx, log, *api, name, added.hash, reads)) {
          log.Infof("clients: %s checks the torrent of tracker=%s at %s already", name, trackerOrNone, held.savePath);
          return checked(askQbitState(reqCtx, log, *api, name, added.hash, held.savePath, reads));
        }
        log.Infof("clients: %s checks the torrent of tracker=%s again at %s", name, trackerOrNone, held.savePath);
        if (Status check = api->RecheckCtx(reqCtx, {added.hash}); !check)
          return Unexpected(Errorf("clients: %s qbit recheck: %w", name, check.error()));
        api::ClientInjection a = askQbitState(reqCtx, log, *api, name, added.hash, held.savePath, reads, true);
        a.SavePath = held.savePath;
        a.HashCheck = true;
        return checked(std::move(a));
      }
      cleanup();
      return checked(askQbitState(reqCtx, log, *api, name, added.hash, opts.SavePath, reads));
    }
    cleanup();
    log.Infof("clients: %s already holds torrent %s under %s; not added for tracker=%s", name, added.hash,
              held.other.empty() ? "another tracker" : held.other, trackerOrNone);
    return heldAnswer(name, held.other, tracker, added.hash);
  }
  if (!file.empty()) {
    log.Debugf("clients: adding torrent file to qbit client %s for %s", name, meta.SourcePath);
    if (auto r = api->AddTorrentFromFileCtx(reqCtx, file, fields); !r) {
      cleanup();
      return Unexpected(Errorf("clients: %s qbit add torrent file: %w", name, r.error()));
    }
    log.Infof("clients: added torrent file to qbit client=%s tracker=%s linked=%t qbit_hash_check=%t source=%s", name,
              trackerOrNone, staging.Linked, !opts.SkipChecking, meta.SourcePath);
    return answered(askQbitState(reqCtx, log, *api, name, added.hash, opts.SavePath, reads));
  }
  if (url.empty()) return Unexpected(ErrInvalidInput);
  log.Debugf("clients: adding tracker torrent URL to qbit client %s for %s", name, meta.SourcePath);
  if (auto r = api->AddTorrentFromUrlCtx(reqCtx, url, fields); !r) {
    cleanup();
    return Unexpected(Errorf("clients: %s qbit add torrent URL: %w", name, r.error()));
  }
  log.Infof("clients: added tracker torrent URL to qbit client=%s tracker=%s linked=%t qbit_hash_check=%t source=%s",
            name, trackerOrNone, staging.Linked, !opts.SkipChecking, meta.SourcePath);
  return answered(askQbitState(reqCtx, log, *api, name, added.hash, opts.SavePath, reads));
}

}  // namespace internal

Service::Service(config::Config cfg, std::shared_ptr<api::Logger> logger)
    : cfg_(std::move(cfg)), logger_(logger ? std::move(logger) : std::make_shared<api::NopLogger>()) {}

std::shared_ptr<Service> NewService(const config::Config& cfg, std::shared_ptr<api::Logger> logger) {
  return std::make_shared<Service>(cfg, std::move(logger));
}

Result<api::InjectResult> Service::Inject(const Context& ctx, api::PreparedMetadata meta, api::TorrentResult torrent) {
  api::Logger& log = *logger_;
  api::InjectResult result;
  auto fail = [&](Error e) -> Result<api::InjectResult> {
    log.Warnf("clients: injection blocked err=%s", redaction::RedactValue(e.Message()));
    return Unexpected(std::move(e));
  };
  if (ctx.Err()) return fail(Errorf("context canceled: %w", ctx.Err()));
  log.Debugf("clients: injecting torrent for %s", meta.SourcePath);
  std::string tracker(strings::TrimSpace(torrent.Tracker));
  bool hasFile = !strings::TrimSpace(torrent.Path).empty();
  bool hasURL = !strings::TrimSpace(torrent.URL).empty();
  if (!hasFile && !hasURL) {
    log.Debugf("clients: skipping injection for %s: no torrent file or URL", meta.SourcePath);
    return fail(ErrInvalidInput);
  }
  log.Tracef("clients: injection input source=%s tracker=%s has_file=%t has_url=%t configured_clients=%d",
             meta.SourcePath, tracker, hasFile, hasURL, int64_t(cfg_.TorrentClients.size()));
  if (cfg_.TorrentClients.empty()) {
    log.Debugf("clients: no torrent clients configured, skipping injection");
    return result;
  }
  api::ClientOverrides overrides = resolveInjectClientOverrides(cfg_, meta.ClientOverrides, tracker);
  bool explicitClient = overrides.Client && !strings::TrimSpace(*overrides.Client).empty();
  Selection selected = resolveInjectClients(overrides, cfg_).value_or(Selection{});
  if (hasURL && !hasFile && !explicitClient) selected = withURLCapableInjectFallback(selected, cfg_.TorrentClients);
  if (selected.empty()) {
    log.Debugf("clients: no matching torrent clients selected, skipping injection");
    return result;
  }
  log.Debugf("clients: selected %d torrent client(s) for injection", int64_t(selected.size()));
  int skippedWatch = 0;
  bool injected = false;
  // std::map: ascending byte order of the names.
  for (const auto& [name, base] : selected) {
    config::TorrentClientConfig client = applyClientOverrides(overrides, base);
    std::string kind = clientKind(client);
    log.Debugf("clients: processing client name=%s type=%s", name, kind);
    if (kind == "watch" && !hasFile) {
      log.Debugf("clients: skipping watch folder client %s for URL injection", name);
      ++skippedWatch;
      continue;
    }
    if (Status s = waitInjectDelay(ctx, cfg_, log, tracker, sleep_); !s) return fail(s.error());
    Result<api::ClientInjection> done = api::ClientInjection{};
    if (isQbitKind(kind)) {
      done = injectQbit(ctx, cfg_, log, name, client, meta, torrent, stateReads_);
    } else if (kind == "watch") {
      if (Status st = injectWatchFolder(ctx, log, name, client.WatchFolder, torrent.Path); !st) {
        done = Unexpected(st.error());
      } else {
        done->Client = name;
        done->State = std::string(api::kClientStateAdded);
        done->Message = "copied to the watch folder";
      }
    } else if (kind == "none" || kind == "disabled") {
      log.Debugf("clients: skipping disabled client %s", name);
      continue;
    } else {
      done = Unexpected(Errorf("clients: type %q not yet supported: %w", client.ClientType(), ErrNotImplemented));
    }
    // The refusing client is named, and the answers of those asked before it are kept.
    if (!done) return fail(errors::Make<api::ClientRefusal>(name, done.error(), result.Clients));
    log.Infof("clients: %s answered %s%s", name, done->State,
              done->ClientState.empty() ? "" : " (" + done->ClientState + ")");
    result.Clients.push_back(std::move(*done));
    injected = true;
  }
  if (explicitClient && hasURL && !hasFile && skippedWatch > 0 && !injected) {
    return fail(Errorf("clients: no selected torrent client supports URL injection: %w", ErrInvalidInput));
  }
  log.Debugf("clients: injection dispatch complete for %s", meta.SourcePath);
  return result;
}

}  // namespace pomex::clients
