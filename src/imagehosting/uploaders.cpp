/*
 * Builds the table from host name to uploader, where an uploader sends a screenshot to one image
 * host and turns the reply into three links: the picture to show, the full picture and the page to
 * open. Most hosts share singleUploader and differ in the send and read functions given to it,
 * while lostimg and HDB have classes of their own that split long lists into batches. Credentials
 * are copied in when the table is built, so changed settings need a new table. A host without its
 * credentials keeps its entry and reports the gap on upload.
 */
#include "imagehosting/uploaders.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "endpoints/endpoints.h"
#include "imagehosting/http_helpers.h"
#include "imagehosting/json_fields.h"
#include "imagehostpolicy/imagehostpolicy.h"

namespace pomex::imagehosting {
namespace {

using jsonfields::reader;

// These paths are joined to a base address by plain concatenation and bring their own leading
// slash, so a base that ended in a slash would yield a double one.
constexpr std::string_view kChevereto1Path = "/1/upload";
constexpr std::string_view kCheveretoAPIPath = "/api/1/upload";
constexpr std::string_view kPixhostPath = "/images";
constexpr std::string_view kSeedpoolPath = "/upload";
constexpr std::string_view kShareXDefaultPath = "/api/upload";
constexpr std::string_view kShareXTitle = "pomex screenshot";
constexpr std::string_view kPixhostContentType = "0";  // family safe
constexpr std::string_view kPixhostThumbSize = "350";


using sendFn = std::function<Result<httpAnswer>(const Context&, const httpclient::Client&, const std::string& path)>;
using readFn = std::function<Result<uploadResult>(reader& answer)>;

// A host that takes one image per request and answers JSON. Checks run in a fixed order:
// credentials, the request (reading the file), the status, decoding, the host's own verdict.
class singleUploader final : public uploader {
 public:
  // missingCredentials is the complete error text to return, not a flag, and accepted lists the
  // HTTP statuses whose body is worth parsing. The name serves the error messages and may differ
  // from the registry key, as it does for seedpool_cdn.
  singleUploader(std::string name, std::string missingCredentials, std::vector<int> accepted,
                 std::shared_ptr<const httpclient::Client> client, sendFn send, readFn read)
      : name_(std::move(name)),
        missing_(std::move(missingCredentials)),
        accepted_(std::move(accepted)),
        client_(std::move(client)),
        send_(std::move(send)),
        read_(std::move(read)) {}

  Result<uploadResult> Upload(const Context& ctx, const std::string& path) const override {
    // Returning here means that a host without credentials costs neither a file read nor a
    // request.
    if (!missing_.empty()) return Unexpected(errors::New(missing_));
    POMEX_ASSIGN_OR_RETURN(httpAnswer answer, send_(ctx, *client_, path));
    if (std::find(accepted_.begin(), accepted_.end(), answer.status) == accepted_.end()) {
      return Unexpected(Errorf("%s upload failed with status %d", name_, answer.status));
    }
    auto doc = jsonfields::parseObject(answer.body);
    if (!doc) return Unexpected(Errorf("%s invalid response: %w", name_, doc.error()));
    reader r(&*doc);
    // The reader gathers type errors instead of stopping at the first bad field, so the result is
    // provisional until status() has been checked below; a bad status discards even a successful
    // result.
    auto result = read_(r);
    // The verdict reads every field it names first, so a mistyped field wins over a refusal.
    if (auto st = r.status(); !st) return Unexpected(Errorf("%s invalid response: %w", name_, st.error()));
    return result;
  }

