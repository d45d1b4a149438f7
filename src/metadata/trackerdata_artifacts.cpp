/*
 * Stores the description and pictures from a tracker lookup in a folder for the release and
 * reports which picture addresses have a file. The description is written first; then a few
 * threads take pictures from a shared list and download them. Each download is checked for
 * address, status, type, size and height before anything is written, with the height read from the
 * header bytes alone. A failure is logged and costs only its own item. Non-empty files from an
 * earlier run are kept, so repeating the step doesn't fetch them again.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "metadata/trackerdata_step.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "web/url.h"

namespace pomex::metadata {
namespace {

namespace fs = std::filesystem;

std::mutex& artifactFactoryMu() {
  static std::mutex mu;
  return mu;
}
// Hands out a bare reference, so callers hold artifactFactoryMu for as long as they use it.
artifactImageClientFactory& artifactFactory() {
  static artifactImageClientFactory f;
  return f;
}

trackers::GuardedImageClient artifactImageClient() {
  {
    // The factory runs while the lock is held, so it must not call setArtifactImageClientFactory:
    // the mutex isn't recursive.
    std::lock_guard lock(artifactFactoryMu());
    if (artifactFactory()) return artifactFactory()();
  }
  return trackers::GuardedImageClient(kArtifactImageLimits);
}

// The picture height of PNG, GIF or JPEG bytes.
Result<int64_t> artifactImageHeight(std::string_view b) {
  // Plain char may be signed, and a byte such as 0xFF would turn negative and spoil the shifts and
  // comparisons.
  auto u8 = [&b](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[i])); };
  // The height is the big-endian number in bytes 20 to 23, after the width: 00 00 04 38 gives
  // 1080.
  if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR")
    return static_cast<int64_t>((u8(20) << 24) | (u8(21) << 16) | (u8(22) << 8) | u8(23));
  // GIF stores its numbers low byte first, so bytes 38 04 at offset 8 give 1080.
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
    return static_cast<int64_t>(u8(8) | (u8(9) << 8));
  if (b.size() >= 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
    // Walks from segment to segment after the two-byte start marker until a frame header gives the
    // height.
    size_t i = 2;
    while (i + 4 <= b.size()) {
      if (u8(i) != 0xFF) return Unexpected(errors::New("jpeg: bad marker"));
      uint32_t marker = u8(i + 1);
      // A marker may be preceded by extra 0xFF fill bytes, so only one byte is skipped.
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      // These markers stand alone without a length field; reading one would jump to a wrong place.
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        i += 2;
        continue;
      }
      size_t len = (u8(i + 2) << 8) | u8(i + 3);
      // C4, C8 and CC lie inside the range but aren't frame headers, so they are skipped like
      // other segments.
      bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        if (i + 7 > b.size()) break;
        return static_cast<int64_t>((u8(i + 5) << 8) | u8(i + 6));
      }
      if (len < 2) return Unexpected(errors::New("jpeg: bad segment"));
      // The length counts its own two bytes but not the marker: at offset 2 with length 16, the
      // next marker is at 20.
      i += 2 + len;
    }
    return Unexpected(errors::New("jpeg: no frame header"));
  }
  return Unexpected(errors::New("image: unknown format"));
}

}  // namespace

// An empty factory brings back the default client; clients already created aren't affected.
void setArtifactImageClientFactory(artifactImageClientFactory factory) {
  std::lock_guard lock(artifactFactoryMu());
  artifactFactory() = std::move(factory);
}

// Turns each character outside ASCII letters, digits, '-', '_' and '.' into one '_', so "Ünï.png"
// becomes "_n_.png". Blank text gives "artifact".
std::string sanitizeFilename(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return "artifact";
  std::string out;
  for (size_t i = 0; i < t.size();) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    // The lead byte tells how long the UTF-8 character is, so a multi-byte one yields a single
    // '_'. A stray byte counts as one.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (std::isalnum(c) && c < 0x80) out += static_cast<char>(c);
    else if (c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
    else out += '_';
    // The limit keeps a character cut off at the end from moving past the text.
    i += std::min(len, t.size() - i);
  }
  return out;
}

// Puts the one-based position before the extension, so equal names in one lookup stay apart:
// "/a/pic.png" at index 0 gives "pic_01.png", and a name without a dot gives "pic_01".
std::string buildImageFilename(std::string_view url, int64_t index) {
  std::string base = "image";
  if (auto u = web::ParseURL(url); u) {
    // Unescaping comes before the split, so an encoded slash separates too: "a%2Fb.png" gives
    // "b.png". A bad escape leaves the path as it was.
    std::string path = web::PathUnescape(u->path).value_or(u->path);
    std::string_view p = path;
    if (p.empty()) {
      base = ".";
    } else {
      std::string_view trimmed = strings::TrimRight(p, "/");
      if (trimmed.empty()) base = "/";
      else base = std::string(trimmed.substr(trimmed.rfind('/') == std::string_view::npos ? 0 : trimmed.rfind('/') + 1));
    }
  }
  if (base.empty() || base == "." || base == "/") base = "image";
  std::string name = sanitizeFilename(base);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return Sprintf("%s_%02d", name, index + 1);
  return Sprintf("%s_%02d.%s", name.substr(0, dot), index + 1, name.substr(dot + 1));
}

// An unknown resolution gives 0, which turns the height check off. The match is case-sensitive, so
// "1080P" is unknown.
int64_t parseResolutionHeight(std::string_view resolution) {
  static const std::map<std::string, int64_t, std::less<>> heights{
      {"8640p", 8640}, {"4320p", 4320}, {"2160p", 2160}, {"1440p", 1440}, {"1080p", 1080}, {"1080i", 1080},
      {"720p", 720},   {"576p", 576},   {"576i", 576},   {"480p", 480},   {"480i", 480}};
  auto it = heights.find(strings::TrimSpace(resolution));
  return it == heights.end() ? 0 : it->second;
}

Status validateImageResolution(int64_t height, int64_t expected, bool dvd) {
  if (expected <= 0) return OkStatus();
  // Both limits are cut to whole numbers: 576 allows 403 to 576, and for a DVD 403 to 748.
  auto low = static_cast<int64_t>(0.7 * static_cast<double>(expected));
  auto high = dvd ? static_cast<int64_t>(1.3 * static_cast<double>(expected)) : expected;
  if (height < low || height > high)
    return Unexpected(errors::New(Sprintf("resolution %dp outside allowed range (%d-%d)", height, low, high)));
  return OkStatus();
}

// The file is written last and atomically, because the caller takes a non-empty file at this path
// as finished.
Status downloadImage(const Context& ctx, const trackers::GuardedImageClient& client, std::string_view url,
                     const std::string& path, int64_t expectedHeight, bool dvd) {
  if (auto st = client.ValidateURL(ctx, url); !st) return Unexpected(Errorf("metadata: validate image URL: %w", st.error()));
  auto resp = client.Get(ctx, url);
  if (!resp) return Unexpected(Errorf("metadata: execute image download request: %w", resp.error()));
  if (resp->status != 200) return Unexpected(errors::New(Sprintf("status %d", resp->status)));
  std::string type = strings::ToLower(resp->Header("Content-Type"));
  if (!type.empty() && type.find("image") == std::string::npos)
    return Unexpected(errors::New(Sprintf("invalid content-type %q", type)));
  // Stays -1 when the length is absent or unreadable; then only the size of the received body
  // counts.
  int64_t declared = -1;
  if (std::string cl(strings::TrimSpace(resp->Header("Content-Length"))); !cl.empty()) {
    try {
      declared = std::stoll(cl);
    } catch (...) {
      declared = -1;
    }
  }
  if (declared > kArtifactImageMaxBytes || static_cast<int64_t>(resp->body.size()) > kArtifactImageMaxBytes)
    return Unexpected(errors::New(Sprintf("image exceeds max size (%d bytes)", kArtifactImageMaxBytes)));
  if (resp->body.empty()) return Unexpected(errors::New("empty image"));
  if (declared > 0 && static_cast<int64_t>(resp->body.size()) < declared)
    return Unexpected(errors::New(Sprintf("incomplete image (%d of %d bytes)", resp->body.size(), declared)));
  // The height is read even when none is expected, so bytes that aren't PNG, GIF or JPEG are
  // refused either way.
  auto height = artifactImageHeight(resp->body);
  if (!height) return Unexpected(Errorf("invalid image data: %w", height.error()));
  if (expectedHeight > 0) POMEX_RETURN_IF_ERROR(validateImageResolution(*height, expectedHeight, dvd));
  if (auto st = files::WriteFileAtomic(path, resp->body, 0600); !st)
    return Unexpected(Errorf("metadata: write screenshot artifact: %w", st.error()));
  return OkStatus();
}

// The result lines up with answer.Validated, with an empty string where a picture wasn't stored.
// It is wholly empty when none was, even if the description was saved.
std::vector<std::string> persistTrackerArtifacts(const Context& ctx, api::Logger& logger, const config::Config& cfg,
                                                 std::string_view tracker, bool keepImages,
                                                 const api::PreparedMetadata& meta,
                                                 const trackers::trackerdata::LookupResult& answer) {
  bool hasDesc = !strings::TrimSpace(answer.Description).empty();
  if (!hasDesc && (answer.Validated.empty() || !keepImages)) {
    logger.Debugf("metadata: unit3d artifacts skipped (no description/images)");
    return {};
  }
  auto tmp = paths::Subdir(cfg.MainSettings.DBPath, "tmp");
  if (!tmp) {
    logger.Warnf("metadata: unit3d tmp dir: %v", tmp.error());
    return {};
  }
  auto work = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!work) {
    logger.Warnf("metadata: unit3d tmp dir: %v", work.error());
    return {};
  }
  std::string folderName = sanitizeFilename(strings::ToLower(tracker));
  fs::path dir = fs::path(work->Path) / folderName;
  if (auto st = files::MkdirAll(dir, files::kPrivateDirMode); !st) {
    logger.Warnf("metadata: unit3d artifact dir: %v", st.error());
    return {};
  }
  logger.Debugf("metadata: unit3d artifacts dir=%s desc=%t images=%d keepImages=%t", dir.string(), hasDesc,
                answer.Validated.size(), keepImages);
  if (hasDesc) {
    fs::path descPath = dir / (folderName + "_description.txt");
    std::error_code ec;
    if (fs::is_regular_file(descPath, ec) && fs::file_size(descPath, ec) > 0) {
      logger.Debugf("metadata: unit3d description exists path=%s", descPath.string());
    } else if (auto st = files::WriteFileAtomic(descPath, answer.Description, 0600); !st) {
      logger.Warnf("metadata: unit3d description save: %v", st.error());
    } else {
      logger.Debugf("metadata: unit3d description saved path=%s", descPath.string());
    }
  }
  if (!keepImages || answer.Validated.empty()) {
    logger.Debugf("metadata: unit3d images skipped keepImages=%t validated=%d", keepImages, answer.Validated.size());
    return {};
  }
  trackers::GuardedImageClient client = artifactImageClient();
  int64_t expected = parseResolutionHeight(meta.Release.Resolution);
  bool dvd = strings::EqualFold(meta.DiscType, "DVD");
  // The index is the place in answer.Validated, not in the task list: if entry 1 has no address,
  // entry 2 still gets "_03" in its file name and its own slot.
  struct imageTask {
    size_t index;
    std::string url;
  };
  std::vector<imageTask> tasks;
  for (size_t i = 0; i < answer.Validated.size(); ++i) {
    std::string url(strings::TrimSpace(answer.Validated[i].RawURL));
    if (url.empty()) url = std::string(strings::TrimSpace(answer.Validated[i].ImgURL));
    if (!url.empty()) tasks.push_back({i, std::move(url)});
  }
  if (tasks.empty()) return {};
  // Sized before the threads start; each task writes only its own slot, so the writes need no
  // lock.
  std::vector<std::string> stored(answer.Validated.size());
  std::mutex nextMu;
  size_t next = 0;
  auto worker = [&] {
    for (;;) {
      size_t at;
      {
        // The lock covers only taking the next task, so downloads run side by side. A cancelled
        // context stops new tasks, and those not taken keep empty slots.
        std::lock_guard lock(nextMu);
        if (next >= tasks.size() || ctx.Done()) return;
        at = next++;
      }
      const imageTask& t = tasks[at];
      fs::path path = dir / buildImageFilename(t.url, static_cast<int64_t>(t.index));
      std::error_code ec;
      // A file already there counts as stored without another height check.
      if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0) {
        logger.Debugf("metadata: unit3d image exists path=%s", path.string());
      } else if (auto st = downloadImage(ctx, client, t.url, path.string(), expected, dvd); !st) {
        logger.Warnf("metadata: unit3d image save: %v", st.error());
        continue;
      } else {
        logger.Debugf("metadata: unit3d image saved path=%s", path.string());
      }
      stored[t.index] = t.url;
    }
  };
  size_t n = std::min<size_t>(tasks.size(), kArtifactImageWorkers);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < n; ++i) threads.emplace_back(worker);
  // The workers use these local variables by reference, so all must end before the results are
  // read or the function returns.
  for (std::thread& th : threads) th.join();
  if (std::all_of(stored.begin(), stored.end(), [](const std::string& s) { return s.empty(); })) return {};
  return stored;
}

}  // namespace pomex::metadata
