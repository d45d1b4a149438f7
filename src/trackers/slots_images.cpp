/*
 * Fetches the images of rendered slots into a folder of the release and records each local path in
 * its slot. materializeDescriptionSlotImages prepares the folder, then per slot takes the path it
 * has, a file already there, or a download through GuardedImageClient. A download is judged by its
 * head, its real size and its first bytes before it is written under a temporary name and renamed.
 * A folder failure ends the run with no images, while a failed download costs only its own slot.
 */
#include "trackers/slots_images.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "web/url.h"

namespace pomex::trackers {

namespace {

constexpr std::string_view kDescriptionImagesFolder = "description-images";
constexpr std::filesystem::perms kDescriptionImagesFolderMode = std::filesystem::perms::owner_all;
constexpr mode_t kDescriptionImageFileMode = 0600;

// The message goes in as an argument, so a percent sign in it is not read as a format directive.
Error plainError(std::string message) { return Errorf("%s", message); }

// Together with the process id this keeps temporary names apart between threads and processes
// writing the same target.
std::atomic<uint64_t> tempCounter{0};

// Written beside the target and renamed, so that a file is never seen half written.
Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  std::string tmp = path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(tempCounter++);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return Unexpected(Errorf("open %s: %s", tmp, std::strerror(errno)));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the disk only on close, so the stream is tested after it; a full
    // disk could otherwise go unnoticed.
    out.close();
    if (!out) {
      std::filesystem::remove(tmp);
      return Unexpected(Errorf("write %s", tmp));
    }
  }
  // The mode is set before the rename, so the file never appears under its final name with wider
  // permissions.
  if (::chmod(tmp.c_str(), kDescriptionImageFileMode) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, because removing the temporary file may overwrite errno.
    int err = errno;
    std::filesystem::remove(tmp);
    return Unexpected(Errorf("rename %s: %s", path, std::strerror(err)));
  }
  return {};
}

std::string lastPathElement(std::string_view imageURL) {
  auto u = web::ParseURL(strings::TrimSpace(imageURL));
  if (!u) return "";
  std::string_view path = strings::TrimRight(u->path, "/");
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Decoding follows the split, so a slash it brings out stays in the name, where
  // sanitizeTrackerArtifactName turns it into "_". If decoding fails, the raw element is used.
  if (auto unescaped = web::PathUnescape(last)) return *unescaped;
  return std::string(last);
}

}  // namespace

const std::vector<web::IPPrefix>& descriptionSlotBlockedPrefixes() { return impl::commonhttp::GuardBlockedPrefixes(); }

Result<std::vector<web::IPAddress>> systemLookupIPAddr(const Context& ctx, std::string_view host) {
  return impl::commonhttp::SystemLookupIPAddr(ctx, host);
}

// The guard is held by shared pointer, so copies of the client use the same one until AllowForTest
// gives a copy its own.
GuardedImageClient::GuardedImageClient(guardedImageLimits limits, lookupIPAddrFunc lookup, httpclient::Client base)
    : limits_(limits),
      client_(std::move(base)),
      guard_(std::make_shared<impl::commonhttp::PublicAddressGuard>(
          impl::commonhttp::GuardOptions{std::move(lookup), limits.maxRequests, "image"})) {}

GuardedImageClient& GuardedImageClient::AllowForTest(web::IPPrefix prefix) {
  // A fresh guard: requests already under way, and copies of this client, keep theirs.
  auto wider = std::make_shared<impl::commonhttp::PublicAddressGuard>(*guard_);
  wider->AllowForTest(prefix);
  guard_ = std::move(wider);
  return *this;
}

Result<httpclient::Response> GuardedImageClient::Get(const Context& ctx, std::string_view url,
                                                     httpclient::ResponseHeadCheck onHead) const {
  httpclient::Request req = httpclient::Request::Get(std::string(strings::TrimSpace(url)));
  req.connect_timeout = limits_.connectTimeout;
  req.total_timeout = limits_.totalTimeout;
  // Leaves room for one byte beyond the limit, so that a body of exactly maxBytes can be told from
  // a longer one, which the download's size check refuses.
  req.max_body_bytes = limits_.maxBytes + 1;
  req.on_response_head = std::move(onHead);
  return impl::commonhttp::GuardedDo(ctx, client_, std::move(req), guard_);
}