 private:
  std::string name_;
  std::string missing_;  // empty when the credentials are there
  std::vector<int> accepted_;
  std::shared_ptr<const httpclient::Client> client_;
  // Reads the file and sends the request; an error from it reaches the caller as it is, without
  // the host name in front.
  sendFn send_;
  // Must read the fields it cares about before it returns a refusal, because Upload asks for the
  // reader's status only afterwards. An early return would leave later fields unchecked and report
  // a refusal where the reply was malformed.
  readFn read_;
};

Error refused(std::string_view name) { return errors::New(Sprintf("%s upload failed", name)); }

// "<host> upload failed: <message>", or the bare refusal when the host gave no message.
Error refusedWith(std::string_view name, std::string_view message, bool bareWhenEmpty) {
  // The emptiness test looks at what safeResponseMessage returns, not at the host's own text, so a
  // message that it reduces to nothing counts as no message. With bareWhenEmpty false the form
  // with the colon is kept even then.
  std::string safe = safeResponseMessage(message);
  if (safe.empty() && bareWhenEmpty) return refused(name);
  return errors::New(Sprintf("%s upload failed: %s", name, safe));
}

std::string missingKey(std::string_view name) { return Sprintf("image hosting: %s api key missing", name); }

// The key can travel in two ways, and an empty name switches a way off: imgbb passes keyField
// "key" and no header, lensdump passes no keyField and the header X-API-Key. The image goes along
// as base64 text in the form field imageField.
sendFn formWithBase64(std::string url, std::string imageField, std::string keyField, std::string headerKey,
                      std::string key) {
  // Captures by copy, since the function is stored in an uploader and runs long after these
  // parameters are gone.
  return [=](const Context& ctx, const httpclient::Client& client, const std::string& path) -> Result<httpAnswer> {
    // The file is read again on each call and held in memory whole; base64 makes it a third
    // larger, so 3 MB become 4 MB before the form is encoded.
    POMEX_ASSIGN_OR_RETURN(std::string encoded, readBase64(path));
    formValues form{{imageField, {encoded}}};
    if (!keyField.empty()) form[keyField] = {key};
    extraHeaders headers;
    if (!headerKey.empty()) headers[headerKey] = key;
    return postForm(ctx, client, url, form, headers);
  };
}

// The address, fields and headers are fixed when the registry is built, and just the path varies
// from call to call. The file itself goes into the part named fileField, which differs between
// hosts (source, file, img, files[]).
sendFn multipartFile(std::string url, textFields fields, std::string fileField, extraHeaders headers) {
  return [=](const Context& ctx, const httpclient::Client& client, const std::string& path) {
    return postMultipart(ctx, client, url, fields, fileField, headers, path);
  };
}

// imgbb and dalexni share one answer.
Result<uploadResult> readImgbbAnswer(reader& r, std::string_view name) {
  bool success = r.boolean("success");
  reader data = r.object("data");
  std::string image = data.object("image").text("url");
  std::string thumb = data.object("thumb").text("url");
  std::string medium = data.object("medium").text("url");
  std::string viewer = data.text("url_viewer");
  // Judged after the fields above have been read, so that a mistyped one is still noticed by
  // singleUploader.
  if (!success) return Unexpected(refused(name));
  // The medium picture is preferred for display, and the thumbnail steps in when medium is blank:
  // a medium of one space and a thumb T give T. The full image and the viewer page are passed on
  // as read.
  return uploadResult{strings::TrimSpace(medium).empty() ? thumb : medium, image, viewer};
}

std::shared_ptr<const uploader> makeSingle(std::string name, std::string missing, std::vector<int> accepted,
                                           const std::shared_ptr<const httpclient::Client>& client, sendFn send,
                                           readFn read) {
  return std::make_shared<singleUploader>(std::move(name), std::move(missing), std::move(accepted), client,
                                          std::move(send), std::move(read));
}

// Gives the message when the credential is blank and an empty string when it is present. The
// result feeds singleUploader's missing_, where empty means that the upload may go ahead.
std::string ifBlank(std::string_view credential, std::string message) {
  return strings::TrimSpace(credential).empty() ? std::move(message) : std::string();
}

// The settings of the tracker that owns host; null for a host no tracker owns.
const config::TrackerConfig* ownerSettings(const config::Config& cfg, std::string_view host) {
  std::string owner = imagehostpolicy::OwnerForHost(host);
  if (owner.empty()) return nullptr;
  auto it = cfg.Trackers.Trackers.find(owner);
  // The pointer leads into cfg's own map and is valid only while cfg lives and that map keeps the
  // entry. The registry builder therefore copies the strings it needs. Null also comes back when
  // the owning tracker has no entry in the settings.
  return it == cfg.Trackers.Trackers.end() ? nullptr : &it->second;
}

// --- lostimg: batches of up to 50 files under one repeated field.
class lostimgUploader final : public uploader, public batchUploader {
 public:
  lostimgUploader(std::shared_ptr<const httpclient::Client> client, std::string base, std::string key)
      : client_(std::move(client)), base_(std::move(base)), key_(std::move(key)) {}

