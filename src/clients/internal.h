// What the files of the client service share, and what their tests reach. Not for other areas.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <set>
#include <cstring>
#include <algorithm>
#include <functional>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/request.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "clients/service.h"
#include "config/config.h"
#include "httpclient/client.h"
#include "qbittorrent/client.h"

namespace pomex::clients::internal {

// ---- limits and modes
inline constexpr std::chrono::seconds kInjectTimeout{30};
// The site's torrent is fetched on a clock of its own: a slow site leaves the client's login and
// add their whole time.
inline constexpr std::chrono::seconds kSiteTorrentFetchTimeout{15};
inline constexpr int64_t kInjectAttempts = 1;
inline constexpr int64_t kLoginBodyLimit = 4096;
// A search of the clients answers a preview, which goes on without it: a client that takes no
// answer (stopped, or hung) is given up on after this on either road, not after a transfer's minute.
inline constexpr std::chrono::seconds kSearchTimeout{15};
inline constexpr int64_t kSearchListLimit = 100;
inline constexpr std::chrono::seconds kRecheckTimeout{90};
inline constexpr std::chrono::seconds kRecheckPollInterval{2};
inline constexpr int64_t kMinPieceLength = 32768;
inline constexpr int64_t kMaxTorrentDataBytes = 256000;
inline constexpr int64_t kPieceCountLimit1 = 5000;
inline constexpr int64_t kPieceLengthFloor1 = 4294304;
inline constexpr int64_t kPieceCountLimit2 = 8000;
inline constexpr int64_t kPieceLengthFloor2 = 8488608;
inline constexpr int64_t kPieceCountLimit3 = 12000;
inline constexpr int64_t k16MiB = 16777216;
inline constexpr size_t kCompareBufferBytes = 32768;
inline constexpr int64_t kReflinkChunkBytes = int64_t{1} << 30;
inline constexpr size_t kReflinkCopyBufferBytes = size_t{1} << 20;
inline constexpr mode_t kStagingDirMode = 0700;
inline constexpr mode_t kTorrentFileMode = 0600;
inline constexpr mode_t kWatchFileMode = 0666;

inline constexpr std::string_view kModeHardlink = "hardlink";
inline constexpr std::string_view kModeReflink = "reflink";
inline constexpr std::string_view kModeSymlink = "symlink";

extern const Error errReflinkSameVolume;
extern const Error errReflinkNotSupported;

// ---- client kinds and selection
bool isQbitKind(std::string_view kindLower);
std::string clientKind(const config::TorrentClientConfig& c);  // trimmed, lower-cased

using ClientTable = std::map<std::string, config::TorrentClientConfig>;
using Selection = std::map<std::string, config::TorrentClientConfig>;

struct LookupResult {
  std::string name;
  config::TorrentClientConfig cfg;
  bool found = false;
};
LookupResult lookupTorrentClientConfig(const ClientTable& clients, std::string_view selector);
std::optional<Selection> selectTorrentClients(const ClientTable& clients, const std::vector<std::string>& selectors);
bool isDisableSelector(std::string_view s);
bool hasNonBlankSelector(const std::vector<std::string>& s);
bool hasDisableOnlySelector(const std::vector<std::string>& s);
const config::TrackerConfig* trackerConfig(const config::Config& cfg, std::string_view tracker, std::string* key = nullptr);
std::string trackerTorrentClient(const config::Config& cfg, std::string_view tracker);
api::ClientOverrides resolveInjectClientOverrides(const config::Config& cfg, api::ClientOverrides o,
                                                  std::string_view tracker);
std::optional<Selection> resolveInjectClients(const api::ClientOverrides& o, const config::Config& cfg);
Selection withURLCapableInjectFallback(const Selection& sel, const ClientTable& clients);
bool hasDisabledTorrentClient(const Selection& sel);
bool isURLCapableTorrentClient(const config::TorrentClientConfig& c);
config::TorrentClientConfig applyClientOverrides(const api::ClientOverrides& o, config::TorrentClientConfig c);

// ---- paths
struct pathMappingPair {
  std::string local;
  std::string remote;
};
std::vector<pathMappingPair> pathMappingPairs(const std::vector<std::string>& local, const std::vector<std::string>& remote);
std::optional<std::string> relativePathUnderRoot(std::string_view root, std::string_view path);
std::optional<std::string> mappedRemotePath(std::string_view path, const std::vector<std::string>& local,
                                            const std::vector<std::string>& remote);
Result<std::string> sourcePathForQbitSavePath(const api::PreparedMetadata& meta);
// The save path, or nullopt when not mapped.
Result<std::optional<std::string>> mappedQbitSavePathForSource(const std::vector<std::string>& local,
                                                               const std::vector<std::string>& remote,
                                                               const api::PreparedMetadata& meta);
std::string qbitSavePath(std::string_view path);
Result<std::string> absLocalPath(std::string_view label, std::string_view path);
Result<bool> pathExists(const std::string& path);

// ---- links
Status createLinkTree(const Context& ctx, const std::string& source, const std::string& dest, std::string_view mode);
Result<bool> regularFilesEqual(const std::string& a, const std::string& b);
Status reflinkFile(const std::string& source, const std::string& dest);
// The clone used by link creation (tests replace it).
using ReflinkFunc = Status (*)(const std::string&, const std::string&);
extern ReflinkFunc reflinkFileFunc;

struct torrentLinkFile {
  std::string sourcePath;
  std::string destRel;
  int64_t length = 0;
  std::string match;
};
struct torrentLinkPlan {
  std::string root;
  std::vector<torrentLinkFile> files;
  int64_t paddingFiles = 0;
  bool multiFile = false;
};
Result<torrentLinkPlan> buildTorrentLinkPlan(const Context& ctx, const std::string& torrentPath,
                                             const api::PreparedMetadata& meta);
Status createTorrentLinkPlan(const Context& ctx, const std::string& trackerDir, std::string_view mode,
                             const torrentLinkPlan& plan);
Result<std::string> safeTorrentLinkComponent(std::string_view c);

struct linkStagingCleanup {
  std::string TrackerDir;
  std::string Dest;
  bool RemoveTrackerDir = false;
  Status Run() const;
};
struct linkStagingResult {
  std::string SavePath;
  bool Linked = false;
  bool LayoutValidated = false;
  int64_t Files = 0;
  std::optional<linkStagingCleanup> Cleanup;
};
Result<linkStagingResult> prepareLinkStaging(const Context& ctx, const config::Config& cfg, api::Logger& log,
                                             const std::string& name, const config::TorrentClientConfig& client,
                                             const api::PreparedMetadata& meta, const api::TorrentResult& torrent);
Result<std::string> sanitizeTrackerLinkDirName(std::string_view name);
Result<std::vector<std::string>> linkedFolderCandidates(const std::string& source, const std::vector<std::string>& folders,
                                                        std::string_view mode);

// ---- injection
Status waitInjectDelay(const Context& ctx, const config::Config& cfg, api::Logger& log, std::string_view tracker,
                       const Service::Sleeper& sleep);
Status injectWatchFolder(const Context& ctx, api::Logger& log, const std::string& name, const std::string& folder,
                         const std::string& torrentPath);
// The client's answer after the add; with a client on this machine (loopback address) and no
// mapping or staging, the release's own folder is the save path and the files are checked.
Result<api::ClientInjection> injectQbit(const Context& ctx, const config::Config& cfg, api::Logger& log,
                                        const std::string& name, const config::TorrentClientConfig& client,
                                        const api::PreparedMetadata& meta, const api::TorrentResult& torrent,
                                        const Service::StateReads& reads);
// The API client of a qBittorrent client of the settings, its requests limited to reqTimeout
// and sent once; it logs in at its first request unless the client is behind the proxy.
Result<std::unique_ptr<qbittorrent::Client>> qbitFor(const std::string& name, const config::TorrentClientConfig& client,
                                                     std::chrono::seconds reqTimeout);
// Whether a qBittorrent address names this machine.
bool qbitIsLocal(std::string_view host);
// What qBittorrent says of a torrent it was handed, as one of the api::kClientState* answers. A
// torrent still downloading once added over a checked folder (or one whose files the client
// misses) is an error: the files are not where the client looks, at savePath (the client's own
// when it names one), and nothing seeds.
api::ClientInjection qbitAnswer(const std::string& name, const qbittorrent::Torrent& t,
                                std::string_view savePath = "");
// Whether a qBittorrent state is one of a torrent that lacks data.
bool qbitDownloadingState(std::string_view state);
// Lower-case hex SHA-1.
std::string sha1Hex(std::string_view bytes);

// ---- the site's torrent against the upload
// What of a torrent makes its content: pieces, and the files as the client lays them out.
struct torrentContent {
  int64_t pieceLength = 0;
  std::string pieces;
  std::vector<std::pair<std::string, int64_t>> files;  // path under the torrent's name, length
  std::string name;
  friend bool operator==(const torrentContent&, const torrentContent&) = default;
};
Result<torrentContent> readTorrentContent(std::string_view data);
// "" when the two hold the same content; else what differs ("its pieces differ").
std::string torrentContentDifference(const torrentContent& uploaded, const torrentContent& site);
// The torrent at a site's download address, on its own clock. A failure's words name the host and
// the status or what went wrong, never the address, whose path or query may hold the user's key.
Result<std::string> fetchSiteTorrent(const Context& ctx, const std::string& url);
// Why the client handed fetched (the site's torrent, or why it could not be fetched) may not hold
// the upload (meta's torrent), saying what the client now holds (the site's torrent by its name
// and siteHash); "" when it is the upload, or there is no upload to hold it against.
std::string siteTorrentWarning(api::Logger& log, const std::string& name, const api::PreparedMetadata& meta,
                               const Result<std::string>& fetched, std::string_view siteHash);
bool qbitAutomaticManagementEnabled(const std::vector<std::string>& paths, const api::PreparedMetadata& meta);
// Wraps a transport: a 200 login answer must be exactly "Ok." (and small).
qbittorrent::Transport qbitLoginValidatingTransport(qbittorrent::Transport base);

// ---- names
std::vector<std::string> buildSearchTerms(const api::PreparedMetadata& meta);
std::string normalizeSearchBase(std::string_view s);
std::string sanitizeSearchTerm(std::string_view s);
std::string extensionlessSearchBase(std::string_view s);
bool looksLikeFileExtension(std::string_view s);
bool torrentMatchesMeta(const qbittorrent::Torrent& t, const api::PreparedMetadata& meta);
bool torrentNameMatches(std::string_view name, const api::PreparedMetadata& meta);
bool torrentNameEquals(std::string_view a, std::string_view b);
bool torrentNameEqualsExtensionless(std::string_view name, std::string_view other);
std::string canonicalTorrentName(std::string_view s);

// ---- tracker recognition
const std::map<std::string, std::vector<std::string>>& trackerURLPatterns();  // lower-cased fragments
std::vector<std::string> collectTrackerURLs(std::string_view current, const std::vector<qbittorrent::TorrentTracker>& entries);
std::pair<std::vector<api::TrackerMatch>, bool> extractTrackerMatches(std::string_view comment,
                                                                      const std::vector<std::string>& urls, bool working,
                                                                      const std::vector<std::string>& priority);
std::vector<std::string> trackerIDExtractionOrder(const std::vector<std::string>& priority);
std::vector<std::string> matchTrackerURLs(const std::vector<std::string>& urls);
std::vector<std::string> collectMatchedTrackers(const std::vector<api::TorrentMatch>& c);
// list with the trackers that ids names by a torrent id and that count as matched by it.
std::vector<std::string> ensureMatchedTrackersForKnownIDs(std::vector<std::string> list,
                                                          const std::map<std::string, std::string>& ids);
std::map<std::string, std::string> collectTrackerIDs(const std::vector<api::TorrentMatch>& c);
std::vector<std::string> applyPreferredTrackerPriority(const std::vector<std::string>& priority, std::string_view preferred);
std::vector<std::string> dedupeStrings(const std::vector<std::string>& in);

// ---- validation
struct torrentVerdict {
  bool valid = false;
  bool clientMatch = false;
  int64_t pieceLength = 0;
  std::string infoHash;
  std::string reason;
};
// trackerPref: a tracker's piece preference is in force, which lifts the floor for many pieces.
torrentVerdict validateTorrentData(std::string_view expectedHash, std::string_view data, bool trackerPref,
                                   bool preferMax16, const api::PreparedMetadata& meta);
std::string normalizeQbitHash(std::string_view h);
std::string commonPath(const std::vector<std::string>& paths);
Result<std::string> sanitizeTorrentData(std::string_view data);

// A tracker's piece-length preference in force for a search.
struct trackerPieces {
  std::string label;
  int64_t maxPieceLength = 0;
};
// The first tracker, by id, whose preference its settings entry asks for.
std::optional<trackerPieces> preferredTrackerPieces(const config::Config& cfg);

struct selection {
  std::string hash;
  std::string torrentPath;
  std::string verdict;
  std::vector<api::TorrentMatch> validated;
};
Result<selection> selectValidTorrent(const Context& ctx, const config::Config& cfg, api::Logger& log,
                                     const std::vector<api::TorrentMatch>& candidates, qbittorrent::Client* client,
                                     const httpclient::Client* http, bool useProxy, const api::PreparedMetadata& meta,
                                     const std::optional<trackerPieces>& trackerPref, bool preferMax16,
                                     const std::string& proxyURL);
Status forceRecheckTorrent(const Context& ctx, qbittorrent::Client* client, const std::string& hash, api::Logger& log,
                           std::chrono::milliseconds poll = kRecheckPollInterval,
                           std::chrono::milliseconds limit = kRecheckTimeout);

// ---- search
struct searchClients {
  std::vector<std::string> names;
  bool allQbit = false;
};
searchClients resolveSearchClients(const std::optional<std::string>& override, const config::Config& cfg);
void sortMatchingTorrents(std::vector<api::TorrentMatch>& c, const std::vector<std::string>& priority);
std::string buildProxySearchURL(std::string_view proxy, std::string_view term, Error* err);
std::string formatTrackerMatches(const std::vector<api::TrackerMatch>& m);

}  // namespace pomex::clients::internal