// Each forbidden character becomes one "_", so "a:b?.png" turns into "a_b_.png"; spaces at the
// ends go last.
std::string sanitizeTrackerArtifactName(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  return std::string(strings::TrimSpace(out));
}

// Slot order counts from 0 and the name from 1: order 0 with "a.png" gives "slot_001_a.png", and
// with "shot" gives "slot_001_shot.png". The number keeps slots apart whose URLs end in the same
// name.
std::string buildDescriptionSlotImageName(std::string_view imageURL, int64_t slotOrder) {
  std::string name = sanitizeTrackerArtifactName(lastPathElement(imageURL));
  // "." and ".." contain a dot and would pass below as names with an extension; replaced, they
  // give "slot_001_image.png".
  if (name.empty() || name == "." || name == "..") name = "image";
  std::string number = Sprintf("%03d", slotOrder + 1);
  if (strings::Contains(name, ".")) return "slot_" + number + "_" + name;
  return "slot_" + number + "_" + name + ".png";
}

bool isDescriptionSlotImageContentType(std::string_view contentType) {
  return strings::HasPrefix(strings::ToLower(strings::TrimSpace(contentType)), "image/");
}

std::string sniffImageContentType(std::string_view b) {
  auto starts = [&](std::string_view sig) { return b.size() >= sig.size() && b.substr(0, sig.size()) == sig; };
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of a signature. Without it the icon signatures, which
  // begin with a zero byte, would become empty views and match any input.
  if (starts("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts("\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts("GIF87a"sv) || starts("GIF89a"sv)) return "image/gif";
  // Bytes 4 to 7 hold the RIFF size and are skipped; the six letters end at byte 14, hence the
  // length test before substr.
  if (b.size() >= 14 && starts("RIFF"sv) && b.substr(8, 6) == "WEBPVP"sv) return "image/webp";
  if (starts("BM"sv)) return "image/bmp";
  if (starts("\x00\x00\x01\x00"sv)) return "image/x-icon";
  if (starts("\x00\x00\x02\x00"sv)) return "image/x-icon";
  return "application/octet-stream";
}

// A missing content type passes, since the payload is sniffed later. A declared length counts only
// if it parses as a whole number without overflow, and one equal to max is accepted.
Status judgeDescriptionSlotImageHead(int status, const httpclient::Headers& headers, int64_t max) {
  if (status != 200) return Unexpected(Errorf("status %d", status));
  std::string contentType = strings::ToLower(headers.Get("Content-Type"));
  if (!contentType.empty() && !isDescriptionSlotImageContentType(contentType)) {
    return Unexpected(Errorf("invalid content-type %q", contentType));
  }
  std::string declared(strings::TrimSpace(headers.Get("Content-Length")));
  if (!declared.empty()) {
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(declared.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0' && n > max) {
      return Unexpected(Errorf("image exceeds max size (%d bytes)", static_cast<int64_t>(n)));
    }
  }
  return {};
}

Status downloadDescriptionSlotImage(const Context& ctx, const GuardedImageClient& client, std::string_view imageURL,
                                    const std::string& filePath) {
  const int64_t max = client.limits().maxBytes;
  // Status, type and declared length are judged before a byte of an untrusted body is read.
  auto resp = client.Get(ctx, imageURL, [max](const httpclient::ResponseHead& head) {
    return judgeDescriptionSlotImageHead(head.status, head.headers, max);
  });
  if (!resp) {
    const auto* t = errors::As<httpclient::TransportError>(resp.error());
    // A rejection is passed on as its bare cause; other transport errors are wrapped as a failed
    // request.
    if (t != nullptr && t->kind() == httpclient::TransportErrorKind::kRejected) return Unexpected(t->cause());
    return Unexpected(Errorf("execute request: %w", resp.error()));
  }
  // Judged again on the finished response, so the rules hold whether or not the callback ran.
  POMEX_RETURN_IF_ERROR(judgeDescriptionSlotImageHead(resp->status, resp->headers, max));
  // The declared length may be absent or wrong, so the bytes received are counted too.
  if (static_cast<int64_t>(resp->body.size()) > max) {
    return Unexpected(Errorf("image exceeds max size (%d bytes)", static_cast<int64_t>(resp->body.size())));
  }
  if (resp->body.empty()) return Unexpected(plainError("empty image"));
  std::string sniffed = strings::ToLower(sniffImageContentType(resp->body));
  if (!isDescriptionSlotImageContentType(sniffed)) {
    return Unexpected(Errorf("invalid image payload content-type %q", sniffed));
  }
  // Written after all checks, so a refused body leaves no file that a later run would take as
  // present.
  if (auto st = writeFileAtomically(filePath, resp->body); !st)
    return Unexpected(Errorf("write image: %w", st.error()));
  return {};
}

// Returns the images in slot order and whether a slot was given a path here. Slots that already
// had one add an image without setting the flag.
std::pair<std::vector<api::ScreenshotImage>, bool> materializeDescriptionSlotImages(
    const Context& ctx, std::string_view tracker, std::vector<api::ScreenshotSlot>& slots,
    const std::shared_ptr<api::Logger>& logger, const api::PreparedMetadata& meta, const config::Config& cfg,
    const descriptionSlotImageClientFactory& factory) {
  std::vector<api::ScreenshotImage> images;
  if (slots.empty() || strings::TrimSpace(meta.SourcePath).empty()) return {images, false};
  auto tmp = paths::Subdir(cfg.MainSettings.DBPath, "tmp");
  if (!tmp) {
    if (logger) logger->Debugf("trackers: description slot image tmp dir failed tracker=%s: %v", tracker, tmp.error());
    return {images, false};
  }
  auto release = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!release) {
    if (logger)
      logger->Debugf("trackers: description slot image release dir failed tracker=%s: %v", tracker, release.error());
    return {images, false};
  }
  std::filesystem::path dir = std::filesystem::path(release->Path) / kDescriptionImagesFolder;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Set on each run, because create_directories leaves the mode of an existing folder alone.
  if (!ec) std::filesystem::permissions(dir, kDescriptionImagesFolderMode, ec);
  if (ec) {
    if (logger)
      logger->Warnf("trackers: description slot image dir failed tracker=%s: %v", tracker, plainError(ec.message()));
    return {images, false};
  }
  GuardedImageClient client = factory ? factory() : GuardedImageClient(kDescriptionSlotImageLimits);
  bool changed = false;
  for (auto& slot : slots) {
    if (!slot.RenderInScreenshots) continue;
    std::string imagePath(strings::TrimSpace(slot.ImagePath));
    if (!imagePath.empty()) {
      api::ScreenshotImage image;
      image.Index = slot.SlotOrder;
      image.Path = imagePath;
      images.push_back(std::move(image));
      continue;
    }
    std::string url(strings::TrimSpace(slot.OriginalURL));
    if (url.empty()) continue;
    std::string file = (dir / buildDescriptionSlotImageName(url, slot.SlotOrder)).string();
    std::error_code fe;
    // On error file_size returns the largest value, which is above 0, so fe must be tested last.
    // An empty file counts as absent and is fetched again.
    bool present = std::filesystem::is_regular_file(file, fe) && std::filesystem::file_size(file, fe) > 0 && !fe;
    if (!present) {
      if (auto st = downloadDescriptionSlotImage(ctx, client, url, file); !st) {
        if (logger)
          logger->Warnf("trackers: description slot image download failed tracker=%s url=%s: %v", tracker, url,
                        st.error());
        // The slot keeps its blank path and adds no image, so a later run tries it again.
        continue;
      }
    }
    slot.ImagePath = file;
    if (strings::TrimSpace(slot.OriginalKey).empty()) slot.OriginalKey = file;
    api::ScreenshotImage image;
    // Carries the slot's order and not the position in images, so skipped slots leave gaps in the
    // numbers.
    image.Index = slot.SlotOrder;
    image.Path = file;
    images.push_back(std::move(image));
    // Also set when the file was already on disk, since the slot has still gained its path.
    changed = true;
  }
  return {images, changed};
}

}  // namespace pomex::trackers
