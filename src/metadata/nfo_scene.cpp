/*
 * Finds a scene release's NFO file and reads the service and the database ids out of NFO text.
 * fetchNFO asks for the release details to learn the file's name, prepares the folders, and then
 * returns a file already there or downloads and stores one. A failed details request does not stop
 * it, unless the context caused the failure; that error travels along to the result. The parsing
 * functions work apart from the fetch, on a text or on a file path.
 */
#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "metadata/source_lookup.h"
#include "metadata/srrdb.h"
#include "metadata/streaming.h"
#include "web/url.h"

namespace pomex::metadata {
namespace {

namespace fs = std::filesystem;

// Puts the earlier details error first and keeps both, so the final failure does not hide what
// went wrong before it.
Error joinNFOErrors(const Error& details, Error now) {
  if (!details) return now;
  return errors::Join({details, std::move(now)});
}

// Returns the first "Source" line whose value resolves to a known service; a line that does not
// resolve is passed over and the search goes on. The key must be the whole text before the first
// colon, in any case, so "SOURCE : x" counts and "Video Source: x" does not.
std::pair<std::string, std::string> parseNFOService(std::string_view text) {
  for (std::string_view line : strings::Split(text, "\n")) {
    auto kv = strings::Cut(line, ":");
    if (!kv.found || !strings::EqualFold(strings::TrimSpace(kv.before), "Source")) continue;
    auto [code, name] = resolveServiceValue(kv.after);
    if (!code.empty()) return {code, name};
  }
  return {"", ""};
}

}  // namespace

sceneNFOIDs parseNFOExternalIDsText(std::string_view text) {
  static const Regexp linkRe = Regexp::MustCompile(R"re(https?://[^\s<>"']+)re");
  sceneNFOIDs ids;
  std::tie(ids.Service, ids.ServiceLongName) = parseNFOService(text);
  for (const std::string& raw : linkRe.FindAllString(text, -1)) {
    // The pattern stops only at whitespace, angle brackets and quotes, so a link at the end of a
    // sentence or in parentheses brings its punctuation along, which would end up in the id part.
    std::string link(strings::TrimRight(raw, ".,;:)"));
    auto found = resolveSourceLookupURL(link);
    if (!found) continue;
    // The first non-zero value of each id wins, so ids may come from different links and a later
    // link cannot replace an earlier one.
    auto take = [](int64_t* into, int64_t v) {
      if (*into == 0 && v != 0) *into = v;
    };
    take(&ids.TMDBID, found->TMDBID);
    take(&ids.IMDBID, found->IMDBID);
    take(&ids.TVDBID, found->TVDBID);
    take(&ids.TVmazeID, found->TVmazeID);
    take(&ids.MALID, found->MALID);
  }
  return ids;
}

Result<sceneNFOIDs> parseNFOExternalIDs(const std::string& path) {
  auto text = files::ReadFile(path, static_cast<size_t>(kSceneNFOMaxBytes));
  if (!text) return Unexpected(Errorf("metadata: read NFO file: %w", text.error()));
  return parseNFOExternalIDsText(*text);
}

// A path and an error can come back together: the file is usable, but the details request failed.
// Callers must look at path, not take err as the sign that there is no file. No path and no error
// means that no NFO was found or its name was refused.
sceneNFOFetch srrdbDetector::fetchNFO(const Context& ctx, std::string_view name) {
  sceneNFOFetch out;
  std::string release(strings::TrimSpace(name));
  if (release.empty()) return out;
  logger_->Tracef("metadata: scene nfo lookup start release=%q", release);
  // The fallback name when the details fail or list no NFO: the release name in lower case.
  std::string nfoName = strings::ToLower(release);
  bool detailsNFO = false;
  Error detailsErr;
  auto details = fetchDetails(ctx, release);
  if (!details) {
    // A context error ends the lookup at once, since the download would use the same context.
    if (isSceneContextError(ctx, details.error())) {
      out.err = details.error();
      return out;
    }
    logger_->Debugf("metadata: scene nfo details failed release=%q: %v", release, details.error());
    detailsErr = details.error();
  } else {
    logger_->Tracef("metadata: scene nfo details loaded release=%q files=%d", release, details->Files.size());
    for (const std::string& f : details->Files) {
      std::string fileName(strings::TrimSpace(f));
      // The length test comes first because size() - 4 would wrap around on a shorter name.
      if (fileName.size() < 4 || !strings::EqualFold(fileName.substr(fileName.size() - 4), ".nfo")) continue;
      std::string stem(strings::TrimSpace(fileName.substr(0, fileName.size() - 4)));
      // The comma puts both assignments under the if. A file called just ".nfo" leaves the
      // fallback name in place, and the loop still ends with it.
      if (!stem.empty()) nfoName = strings::ToLower(stem), detailsNFO = true;
      logger_->Tracef("metadata: scene nfo details selected release=%q file=%q", release, fileName);
      break;
    }
  }
  auto fail = [&](Error e) {
    out.err = joinNFOErrors(detailsErr, std::move(e));
    return out;
  };
  if (cacheDir_.empty()) {
    logger_->Debugf("metadata: scene nfo cache unavailable release=%q reason=missing_cache_dir", release);
    return fail(errors::New("scene: nfo cache: missing cache dir"));
  }
  if (auto st = files::MkdirAll(cacheDir_, files::kPrivateDirMode); !st) {
    logger_->Debugf("metadata: scene nfo cache unavailable release=%q: %v", release, st.error());
    return fail(Errorf("scene: nfo cache: %w", st.error()));
  }
  if (nfoDir_.empty()) {
    logger_->Debugf("metadata: scene nfo dir unavailable release=%q reason=missing_nfo_dir", release);
    return fail(errors::New("scene: nfo cache: missing nfo dir"));
  }
  if (auto st = files::MkdirAll(nfoDir_, files::kPrivateDirMode); !st) {
    logger_->Debugf("metadata: scene nfo dir unavailable release=%q: %v", release, st.error());
    return fail(Errorf("scene: nfo dir: %w", st.error()));
  }
  // Both names come from srrDB: neither may reach outside the NFO folder.
  if (nfoName.find('/') != std::string::npos || nfoName.find('\\') != std::string::npos || nfoName == "." ||
      nfoName == ".." || release.find('/') != std::string::npos || release.find('\\') != std::string::npos) {
    // A refused name is not an error of its own: path stays empty and err holds at most the
    // details failure.
    out.err = detailsErr;
    return out;
  }
  std::string fileName = nfoName + ".nfo";
  std::string path = (fs::path(nfoDir_) / fileName).string();
  std::error_code ec;
  // symlink_status does not follow links, so even a link with no target counts as present. If the
  // status cannot be read, the code goes on to download.
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec) {
    logger_->Debugf("metadata: scene nfo cache hit release=%q path=%s details_error=%t", release, path,
                    static_cast<bool>(detailsErr));
    out.path = path;
    out.err = detailsErr;
    return out;
  }
  logger_->Tracef("metadata: scene nfo downloading release=%q file=%q details_nfo=%t details_error=%t", release,
                  fileName, detailsNFO, static_cast<bool>(detailsErr));
  // The release keeps its given case while the file name is in lower case. Each part is escaped by
  // itself so that the slash between them stays a separator.
  std::string url = downloadURL_ + "/download/file/" + web::PathEscape(release) + "/" + web::PathEscape(fileName);
  auto body = get(ctx, url, "nfo", kSceneNFOMaxBytes);
  if (!body) {
    logger_->Debugf("metadata: scene nfo request failed release=%q: %v", release, body.error());
    return fail(body.error());
  }
  // An empty result without an error means the server answered 404, which is reported as no file
  // and not as a failure.
  if (!*body) {
    logger_->Debugf("metadata: scene nfo unavailable release=%q status=404 details_error=%t", release,
                    static_cast<bool>(detailsErr));
    out.err = detailsErr;
    return out;
  }
  // The presence check above accepts a file without reading it, so a partly written one would be
  // returned on each later lookup; hence the atomic write.
  if (auto st = files::WriteFileAtomic(path, **body, 0600); !st) {
    logger_->Debugf("metadata: scene nfo write failed release=%q path=%s: %v", release, path, st.error());
    return fail(Errorf("scene: write nfo: %w", st.error()));
  }
  logger_->Debugf("metadata: scene nfo downloaded release=%q path=%s bytes=%d details_error=%t", release, path,
                  (*body)->size(), static_cast<bool>(detailsErr));
  out.path = path;
  out.downloaded = true;
  out.err = detailsErr;
  return out;
}

}  // namespace pomex::metadata