  Result<uploadResult> Upload(const Context& ctx, const std::string& path) const override {
    // A batch of one. Taking front() is sound because uploadChunk refuses a reply whose number of
    // links differs from the number of files, so success here means exactly one result.
    POMEX_ASSIGN_OR_RETURN(std::vector<uploadResult> results, UploadBatch(ctx, {path}));
    return results.front();
  }

  Result<std::vector<uploadResult>> UploadBatch(const Context& ctx,
                                                const std::vector<std::string>& paths) const override {
    if (key_.empty()) return Unexpected(errors::New("image hosting: lostimg api key missing"));
    if (paths.empty()) return Unexpected(errors::New("image hosting: no Lostimg images to upload"));
    std::vector<uploadResult> out;
    // Cuts the list into consecutive chunks, the last one shorter: with a batch size of 50, 120
    // paths go out as 50, 50 and 20. The min keeps the end of the last chunk inside the vector.
    for (size_t start = 0; start < paths.size(); start += kLostimgBatchSize) {
      std::vector<std::string> chunk(paths.begin() + static_cast<std::ptrdiff_t>(start),
                                     paths.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(paths.size(), start + kLostimgBatchSize)));
      // A failing chunk ends the whole call, and the links of chunks sent before it are not
      // returned. A caller that retries sends those files again.
      POMEX_ASSIGN_OR_RETURN(std::vector<uploadResult> part, uploadChunk(ctx, chunk));
      // Chunks are appended in input order, so out[i] stands for paths[i] as long as the host
      // lists its links in the order of the files.
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }

 private:
  Result<std::vector<uploadResult>> uploadChunk(const Context& ctx, const std::vector<std::string>& paths) const {
    POMEX_ASSIGN_OR_RETURN(httpAnswer answer,
                           postMultipartRepeatedFileField(ctx, *client_, base_ + "/api/v1/images", "file[]",
                                                          {{"Authorization", "Bearer " + key_}}, paths));
    if (answer.status != 200) return Unexpected(Errorf("lostimg upload failed with status %d", answer.status));
    auto doc = jsonfields::parseObject(answer.body);
    if (!doc) return Unexpected(Errorf("lostimg invalid response: %w", doc.error()));
    reader r(&*doc);
    std::string url = r.text("url");
    std::vector<std::string> urls = r.texts("urls");
    std::string error = r.text("error");
    if (auto st = r.status(); !st) return Unexpected(Errorf("lostimg invalid response: %w", st.error()));
    // An error text wins over any links in the same reply, even though the status was 200.
    if (std::string safe = safeResponseMessage(error); !safe.empty()) {
      return Unexpected(errors::New(Sprintf("lostimg upload failed: %s", safe)));
    }
    // The single url field stands in when the list is empty. For one file that completes the
    // answer; for two files it leaves one link, and the count check below then fails with
    // "returned 1 images for 2 uploads".
    if (urls.empty() && !strings::TrimSpace(url).empty()) urls = {url};
    // Links carry no file name and are paired with the paths by position, so a reply with a
    // different count cannot be assigned and is refused as a whole.
    if (urls.size() != paths.size()) {
      return Unexpected(errors::New(
          Sprintf("lostimg upload returned %d images for %d uploads", int64_t(urls.size()), int64_t(paths.size()))));
    }
    std::vector<uploadResult> out;
    for (const auto& u : urls) {
      std::string link = trimmedCopy(u);
      if (link.empty()) return Unexpected(errors::New("lostimg upload returned empty image URL"));
      // The host gives one address per picture, which serves as display picture, full picture and
      // page alike.
      out.push_back({link, link, link});
    }
    return out;
  }

  std::shared_ptr<const httpclient::Client> client_;
  std::string base_;
  std::string key_;
};

// --- HDB: galleries of up to 9 files per request; the answer is BBCode.
constexpr std::string_view kHDBThumbHost = "://t.hdbits.org/";
// Starting at "://" and ending with the slash ties the match to the complete host name and leaves
// the scheme in front of it untouched.
constexpr std::string_view kHDBImageHost = "://i.hdbits.org/";
constexpr std::string_view kHDBGalleryOption = "1";
constexpr std::string_view kHDBThumbSize = "w300";

// The three public methods differ in how they choose the gallery name and meet in
// uploadBatchWithGalleryName, which checks the credentials, sends one request and verifies the
// reply. Long lists are split in UploadBatchWithName, so the private method relies on its callers
// to keep to the batch size.
class hdbUploader final : public uploader, public batchUploader, public namedBatchUploader {
 public:
  hdbUploader(std::shared_ptr<const httpclient::Client> client, std::string base, std::string user, std::string passkey)
      : client_(std::move(client)), base_(std::move(base)), user_(std::move(user)), passkey_(std::move(passkey)) {}

