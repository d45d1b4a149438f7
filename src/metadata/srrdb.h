// The srrDB scene detector: its requests, the details cache, the NFO files and the detection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "metadata/service.h"

namespace pomex::metadata {

// The API base address comes from the endpoint table ("srrdb"); the file downloads live on
// the site itself.
// The endpoint-table name of the download site used when none is given.
inline constexpr std::string_view kDefaultSRRDBDownloadEndpoint = "srrdb_download";
inline constexpr std::string_view kSRRDBUserAgent = "pomex/scene-detector (+https://pomex.invalid/scene)";
inline constexpr std::chrono::seconds kSRRDBRequestTimeout{30};
inline constexpr int kSRRDBIMDbMaxPages = 25;
inline constexpr int kSRRDBIMDbPageSize = 40;
inline constexpr int64_t kSRRDBMaxAnswerBytes = int64_t{8} << 20;
inline constexpr int64_t kSceneNFOMaxBytes = int64_t{4} << 20;
inline constexpr std::string_view kSceneRenamedReason =
    "source does not match its original scene release name (renamed or modified); verify the file hash and source "
    "provenance";
inline constexpr std::string_view kSceneLookupWarning = "scene lookup failed; stored scene facts kept";

struct srrdbSearchResult {
  std::string Release, IMDBID, HasNFO, IsForeign;
  int64_t Size = 0;
};
struct srrdbArchivedFile {
  std::string Name, CRC;
  int64_t Size = 0;
};
struct srrdbDetails {
  std::vector<std::string> Files;  // the "files" names
  std::vector<srrdbArchivedFile> ArchivedFiles;
};

// The NFO side effects failed after a match; the match itself stands.
class sceneNFOError final : public ErrorNode {
 public:
  sceneNFOError(Error cause, SceneResult result) : cause_(std::move(cause)), result_(std::move(result)) {}
  std::string Message() const override;
  std::vector<Error> Unwrap() const override { return {cause_}; }
  // What the detection found before the side effects failed.
  const SceneResult& result() const { return result_; }

 private:
  Error cause_;
  SceneResult result_;
};
// srrDB could not be asked (a transport failure or an answer other than found / not found)
// and nothing matched, so the release may still be a scene release.
class sceneLookupError final : public ErrorNode {
 public:
  explicit sceneLookupError(Error cause) : cause_(std::move(cause)) {}
  std::string Message() const override;
  std::vector<Error> Unwrap() const override { return {cause_}; }

 private:
  Error cause_;
};

int64_t parseSRRDBIMDbID(std::string_view text);
std::string srrdbIMDBForeignFilterPath(const api::PreparedMetadata& meta);
bool isSceneContextError(const Context& ctx, const Error& err);

struct sceneLocalNames {
  std::vector<std::string> folders, files;
  std::string media;
};
sceneLocalNames sceneLocalCandidates(const api::PreparedMetadata& meta);
bool looksLikeSceneMediaFile(std::string_view name);
std::string stripSceneMediaExt(std::string_view name);
std::optional<std::string> archivedMediaName(std::string_view name);
std::string srrdbTVWordQuery(const api::PreparedMetadata& meta);
// The result named like the folder, else like a media file, else the best-scored one; with its
// "via" ("folder", "filename" or "score"). nullopt when none describes the release.
std::optional<std::pair<srrdbSearchResult, std::string>> selectSceneRelease(
    const std::vector<srrdbSearchResult>& results, const sceneLocalNames& names, const api::PreparedMetadata& meta);

struct sceneNFOIDs {
  int64_t TMDBID = 0, IMDBID = 0, TVDBID = 0, TVmazeID = 0, MALID = 0;
  std::string Service, ServiceLongName;
};
sceneNFOIDs parseNFOExternalIDsText(std::string_view text);
Result<sceneNFOIDs> parseNFOExternalIDs(const std::string& path);

struct sceneNFOFetch {
  std::string path;
  bool downloaded = false;
  Error err;
};

class srrdbDetector final : public SceneDetector {
 public:
  // Empty addresses take the public srrDB ones; no client gives one with a 30-second time-out.
  srrdbDetector(std::optional<httpclient::Client> client, std::string_view baseURL, std::string_view downloadURL,
                std::string_view cacheDir, std::string_view nfoDir);

  Result<SceneResult> Detect(const Context& ctx, const api::PreparedMetadata& meta) override;

  void setLogger(std::shared_ptr<api::Logger> logger) { logger_ = logger ? std::move(logger) : logger_; }

  // nullopt: srrDB does not list the release.
  Result<std::optional<srrdbSearchResult>> searchExactR(const Context& ctx, std::string_view name);
  Result<std::vector<srrdbSearchResult>> searchWord(const Context& ctx, std::string_view query);
  // On a failing page, collected holds the pages before it.
  Result<std::vector<srrdbSearchResult>> fetchIMDBReleases(const Context& ctx, int64_t imdb,
                                                           const api::PreparedMetadata& meta,
                                                           std::vector<srrdbSearchResult>* collected = nullptr);
  // The first non-zero IMDb number srrDB gives the release; 0 when none.
  Result<int64_t> fetchIMDB(const Context& ctx, std::string_view name);
  Result<srrdbDetails> fetchDetails(const Context& ctx, std::string_view name);
  sceneNFOFetch fetchNFO(const Context& ctx, std::string_view name);

 private:
  // The body of a 200 answer; nullopt for a 404; an error for anything else.
  Result<std::optional<std::string>> get(const Context& ctx, const std::string& url, std::string_view what,
                                         int64_t maxBytes = kSRRDBMaxAnswerBytes);
  struct strategyState;
  Result<SceneResult> finish(const Context& ctx, const srrdbSearchResult& picked, std::string_view via,
                             std::string_view mode, const sceneLocalNames& names);

  httpclient::Client client_;
  std::string baseURL_, downloadURL_, cacheDir_, nfoDir_;
  std::shared_ptr<api::Logger> logger_;
};

// The scene step: applies what the detector finds. Only a context error is returned.
Result<api::PreparedMetadata> applySceneDetectionWith(const Context& ctx, SceneDetector* detector,
                                                      api::Logger& logger, api::PreparedMetadata meta);

}  // namespace pomex::metadata
