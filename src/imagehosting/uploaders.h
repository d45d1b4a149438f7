// The sixteen image-host uploaders behind one interface, and the registry that builds them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "httpclient/client.h"

namespace pomex::imagehosting {

// The links of one uploaded image as its host returns them.
struct uploadResult {
  std::string ImgURL;  // what to embed (thumbnail or medium where the host makes one)
  std::string RawURL;  // the full-size image
  std::string WebURL;  // what a click opens
  friend bool operator==(const uploadResult&, const uploadResult&) = default;
};

class uploader {
 public:
  virtual ~uploader() = default;
  virtual Result<uploadResult> Upload(const Context& ctx, const std::string& path) const = 0;
};

// One result per path, in path order, or an error and none.
class batchUploader {
 public:
  virtual ~batchUploader() = default;
  virtual Result<std::vector<uploadResult>> UploadBatch(const Context& ctx,
                                                        const std::vector<std::string>& paths) const = 0;
};

class namedBatchUploader {
 public:
  virtual ~namedBatchUploader() = default;
  virtual Result<std::vector<uploadResult>> UploadBatchWithName(const Context& ctx,
                                                                const std::vector<std::string>& paths,
                                                                const std::string& name) const = 0;
};

// The gallery name when a release gives none.
inline constexpr std::string_view kDefaultGalleryName = "pomex";
inline constexpr size_t kHDBBatchSize = 9;
inline constexpr size_t kLostimgBatchSize = 50;

// The base address of every host whose address is fixed (the endpoint table's names): tests
// point them at loopback fakes. Zipline's address, and ShareX's when set, come from the settings.
struct hostAddresses {
  std::string imgbb, imgbox, hdb, pixhost, lensdump, lostimg, ptscreens, onlyimage, dalexni, passtheimage, reelflix,
      seedpool, sharexDefault, thr, utppm;
};
hostAddresses defaultHostAddresses();

using uploaderRegistry = std::map<std::string, std::shared_ptr<const uploader>>;

// All sixteen, whatever the settings hold; blank credentials fail at upload time.
uploaderRegistry newUploaderRegistry(const httpclient::Client* client, const config::Config& cfg);
uploaderRegistry newUploaderRegistryWithAddresses(const httpclient::Client* client, const config::Config& cfg,
                                                  const hostAddresses& addresses);

// The gallery name HDB gets for a batch: the first path's file name without its extension.
std::string buildHDBGalleryName(const std::vector<std::string>& paths);
// HDB's reply: one result per [url=page][img]thumb[/img][/url] block.
Result<std::vector<uploadResult>> parseHDBUploadResults(std::string_view body);

// The imgbox uploader and its steps (the front page's token and cookie, the upload token).
std::shared_ptr<const uploader> newImgboxUploader(std::shared_ptr<const httpclient::Client> client, std::string base);
struct imgboxUploadToken {
  std::string tokenID, tokenSecret, galleryID, gallerySecret;
};
Result<std::string> imgboxExtractCsrfToken(std::string_view page);
std::string imgboxPickCookie(const httpclient::Headers& headers);
std::map<std::string, std::string> imgboxHeaders(const std::string& base, const std::string& cookie,
                                                 const std::map<std::string, std::string>& extra);

}  // namespace pomex::imagehosting