  Result<uploadResult> Upload(const Context& ctx, const std::string& path) const override {
    // The gallery of a single upload is named after the file with its extension, whereas
    // UploadBatch derives a name without one. front() is sound because the reply must hold as many
    // results as paths.
    POMEX_ASSIGN_OR_RETURN(std::vector<uploadResult> results,
                           uploadBatchWithGalleryName(ctx, {path}, lastPathElement(path)));
    return results.front();
  }

  Result<std::vector<uploadResult>> UploadBatch(const Context& ctx,
                                                const std::vector<std::string>& paths) const override {
    if (paths.empty()) return Unexpected(errors::New("image hosting: no HDB images to upload"));
    return UploadBatchWithName(ctx, paths, buildHDBGalleryName(paths));
  }

  Result<std::vector<uploadResult>> UploadBatchWithName(const Context& ctx, const std::vector<std::string>& paths,
                                                        const std::string& name) const override {
    if (paths.empty()) return Unexpected(errors::New("image hosting: no HDB images to upload"));
    // A blank name from the caller falls back to the derived one. This is settled once, before the
    // loop, so that the chunks share a gallery name: with a batch size of 9, 20 files go out as 9,
    // 9 and 2 under the same name. Deriving it per chunk would name each gallery after that
    // chunk's first file.
    std::string gallery = trimmedCopy(name);
    if (gallery.empty()) gallery = buildHDBGalleryName(paths);
    std::vector<uploadResult> out;
    for (size_t start = 0; start < paths.size(); start += kHDBBatchSize) {
      std::vector<std::string> chunk(
          paths.begin() + static_cast<std::ptrdiff_t>(start),
          paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), start + kHDBBatchSize)));
      // As with lostimg, a failing chunk drops the results of the chunks before it from the
      // answer.
      POMEX_ASSIGN_OR_RETURN(std::vector<uploadResult> part, uploadBatchWithGalleryName(ctx, chunk, gallery));
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }

 private:
  Result<std::vector<uploadResult>> uploadBatchWithGalleryName(const Context& ctx,
                                                               const std::vector<std::string>& paths,
                                                               const std::string& gallery) const {
    // Checked at this point because each way of uploading passes through here, and before the
    // request is built.
    if (user_.empty() || passkey_.empty()) {
      return Unexpected(errors::New("image hosting: hdb username/passkey missing"));
    }
    textFields fields{{"galleryname", gallery},
                      {"galleryoption", std::string(kHDBGalleryOption)},
                      {"passkey", passkey_},
                      {"thumbsize", std::string(kHDBThumbSize)},
                      {"username", user_}};
    std::map<std::string, std::string> files;
    // The index in the field name follows the position in paths. The map sorts its keys as text,
    // which equals numeric order while the indexes have one digit; index 10 would sort between 0
    // and 1, so a batch of more than ten files would no longer be listed in input order.
    for (size_t i = 0; i < paths.size(); ++i) files[Sprintf("images_files[%d]", int64_t(i))] = paths[i];
    POMEX_ASSIGN_OR_RETURN(httpAnswer answer,
                           postMultipartWithFields(ctx, *client_, base_ + "/upload_api.php", fields, files, {}));
    if (answer.status != 200) return Unexpected(Errorf("hdb upload failed with status %d", answer.status));
    POMEX_ASSIGN_OR_RETURN(std::vector<uploadResult> results, parseHDBUploadResults(answer.body));
    // Results are matched to files by position, so a missing or surplus entry makes the pairing
    // unreliable and the batch fails.
    if (results.size() != paths.size()) {
      return Unexpected(errors::New(
          Sprintf("hdb upload returned %d images for %d uploads", int64_t(results.size()), int64_t(paths.size()))));
    }
    return results;
  }

  std::shared_ptr<const httpclient::Client> client_;
  std::string base_;
  std::string user_;
  std::string passkey_;
};

const Regexp& hdbImagePattern() {
  // Group 1 is the address the picture links to and group 2 the address inside the img tag:
  // "[url=P][img]T[/img][/url]" gives P and T. The tags must touch; an entry with a space between
  // them does not match, and in an upload the count check then reports it.
  static const Regexp re = Regexp::MustCompile(R"(\[url=([^\]]+)\]\[img\]([^\[]+)\[/img\]\[/url\])");
  return re;
}
// Compiled when the package loads, as the uploader's reply reader is used from many threads.
[[maybe_unused]] const Regexp& kHDBPatternAtLoad = hdbImagePattern();

}  // namespace

// Names a gallery after the first file alone, so the order of paths decides the name. An empty
// list, or a name with nothing left once the extension is gone, gives kDefaultGalleryName.
std::string buildHDBGalleryName(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::string(kDefaultGalleryName);
  std::string base = lastPathElement(strings::TrimSpace(paths.front()));
  // Cuts at the last dot only, so "Film.01.png" becomes "Film.01". For ".png" the dot is at
  // position 0, nothing remains, and the default name is used.
  if (auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  std::string name = trimmedCopy(base);
  return name.empty() ? std::string(kDefaultGalleryName) : name;
}

// Pulls the links out of the reply text wherever the pattern occurs and ignores what stands around
// it. Finding none is an error, so success means at least one result; whether the number fits the
// upload is left to the caller.
Result<std::vector<uploadResult>> parseHDBUploadResults(std::string_view body) {
  auto matches = hdbImagePattern().FindAllStringSubmatch(body, -1);
  if (matches.empty()) return Unexpected(errors::New("hdb upload did not return image bbcode"));
  std::vector<uploadResult> out;
  for (const auto& m : matches) {
    // Element 0 is the whole match, so a complete match with both groups has three elements.
    if (m.size() < 3 || m[1].empty() || m[2].empty()) {
      return Unexpected(errors::New("hdb upload returned malformed image bbcode"));
    }
    // HDB returns the thumbnail's address alone, and the full picture's address is derived by
    // swapping the t host for the i host, with path and extension unchanged. An address on another
    // host passes through as it is, making raw equal to the trimmed thumbnail address.
    std::string raw = strings::Replace(strings::TrimSpace(m[2]), kHDBThumbHost, kHDBImageHost, 1);
    out.push_back({m[2], raw, m[1]});
  }
  return out;
}

// Zipline has no entry because its address comes from the settings alone. The sharex one is a
// fallback for when the settings name no address.
hostAddresses defaultHostAddresses() {
  hostAddresses a;
  a.imgbb = endpoints::Base("imgbb");
  a.imgbox = endpoints::Base("imgbox");
  a.hdb = endpoints::Base("hdb_images");
  a.pixhost = endpoints::Base("pixhost");
  a.lensdump = endpoints::Base("lensdump");
  a.lostimg = endpoints::Base("lostimg");
  a.ptscreens = endpoints::Base("ptscreens");
  a.onlyimage = endpoints::Base("onlyimage");
  a.dalexni = endpoints::Base("dalexni");
  a.passtheimage = endpoints::Base("passtheimage");
  a.reelflix = endpoints::Base("rf_images");
  a.seedpool = endpoints::Base("seedpool_cdn");
  a.sharexDefault = endpoints::Base("dc_images");
  a.thr = endpoints::Base("thr_images");
  a.utppm = endpoints::Base("utppm");
  return a;
}

uploaderRegistry newUploaderRegistry(const httpclient::Client* client, const config::Config& cfg) {
  return newUploaderRegistryWithAddresses(client, cfg, defaultHostAddresses());
}

uploaderRegistry newUploaderRegistryWithAddresses(const httpclient::Client* given, const config::Config& cfg,
                                                  const hostAddresses& at) {
  // One client is made from the given one and shared by the uploaders, whose shared_ptr copies
  // keep it alive for as long as any of them exists.
  auto client = std::make_shared<const httpclient::Client>(newUploadClient(given));
  const auto& ih = cfg.ImageHosting;
  // A host a tracker owns uploads with the account in that tracker's settings.
  const config::TrackerConfig* hdb = ownerSettings(cfg, "hdb");
  const config::TrackerConfig* rf = ownerSettings(cfg, "reelflix");
  const config::TrackerConfig* thr = ownerSettings(cfg, "thr");
  // Credentials are trimmed here once, so a stray space or newline from the settings reaches
  // neither a header nor a form. Where the owning tracker has no settings, the empty string takes
  // the key's place and the upload later ends in the missing key error.
  const std::string imgbbKey = trimmedCopy(ih.ImgBBAPI), lensdumpKey = trimmedCopy(ih.LensdumpAPI),
                    lostimgKey = trimmedCopy(ih.LostimgAPI), ptscreensKey = trimmedCopy(ih.PTScreensAPI),
                    onlyimageKey = trimmedCopy(ih.OnlyImageAPI), dalexniKey = trimmedCopy(ih.DalexniAPI),
                    ziplineKey = trimmedCopy(ih.ZiplineAPIKey), ziplineURL = trimmedCopy(ih.ZiplineURL),
                    ptiKey = trimmedCopy(ih.PassTheImageAPI), rfKey = trimmedCopy(rf ? rf->ImgAPI : ""),
                    seedpoolKey = trimmedCopy(ih.SeedpoolCDNAPI), sharexKey = trimmedCopy(ih.ShareXAPIKey),
                    sharexURL = trimmedCopy(ih.ShareXURL), thrKey = trimmedCopy(thr ? thr->ImgAPI : ""),
                    utppmKey = trimmedCopy(ih.UTPPMAPI);
  const std::vector<int> ok{200};
  // For hosts that may answer 201 Created to a new upload; the others in this table must answer
  // 200.
  const std::vector<int> okOrCreated{200, 201};
  const std::string api = std::string(kCheveretoAPIPath);

  uploaderRegistry r;
  r["imgbb"] = makeSingle("imgbb", ifBlank(imgbbKey, missingKey("imgbb")), ok, client,
                          formWithBase64(at.imgbb + std::string(kChevereto1Path), "image", "key", "", imgbbKey),
                          [](reader& a) { return readImgbbAnswer(a, "imgbb"); });
  r["imgbox"] = newImgboxUploader(client, at.imgbox);
  // Without settings for the owner both values are empty, which the uploader reports when it is
  // asked to upload.
  r["hdb"] = std::make_shared<hdbUploader>(client, at.hdb, trimmedCopy(hdb ? hdb->Username : ""),
                                           trimmedCopy(hdb ? hdb->Passkey : ""));
  // Pixhost needs no account, so the text for missing credentials is empty and the check in Upload
  // passes.
  r["pixhost"] = makeSingle(
      "pixhost", "", ok, client,
      multipartFile(at.pixhost + std::string(kPixhostPath),
                    {{"content_type", std::string(kPixhostContentType)}, {"max_th_size", std::string(kPixhostThumbSize)}},
                    "img", {}),
      [](reader& a) -> Result<uploadResult> {
        std::string th = a.text("th_url");
        std::string show = a.text("show_url");
        // The thumbnail address is the one field required, since the full picture's address is
        // built from it: server t1 becomes img1, and /thumbs/1/a.png becomes /images/1/a.png. An
        // empty show_url is passed on without complaint.
        if (th.empty()) return Unexpected(refused("pixhost"));
        // The thumbnail servers (t*, /thumbs/) hold the same image as the image servers.
        std::string raw = strings::ReplaceAll(strings::ReplaceAll(th, "https://t", "https://img"), "/thumbs/", "/images/");
        return uploadResult{th, raw, show};
      });
  r["lensdump"] = makeSingle("lensdump", ifBlank(lensdumpKey, missingKey("lensdump")), ok, client,
                             formWithBase64(at.lensdump + api, "image", "", "X-API-Key", lensdumpKey),
                             [](reader& a) -> Result<uploadResult> {
                               int64_t code = a.integer("status_code");
                               reader data = a.object("data");
                               std::string image = data.object("image").text("url");
                               std::string viewer = data.text("url_viewer");
                               // The body carries a status of its own beside the HTTP one, and
                               // both must be 200 here. Unlike for reelflix, a code of 0 is a
                               // refusal.
                               if (code != 200) return Unexpected(refused("lensdump"));
                               // No smaller picture is read from this reply, so the full one is
                               // also the one to show.
                               return uploadResult{image, image, viewer};
                             });
  r["lostimg"] = std::make_shared<lostimgUploader>(client, at.lostimg, lostimgKey);
  r["ptscreens"] = makeSingle("ptscreens", ifBlank(ptscreensKey, missingKey("ptscreens")), ok, client,
                              multipartFile(at.ptscreens + api, {}, "source", {{"X-API-Key", ptscreensKey}}),
                              [](reader& a) -> Result<uploadResult> {
                                reader image = a.object("image");
                                std::string medium = image.object("medium").text("url");
                                std::string url = image.text("url");
                                std::string viewer = image.text("url_viewer");
                                std::string message = a.object("error").text("message");
                                // The reply is judged by whether it holds an address, and the
                                // host's message is used just for the error text.
                                if (url.empty()) return Unexpected(refusedWith("ptscreens", message, false));
                                return uploadResult{medium, url, viewer};
                              });
  r["onlyimage"] = makeSingle("onlyimage", ifBlank(onlyimageKey, missingKey("onlyimage")), ok, client,
                              formWithBase64(at.onlyimage + api, "image", "", "X-API-Key", onlyimageKey),
                              [](reader& a) -> Result<uploadResult> {
                                bool success = a.boolean("success");
                                reader data = a.object("data");
                                std::string image = data.object("image").text("url");
                                std::string medium = data.object("medium").text("url");
                                std::string viewer = data.text("url_viewer");
                                if (!success) return Unexpected(refused("onlyimage"));
                                return uploadResult{medium, image, viewer};
                              });
  r["dalexni"] = makeSingle("dalexni", ifBlank(dalexniKey, missingKey("dalexni")), ok, client,
                            formWithBase64(at.dalexni + std::string(kChevereto1Path), "image", "key", "", dalexniKey),
                            [](reader& a) { return readImgbbAnswer(a, "dalexni"); });
  // Both settings are required, and the address is used exactly as configured, with no path added;
  // it must therefore name the upload endpoint itself.
  r["zipline"] = makeSingle(
      "zipline", ziplineURL.empty() || ziplineKey.empty() ? "image hosting: zipline url or api key missing" : "", ok,
      client, multipartFile(ziplineURL, {}, "file", {{"Authorization", ziplineKey}}),
      [](reader& a) -> Result<uploadResult> {
        std::vector<std::string> files = a.texts("files");
        std::vector<std::string> dataFiles = a.object("data").texts("files");
        // The list at the top level wins, and the one under data is used when the first is empty.
        // Both are read beforehand, so a mistyped field in either is noticed whichever is chosen.
        const std::vector<std::string>& list = files.empty() ? dataFiles : files;
        std::string link = list.empty() ? "" : trimmedCopy(list.front());
        if (link.empty()) return Unexpected(refused("zipline"));
        // The raw address differs from the viewing one by its path: /u/a.png becomes /r/a.png. The
        // limit of 1 protects a later "/u/" in the path, and a link without that part is used
        // unchanged.
        std::string raw = strings::Replace(link, "/u/", "/r/", 1);
        return uploadResult{link, raw, raw};
      });
  r["passtheimage"] = makeSingle("passtheimage", ifBlank(ptiKey, missingKey("passtheimage")), ok, client,
                                 multipartFile(at.passtheimage + api, {}, "source", {{"X-API-Key", ptiKey}}),
                                 [](reader& a) -> Result<uploadResult> {
                                   int64_t code = a.integer("status_code");
                                   reader image = a.object("image");
                                   std::string url = image.text("url");
                                   std::string viewer = image.text("url_viewer");
                                   // The error's code plays no part in the verdict. It is read so
                                   // that a value of the wrong type is reported as an invalid
                                   // response.
                                   reader error = a.object("error");
                                   std::string message = error.text("message");
                                   (void)error.integer("code");
                                   // The code is tested before the address, so a refusal can quote
                                   // the host's message; a reply with code 200 but no address gets
                                   // the bare refusal instead.
                                   if (code != 200) return Unexpected(refusedWith("passtheimage", message, true));
                                   if (url.empty()) return Unexpected(refused("passtheimage"));
                                   return uploadResult{url, url, viewer};
                                 });
  r["reelflix"] = makeSingle("reelflix", ifBlank(rfKey, missingKey("reelflix")), ok, client,
                             multipartFile(at.reelflix + api, {}, "source", {{"X-API-Key", rfKey}}),
                             [](reader& a) -> Result<uploadResult> {
                               int64_t code = a.integer("status_code");
                               reader image = a.object("image");
                               std::string medium = image.object("medium").text("url");
                               std::string url = image.text("url");
                               std::string viewer = image.text("url_viewer");
                               std::string message = a.object("error").text("message");
                               // Zero is let through as well, leaving the decision to the address
                               // check below: code 0 with an address succeeds, code 400 is refused
                               // even if an address is present.
                               if (code != 0 && code != 200) return Unexpected(refusedWith("reelflix", message, true));
                               if (url.empty()) return Unexpected(refused("reelflix"));
                               return uploadResult{strings::TrimSpace(medium).empty() ? url : medium, url, viewer};
                             });
  // The registry key is seedpool_cdn, while error messages say seedpool. Status 201 is accepted
  // besides 200.
  r["seedpool_cdn"] = makeSingle(
      "seedpool", ifBlank(seedpoolKey, missingKey("seedpool")), okOrCreated, client,
      multipartFile(at.seedpool + std::string(kSeedpoolPath), {}, "files[]", {{"Authorization", "Bearer " + seedpoolKey}}),
      [](reader& a) -> Result<uploadResult> {
        std::vector<reader> files = a.objects("files");
        std::vector<std::tuple<std::string, std::map<std::string, std::string>, std::string>> read;
        // Goes through the whole list although just the first entry is used, so that a mistyped
        // field in a later entry also makes the reply invalid.
        for (auto& f : files) read.emplace_back(f.text("url"), f.textMap("variants"), f.text("thumbnail_url"));
        if (read.empty()) return Unexpected(refused("seedpool"));
        auto& [url, variants, thumb] = read.front();
        std::string img = trimmedCopy(thumb);
        // Looks for a picture to show in falling order of preference: thumbnail_url, then the
        // variants thumb and medium, then the full address. An empty variant does not end the
        // search: thumb "" and medium M give M.
        for (const char* v : {"thumb", "medium"}) {
          if (!img.empty()) break;
          if (auto it = variants.find(v); it != variants.end()) img = it->second;
        }
        if (img.empty()) img = url;
        return uploadResult{img, url, url};
      });
  // A configured address is used as it stands, while the default one gets kShareXDefaultPath
  // appended. A custom setting must therefore include its own path.
  r["sharex"] = makeSingle(
      "sharex", ifBlank(sharexKey, missingKey("sharex")), okOrCreated, client,
      multipartFile(sharexURL.empty() ? at.sharexDefault + std::string(kShareXDefaultPath) : sharexURL,
                    {{"title", std::string(kShareXTitle)}}, "file", {{"Authorization", sharexKey}}),
      [](reader& a) -> Result<uploadResult> {
        std::string dataLink = trimmedCopy(a.object("data").text("link"));
        std::string link = trimmedCopy(a.text("link"));
        std::string message = a.text("message");
        std::string error = a.text("error");
        // The link under data is preferred, and the one at the top level fills in when that is
        // blank.
        if (dataLink.empty()) dataLink = link;
        if (dataLink.empty()) {
          std::string why = safeResponseMessage(message);
          // The error field is consulted when message yields no usable text; if neither does, the
          // bare refusal is returned.
          if (why.empty()) why = safeResponseMessage(error);
          return Unexpected(refusedWith("sharex", why, true));
        }
        return uploadResult{dataLink, dataLink, dataLink};
      });
  // This host takes its key as a form field next to the file, not in a header.
  r["thr"] = makeSingle("thr", ifBlank(thrKey, missingKey("thr")), ok, client,
                        multipartFile(at.thr + api, {{"key", thrKey}}, "source", {}),
                        [](reader& a) -> Result<uploadResult> {
                          std::string url = trimmedCopy(a.object("image").text("url"));
                          std::string message = a.object("error").text("message");
                          if (url.empty()) return Unexpected(refusedWith("thr", message, true));
                          // One address is read from the reply and fills the three links.
                          return uploadResult{url, url, url};
                        });
  // The base64 text goes into a field called source here, where the other hosts that use
  // formWithBase64 call it image.
  r["utppm"] = makeSingle("utppm", ifBlank(utppmKey, missingKey("utppm")), ok, client,
                          formWithBase64(at.utppm + api, "source", "", "X-API-Key", utppmKey),
                          [](reader& a) -> Result<uploadResult> {
                            reader image = a.object("image");
                            std::string medium = image.object("medium").text("url");
                            return uploadResult{medium, image.text("url"), image.text("url_viewer")};
                          });
  return r;
}

}  // namespace pomex::imagehosting
