/*
 * Runs the image-host uploaders against a loopback HTTP server and checks both the requests they
 * send and the links or error text they make of the replies. A test stores a canned reply or a
 * handler for a path, builds a registry whose addresses point at that server, uploads files from a
 * temporary folder and then reads the recorded requests. The reply has to be in place before the
 * upload, and loops that count requests clear the log at the start of each round. Tables of cases
 * cover single uploads and refusals; separate tests cover HDB and Lostimg batches and
 * cancellation. imgbox is only checked for being in the registry.
 */
#include "imagehosting/uploaders.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "authmaterial/crypto.h"
#include "base/format.h"
#include "testing/testing.h"

namespace pomex::imagehosting {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::FakeServer;
using pomex::testing::RecordedRequest;
using pomex::testing::TempDir;

// The hex escape ends at P, which is no hex digit, so the first byte is 0x89. A hex digit placed
// right after it would be read as part of the escape. No test needs the bytes to be a real image.
constexpr std::string_view kImageBytes = "\x89PNG fake image bytes";

// Every host at its own folder of one loopback server.
hostAddresses addressesOf(const FakeServer& s) {
  hostAddresses a;
  a.imgbb = s.URL("/imgbb");
  a.imgbox = s.URL("/imgbox");
  a.hdb = s.URL("/hdb");
  a.pixhost = s.URL("/pixhost");
  a.lensdump = s.URL("/lensdump");
  a.lostimg = s.URL("/lostimg");
  a.ptscreens = s.URL("/ptscreens");
  a.onlyimage = s.URL("/onlyimage");
  a.dalexni = s.URL("/dalexni");
  a.passtheimage = s.URL("/passtheimage");
  a.reelflix = s.URL("/reelflix");
  a.seedpool = s.URL("/seedpool");
  // The folder differs from the ShareX address used in the host cases, so a request under /dc
  // shows that the default address was taken.
  a.sharexDefault = s.URL("/dc");
  a.thr = s.URL("/thr");
  a.utppm = s.URL("/utppm");
  return a;
}

// Settings with a key for every host; the keys are padded to show they are trimmed.
config::Config allKeys(const FakeServer& s) {
  config::Config cfg;
  auto& ih = cfg.ImageHosting;
  ih.ImgBBAPI = " imgbb-key ";
  ih.LensdumpAPI = "lensdump-key";
  ih.LostimgAPI = "lostimg-key";
  ih.PTScreensAPI = "pts-key";
  ih.OnlyImageAPI = "only-key";
  ih.DalexniAPI = "dalexni-key";
  ih.PassTheImageAPI = "pti-key";
  ih.ZiplineAPIKey = "zip-key";
  // The address is padded like the key, yet the request is expected at exactly
  // /zipline/api/upload, so the spaces have to go before it is used.
  ih.ZiplineURL = " " + s.URL("/zipline/api/upload") + " ";
  ih.SeedpoolCDNAPI = "seed-key";
  ih.ShareXAPIKey = "sharex-key";
  ih.UTPPMAPI = "utppm-key";
  // Three hosts take their credentials from tracker entries and not from the image-hosting
  // section: hdb from HDB, reelflix from RF and thr from THR.
  cfg.Trackers.Trackers["HDB"].Username = "hdbuser";
  cfg.Trackers.Trackers["HDB"].Passkey = "hdbpass";
  cfg.Trackers.Trackers["RF"].ImgAPI = "rf-key";
  cfg.Trackers.Trackers["THR"].ImgAPI = "thr-key";
  return cfg;
}

// At namespace scope so that the check lambdas, which capture nothing, can use it. kImageBytes is
// constexpr and therefore ready when this is initialised at run time.
const std::string kBase64 = authmaterial::Base64Encode(kImageBytes);

// Checks that the named part carries the raw file, not base64, under its bare file name without
// the folder. The null check returns from this helper alone; the calling check goes on after it.
void expectFilePart(const RecordedRequest& r, std::string_view field) {
  const auto* part = r.Part(field);
  ASSERT_NE(part, nullptr) << field;
  EXPECT_EQ(part->file_name, "shot.png");
  EXPECT_EQ(part->content, kImageBytes);
}

// The cases are filled by position, so a new or moved field means changing every row. The links in
// want stand in the order ImgURL, RawURL, WebURL.
struct HostCase {
  std::string host;
  std::string path;  // where the fake answers
  std::string answer;
  int status = 200;
  std::function<void(const RecordedRequest&)> check;
  uploadResult want;
};

// One row for each host that sends a single image per request and has its reply checked here; hdb
// and lostimg have their own tests. In the imgbb row, for example, medium becomes ImgURL,
// image.url becomes RawURL and url_viewer becomes WebURL.
std::vector<HostCase> hostCases() {
  const std::string chevereto = R"({"success":true,"data":{"image":{"url":"https://i/full.png"},
      "thumb":{"url":"https://i/thumb.png"},"medium":{"url":"https://i/medium.png"},"url_viewer":"https://v/page"}})";
  // The same links in another shape: no data wrapper, medium and url_viewer nested inside image,
  // and a numeric status_code in place of the success flag.
  const std::string cheveretoImage = R"({"status_code":200,"image":{"url":"https://i/full.png",
      "medium":{"url":"https://i/medium.png"},"url_viewer":"https://v/page"}})";
  return {
      {"imgbb", "/imgbb/1/upload", chevereto, 200,
       [](const RecordedRequest& r) {
         EXPECT_EQ(r.FormValue("key"), "imgbb-key");
         EXPECT_EQ(r.FormValue("image"), kBase64);
         EXPECT_EQ(r.body.find("image="), 0u);  // fields in name order
       },
       {"https://i/medium.png", "https://i/full.png", "https://v/page"}},
      {"dalexni", "/dalexni/1/upload", chevereto, 200,
       [](const RecordedRequest& r) {
         EXPECT_EQ(r.FormValue("key"), "dalexni-key");
         EXPECT_EQ(r.FormValue("image"), kBase64);
       },
       {"https://i/medium.png", "https://i/full.png", "https://v/page"}},
      {"onlyimage", "/onlyimage/api/1/upload", chevereto, 200,
       [](const RecordedRequest& r) {
         EXPECT_EQ(r.Header("X-API-Key"), "only-key");
         EXPECT_EQ(r.FormValue("image"), kBase64);
         // The key goes in the header for this host, so the form must not carry it as well.
         EXPECT_EQ(r.FormValue("key"), "");
       },
       {"https://i/medium.png", "https://i/full.png", "https://v/page"}},
      {"lensdump", "/lensdump/api/1/upload",
       R"({"status_code":200,"data":{"image":{"url":"https://l/full.png"},"url_viewer":"https://l/v"}})", 200,
       [](const RecordedRequest& r) {
         // This reply offers neither medium nor thumb, so the embed link is expected to fall back
         // to the full image.
         EXPECT_EQ(r.Header("X-API-Key"), "lensdump-key");
         EXPECT_EQ(r.FormValue("image"), kBase64);
       },
       {"https://l/full.png", "https://l/full.png", "https://l/v"}},
      {"utppm", "/utppm/api/1/upload", cheveretoImage, 200,
       [](const RecordedRequest& r) {
         EXPECT_EQ(r.Header("X-API-Key"), "utppm-key");
         // The field is called source as for ptscreens, but here it holds base64 text in a form,
         // where ptscreens gets the file itself as a multipart part.
         EXPECT_EQ(r.FormValue("source"), kBase64);
       },
       {"https://i/medium.png", "https://i/full.png", "https://v/page"}},
      {"ptscreens", "/ptscreens/api/1/upload", cheveretoImage, 200,
       [](const RecordedRequest& r) {
         EXPECT_EQ(r.Header("X-API-Key"), "pts-key");
         expectFilePart(r, "source");
       },
       {"https://i/medium.png", "https://i/full.png", "https://v/page"}},
      {"passtheimage", "/passtheimage/api/1/upload", cheveretoImage, 200,
       [](const RecordedRequest& r) {
         // The reply is the one ptscreens gets, medium link included, but this host is expected to
         // embed the full image.
         EXPECT_EQ(r.Header("X-API-Key"), "pti-key");
         expectFilePart(r, "source");
       },
       {"https://i/full.png", "https://i/full.png", "https://v/page"}},
      {"reelflix", "/reelflix/api/1/upload", R"({"image":{"url":"https://r/full.png","medium":{"url":"  "}}})", 200,
       [](const RecordedRequest& r) {
         // A medium link of spaces counts as none, so ImgURL falls back to the full image. With no
         // url_viewer, WebURL stays empty here, whereas thr fills it with the image link.
         EXPECT_EQ(r.Header("X-API-Key"), "rf-key");
         expectFilePart(r, "source");
       },
       {"https://r/full.png", "https://r/full.png", ""}},
      {"thr", "/thr/api/1/upload", R"({"image":{"url":" https://t/full.png "}})", 200,
       [](const RecordedRequest& r) {
         // This host takes its key as a multipart field, not a header. Its single link is trimmed
         // and used for all three results.
         EXPECT_EQ(r.Part("key")->content, "thr-key");
         EXPECT_FALSE(r.HasHeader("X-API-Key"));
         expectFilePart(r, "source");
       },
       {"https://t/full.png", "https://t/full.png", "https://t/full.png"}},
      {"pixhost", "/pixhost/images",
       R"({"th_url":"https://t77.pixhost.to/thumbs/12/abc.png","show_url":"https://pixhost.to/show/12/abc.png"})", 200,
       [](const RecordedRequest& r) {
         // The reply has no full-size link, so RawURL is worked out from the thumbnail: the host
         // part t77 becomes img77 and /thumbs/ becomes /images/, while 12/abc.png stays as it is.
         EXPECT_EQ(r.Part("content_type")->content, "0");
         EXPECT_EQ(r.Part("max_th_size")->content, "350");
         expectFilePart(r, "img");
         // The file has to be the last part, after the plain fields.
         EXPECT_EQ(r.parts.back().name, "img");
       },
       {"https://t77.pixhost.to/thumbs/12/abc.png", "https://img77.pixhost.to/images/12/abc.png",
        "https://pixhost.to/show/12/abc.png"}},
      {"zipline", "/zipline/api/upload", R"({"files":[],"data":{"files":[" https://z/u/abc.png "]}})", 200,
       [](const RecordedRequest& r) {
         // The key is sent bare, without a Bearer prefix. The empty outer files list makes the
         // uploader look in data.files; the link is trimmed, and /u/ turns into /r/ for RawURL and
         // WebURL but stays in ImgURL.
         EXPECT_EQ(r.Header("Authorization"), "zip-key");
         expectFilePart(r, "file");
       },
       {"https://z/u/abc.png", "https://z/r/abc.png", "https://z/r/abc.png"}},
      {"seedpool_cdn", "/seedpool/upload",
       R"({"files":[{"url":"https://s/full.png","variants":{"medium":"https://s/m.png"}}]})", 201,
       [](const RecordedRequest& r) {
         // Unlike zipline and sharex, this host wants the Bearer prefix. The row also shows that
         // status 201 counts as success.
         EXPECT_EQ(r.Header("Authorization"), "Bearer seed-key");
         expectFilePart(r, "files[]");
       },
       {"https://s/m.png", "https://s/full.png", "https://s/full.png"}},
      {"sharex", "/zipline/api/upload", R"({"link":" https://x/abc.png "})", 201,
       [](const RecordedRequest& r) {
         // The path is the same as zipline's, so the key in the header is what shows that the
         // ShareX settings were used.
         EXPECT_EQ(r.Header("Authorization"), "sharex-key");
         EXPECT_EQ(r.Part("title")->content, "pomex screenshot");
         expectFilePart(r, "file");
       },
       {"https://x/abc.png", "https://x/abc.png", "https://x/abc.png"}},
  };
}

// GoogleTest builds a new fixture for each test, so recorded requests, canned replies and files do
// not carry over from one test to the next.
class UploadersTest : public ::testing::Test {
 protected:
  // Some tests pass a temporary config and upload after it is gone, and the addresses are a
  // temporary too, so the uploaders must keep their own copies of what they need. No client is
  // given, yet uploads are still expected to reach the server.
  uploaderRegistry registry(const config::Config& cfg) {
    return newUploaderRegistryWithAddresses(nullptr, cfg, addressesOf(server));
  }
  // The default name is the one expectFilePart looks for, so the host cases must keep it. Batch
  // tests pass distinct names to tell the files apart.
  std::string image(std::string_view name = "shot.png") { return dir.WriteFile(name, kImageBytes).string(); }

  Context ctx;
  FakeServer server;
  TempDir dir;
};

TEST_F(UploadersTest, RegistryHoldsAllSixteenWhateverTheSettings) {
  auto r = newUploaderRegistry(nullptr, config::Config{});
  std::vector<std::string> keys;
  // The registry is a std::map, so the keys come out sorted and the expected list has to be in
  // alphabetical order.
  for (const auto& [k, u] : r) {
    keys.push_back(k);
    EXPECT_NE(u, nullptr) << k;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"dalexni", "hdb", "imgbb", "imgbox", "lensdump", "lostimg", "onlyimage",
                                            "passtheimage", "pixhost", "ptscreens", "reelflix", "seedpool_cdn",
                                            "sharex", "thr", "utppm", "zipline"}));
  // A dynamic_cast is how batch support is found, so which interfaces a class inherits is part of
  // its contract: hdb takes a gallery name, lostimg batches without one, and imgbb does not batch.
  EXPECT_NE(dynamic_cast<const namedBatchUploader*>(r["hdb"].get()), nullptr);
  EXPECT_NE(dynamic_cast<const batchUploader*>(r["lostimg"].get()), nullptr);
  EXPECT_EQ(dynamic_cast<const namedBatchUploader*>(r["lostimg"].get()), nullptr);
  EXPECT_EQ(dynamic_cast<const batchUploader*>(r["imgbb"].get()), nullptr);
}

TEST_F(UploadersTest, EveryHostGetsWhatItExpectsAndItsLinksAreRead) {
  config::Config cfg = allKeys(server);
  for (const HostCase& c : hostCases()) {
    SCOPED_TRACE(c.host);
    // Without this the count of one request checked below would fail from the second host on.
    server.ClearRequests();
    server.Respond("POST", c.path, FakeResponse::JSON(c.answer, c.status));
    auto reg = registry(cfg);
    // ShareX needs an address in its settings to reach the path in its row; otherwise it would go
    // to /dc. The change is made on a copy, so cfg stays the same for the other hosts.
    if (c.host == "sharex") reg = newUploaderRegistryWithAddresses(nullptr, [&] {
      config::Config s = cfg;
      s.ImageHosting.ShareXURL = server.URL("/zipline/api/upload");
      return s;
    }(), addressesOf(server));
    auto got = reg.at(c.host)->Upload(ctx, image());
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->ImgURL, c.want.ImgURL);
    EXPECT_EQ(got->RawURL, c.want.RawURL);
    EXPECT_EQ(got->WebURL, c.want.WebURL);
    // Exactly one request means no retry and no extra call beforehand. It also guarantees that
    // LastRequest has something to return.
    ASSERT_EQ(server.RequestCount(), 1u);
    auto req = server.LastRequest();
    EXPECT_EQ(req->method, "POST");
    EXPECT_EQ(req->path, c.path);
    c.check(*req);
  }
}

// The default address is a base to which /api/upload is added, while an address from the settings
// is used whole. The link is nested under data here, where the host case has it at the top level.
TEST_F(UploadersTest, ShareXWithoutAddressUsesTheDCImageHost) {
  config::Config cfg = allKeys(server);
  server.Respond("POST", "/dc/api/upload", FakeResponse::JSON(R"({"data":{"link":"https://dc/a.png"}})"));
  auto got = registry(cfg).at("sharex")->Upload(ctx, image());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->RawURL, "https://dc/a.png");
}

// The path names a file that does not exist, so an uploader that opened it before checking its
// credentials would report a different error.
TEST_F(UploadersTest, BlankCredentialsFailBeforeTheFileIsRead) {
  config::Config blank;
  // With the address set and the key blank, zipline still has to refuse: it needs both.
  blank.ImageHosting.ZiplineURL = server.URL("/zipline");
  blank.ImageHosting.ImgBBAPI = "   ";
  blank.Trackers.Trackers["HDB"].Username = "user";  // a passkey is missing
  const std::map<std::string, std::string> want = {
      {"imgbb", "image hosting: imgbb api key missing"},
      {"dalexni", "image hosting: dalexni api key missing"},
      {"onlyimage", "image hosting: onlyimage api key missing"},
      {"lensdump", "image hosting: lensdump api key missing"},
      {"utppm", "image hosting: utppm api key missing"},
      {"ptscreens", "image hosting: ptscreens api key missing"},
      {"passtheimage", "image hosting: passtheimage api key missing"},
      {"reelflix", "image hosting: reelflix api key missing"},
      {"thr", "image hosting: thr api key missing"},
      {"zipline", "image hosting: zipline url or api key missing"},
      {"seedpool_cdn", "image hosting: seedpool api key missing"},
      {"sharex", "image hosting: sharex api key missing"},
      {"lostimg", "image hosting: lostimg api key missing"},
      {"hdb", "image hosting: hdb username/passkey missing"},
  };
  auto reg = registry(blank);
  for (const auto& [host, message] : want) {
    auto got = reg.at(host)->Upload(ctx, dir.Join("does-not-exist.png").string());
    ASSERT_FALSE(got) << host;
    EXPECT_EQ(got.error().Message(), message);
  }
  // Checked before the pixhost upload, so it covers exactly the hosts in the table.
  EXPECT_EQ(server.RequestCount(), 0u);
  // pixhost needs no key: the missing file is its first failure.
  auto pix = reg.at("pixhost")->Upload(ctx, dir.Join("does-not-exist.png").string());
  ASSERT_FALSE(pix);
  EXPECT_TRUE(pix.error().Message().starts_with("image hosting: open multipart file: ")) << pix.error().Message();
}

// Compares whole messages, because hosts differ in detail. An empty error text leaves a trailing
// colon and space for ptscreens but is dropped for reelflix, and sharex prefers message to error.
TEST_F(UploadersTest, RefusalsStatusesAndBadAnswers) {
  struct Case {
    std::string host, path, answer;
    int status;
    std::string want;
  };
  // The status is judged before the body: for imgbb, {} gives the plain failure message only with
  // status 200, and with 201 the message names the status. A link in the reply does not outweigh a
  // refusal, as the onlyimage and lensdump rows with image links show.
  const std::vector<Case> cases = {
      {"imgbb", "/imgbb/1/upload", R"({"success":false})", 200, "imgbb upload failed"},
      {"imgbb", "/imgbb/1/upload", "{}", 201, "imgbb upload failed with status 201"},
      {"imgbb", "/imgbb/1/upload", R"({"success":"yes"})", 200,
       "imgbb invalid response: json: cannot unmarshal string into field success of type bool"},
      {"imgbb", "/imgbb/1/upload", "not json", 200, "imgbb invalid response: invalid character in JSON input"},
      {"dalexni", "/dalexni/1/upload", R"({"success":false})", 200, "dalexni upload failed"},
      {"onlyimage", "/onlyimage/api/1/upload", R"({"success":false,"data":{"image":{"url":"x"}}})", 200,
       "onlyimage upload failed"},
      {"lensdump", "/lensdump/api/1/upload", R"({"status_code":400,"data":{"image":{"url":"x"}}})", 200,
       "lensdump upload failed"},
      {"lensdump", "/lensdump/api/1/upload", R"({"status_code":200.5})", 200,
       "lensdump invalid response: json: cannot unmarshal number into field status_code of type int"},
      {"utppm", "/utppm/api/1/upload", "{}", 500, "utppm upload failed with status 500"},
      {"ptscreens", "/ptscreens/api/1/upload", R"({"error":{"message":"too big"}})", 200,
       "ptscreens upload failed: too big"},
      {"ptscreens", "/ptscreens/api/1/upload", R"({})", 200, "ptscreens upload failed: "},
      {"passtheimage", "/passtheimage/api/1/upload", R"({"image":{"url":"https://p/x.png"}})", 200,
       "passtheimage upload failed"},
      {"passtheimage", "/passtheimage/api/1/upload", R"({"status_code":400,"error":{"message":"nope","code":5}})", 200,
       "passtheimage upload failed: nope"},
      {"passtheimage", "/passtheimage/api/1/upload", R"({"status_code":200})", 200, "passtheimage upload failed"},
      {"reelflix", "/reelflix/api/1/upload", R"({"status_code":403,"error":{"message":""}})", 200,
       "reelflix upload failed"},
      {"reelflix", "/reelflix/api/1/upload", R"({"status_code":200})", 200, "reelflix upload failed"},
      {"thr", "/thr/api/1/upload", R"({"image":{"url":"  "},"error":{"message":"bad key"}})", 200,
       "thr upload failed: bad key"},
      {"thr", "/thr/api/1/upload", R"({})", 200, "thr upload failed"},
      {"pixhost", "/pixhost/images", R"({"show_url":"x"})", 200, "pixhost upload failed"},
      {"pixhost", "/pixhost/images", "{}", 201, "pixhost upload failed with status 201"},
      {"zipline", "/zipline/api/upload", R"({"files":[" "]})", 200, "zipline upload failed"},
      {"zipline", "/zipline/api/upload", R"({"files":[1]})", 200,
       "zipline invalid response: json: cannot unmarshal number into field files of type string"},
      {"seedpool_cdn", "/seedpool/upload", R"({"files":[]})", 201, "seedpool upload failed"},
      {"seedpool_cdn", "/seedpool/upload", "{}", 202, "seedpool upload failed with status 202"},
      {"sharex", "/dc/api/upload", R"({"message":"quota","error":"e"})", 200, "sharex upload failed: quota"},
      {"sharex", "/dc/api/upload", R"({"error":"denied"})", 200, "sharex upload failed: denied"},
      {"sharex", "/dc/api/upload", R"({})", 200, "sharex upload failed"},
  };
  config::Config cfg = allKeys(server);
  auto reg = registry(cfg);
  std::string path = image();
  for (const Case& c : cases) {
    // Several rows share a path, so the reply is set anew for each row, just before its upload.
    server.Respond("POST", c.path, FakeResponse::JSON(c.answer, c.status));
    auto got = reg.at(c.host)->Upload(ctx, path);
    ASSERT_FALSE(got) << c.host << " " << c.answer;
    EXPECT_EQ(got.error().Message(), c.want) << c.host << " " << c.answer;
  }
}

TEST_F(UploadersTest, AnswersPastTheCapFailToDecode) {
  auto reg = registry(allKeys(server));
  // The thumbnail link comes early and the whole text is valid JSON, but 70000 padding bytes push
  // the closing quote past the cap. The cut text ends inside a string, so decoding must fail and
  // the link already read must not be used.
  std::string big = R"({"th_url":"https://t1.pixhost.to/thumbs/1/a.png","pad":")" + std::string(70000, 'x') + "\"}";
  server.Respond("POST", "/pixhost/images", FakeResponse::JSON(big));
  auto got = reg.at("pixhost")->Upload(ctx, image());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("pixhost invalid response: ")) << got.error().Message();
}

// The embed link is looked for in medium first and then in thumb, with a value of only spaces
// treated as missing. RawURL is taken from image.url whichever of them wins.
TEST_F(UploadersTest, ImgbbFallsBackToTheThumbWhenMediumIsBlank) {
  server.Respond("POST", "/imgbb/1/upload",
                 FakeResponse::JSON(R"({"success":true,"data":{"image":{"url":"F"},"thumb":{"url":"T"},
                                       "medium":{"url":"  "}}})"));
  auto got = registry(allKeys(server)).at("imgbb")->Upload(ctx, image());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ImgURL, "T");
  EXPECT_EQ(got->RawURL, "F");
}

TEST_F(UploadersTest, SeedpoolPicksThumbnailThenVariants) {
  struct Case {
    std::string file;
    std::string want;
  };
  // Each row shows the next choice in line: thumbnail_url, variants.thumb, variants.medium, then
  // url itself. The second row has both variants, to prove that thumb beats medium.
  const Case cases[] = {
      {R"({"url":"U","thumbnail_url":" TH ","variants":{"thumb":"VT"}})", "TH"},
      {R"({"url":"U","variants":{"thumb":"VT","medium":"VM"}})", "VT"},
      {R"({"url":"U","variants":{"medium":"VM"}})", "VM"},
      {R"({"url":"U"})", "U"},
  };
  auto reg = registry(allKeys(server));
  for (const Case& c : cases) {
    server.Respond("POST", "/seedpool/upload", FakeResponse::JSON(R"({"files":[)" + c.file + "]}"));
    auto got = reg.at("seedpool_cdn")->Upload(ctx, image());
    ASSERT_TRUE(got) << c.file;
    EXPECT_EQ(got->ImgURL, c.want) << c.file;
    EXPECT_EQ(got->RawURL, "U");
  }
}

// --- Batches.

std::string hdbAnswer(size_t n, size_t from = 0) {
  std::string out;
  // Blocks are numbered from the given start, so hdbAnswer(1, 2) yields the single block 2 and
  // replies to successive requests can continue one sequence.
  for (size_t i = from; i < from + n; ++i) {
    out += Sprintf("[url=https://img.hdbits.org/%d][img]https://t.hdbits.org/%d.jpg[/img][/url]\n", int64_t(i),
                   int64_t(i));
  }
  return out;
}

TEST_F(UploadersTest, HDBSendsGalleriesOfNine) {
  // Running count of files received, from which the handler numbers its links. With 10 files the
  // first request gets 0 to 8 and the second gets 9, which matches path order only if the
  // galleries are sent one after another.
  std::atomic<size_t> sent{0};
  server.Handle("POST", "/hdb/upload_api.php", [&](const RecordedRequest& r) {
    size_t files = 0;
    // Plain form fields are parts too, so only those with a file are counted.
    for (const auto& p : r.parts) files += p.IsFile() ? 1 : 0;
    // fetch_add returns the count before the addition, which is the number of this gallery's first
    // image.
    size_t from = sent.fetch_add(files);
    return FakeResponse::Text(hdbAnswer(files, from));
  });
  auto reg = registry(allKeys(server));
  const auto* hdb = dynamic_cast<const namedBatchUploader*>(reg.at("hdb").get());
  ASSERT_NE(hdb, nullptr);
  // One full gallery, one image over, and two full galleries plus one.
  for (size_t n : {size_t{9}, size_t{10}, size_t{19}}) {
    server.ClearRequests();
    // The expected links start at 0 in every round, so the count has to start again before the
    // upload.
    sent = 0;
    std::vector<std::string> paths;
    for (size_t i = 0; i < n; ++i) paths.push_back(image(Sprintf("s%02d.png", int64_t(i))));
    auto got = hdb->UploadBatchWithName(ctx, paths, "  My Release  ");
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->size(), n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ((*got)[i].ImgURL, Sprintf("https://t.hdbits.org/%d.jpg", int64_t(i)));
      // The reply gives only the page and the thumbnail. The full-size link is made from the
      // thumbnail by changing the host's leading t to i.
      EXPECT_EQ((*got)[i].RawURL, Sprintf("https://i.hdbits.org/%d.jpg", int64_t(i)));
      EXPECT_EQ((*got)[i].WebURL, Sprintf("https://img.hdbits.org/%d", int64_t(i)));
    }
    auto reqs = server.Requests();
    // Rounds up: 9 files give 17 / 9 = 1 request, 10 give 18 / 9 = 2 and 19 give 27 / 9 = 3.
    ASSERT_EQ(reqs.size(), (n + 8) / 9) << n;
    const auto& first = reqs.front();
    EXPECT_EQ(first.Part("galleryname")->content, "My Release");
    EXPECT_EQ(first.Part("galleryoption")->content, "1");
    EXPECT_EQ(first.Part("thumbsize")->content, "w300");
    EXPECT_EQ(first.Part("username")->content, "hdbuser");
    EXPECT_EQ(first.Part("passkey")->content, "hdbpass");
    ASSERT_NE(first.Part("images_files[0]"), nullptr);
    EXPECT_EQ(first.Part("images_files[0]")->file_name, "s00.png");
    EXPECT_EQ(first.Part("images_files[8]")->file_name, "s08.png");
    if (n > 9) {
      // The index in the field name starts again at 0 in each request, so the tenth file is
      // images_files[0] of the second gallery, which keeps the same trimmed name.
      EXPECT_EQ(reqs[1].Part("images_files[0]")->file_name, "s09.png");
      EXPECT_EQ(reqs[1].Part("galleryname")->content, "My Release");
    }
  }
}

// Upload keeps the extension in the gallery name, unlike buildHDBGalleryName, which would turn
// a.png into a.
TEST_F(UploadersTest, HDBSingleUploadNamesTheGalleryAfterTheFile) {
  server.Respond("POST", "/hdb/upload_api.php", FakeResponse::Text(hdbAnswer(1)));
  auto got = registry(allKeys(server)).at("hdb")->Upload(ctx, image("a.png"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(server.LastRequest()->Part("galleryname")->content, "a.png");
}

TEST_F(UploadersTest, HDBFailures) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  // Each upload sends three images, so any other number of blocks is an error and no partial list
  // comes back. A 500 fails even with three good blocks, and a block with an empty page link does
  // not count.
  const Case cases[] = {
      {500, hdbAnswer(3), "hdb upload failed with status 500"},
      {200, "<html>error</html>", "hdb upload did not return image bbcode"},
      {200, hdbAnswer(2), "hdb upload returned 2 images for 3 uploads"},
      // The third block lies past the 64 KiB that are read.
      {200, hdbAnswer(2) + std::string(70000, ' ') + hdbAnswer(1, 2), "hdb upload returned 2 images for 3 uploads"},
      {200, "[url=][img]x[/img][/url]", "hdb upload did not return image bbcode"},
  };
  auto reg = registry(allKeys(server));
  // hdb offers the batch interface without a name as well as the named one.
  const auto* hdb = dynamic_cast<const batchUploader*>(reg.at("hdb").get());
  std::vector<std::string> paths{image("a.png"), image("b.png"), image("c.png")};
  for (const Case& c : cases) {
    server.Respond("POST", "/hdb/upload_api.php", FakeResponse::Text(c.body, c.status));
    auto got = hdb->UploadBatch(ctx, paths);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().Message(), c.want);
  }
  auto empty = hdb->UploadBatch(ctx, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "image hosting: no HDB images to upload");
}

// Only the first path matters, and only the last extension is cut, so the dots in
// Movie.2020.1080p-01 survive. A name with nothing left, as with .png, falls back to the default.
// Spaces around the path and around the remaining name are removed.
TEST(HDBGalleryNameTest, FileNameWithoutExtension) {
  EXPECT_EQ(buildHDBGalleryName({"/shots/Movie.2020.1080p-01.png", "/shots/b.png"}), "Movie.2020.1080p-01");
  EXPECT_EQ(buildHDBGalleryName({".png"}), "pomex");
  EXPECT_EQ(buildHDBGalleryName({"shots/Movie"}), "Movie");
  EXPECT_EQ(buildHDBGalleryName({"  /x/ name .jpg "}), "name");
  EXPECT_EQ(buildHDBGalleryName({}), "pomex");
}

TEST_F(UploadersTest, LostimgSendsChunksOfFifty) {
  server.Handle("POST", "/lostimg/api/v1/images", [](const RecordedRequest& r) {
    std::string urls;
    for (const auto& p : r.parts) {
      if (!p.IsFile()) continue;
      // The link repeats the file name, so the results can be matched to the paths; the comma goes
      // before every link but the first.
      urls += std::string(urls.empty() ? "" : ",") + "\"https://lostimg/" + p.file_name + "\"";
    }
    return FakeResponse::JSON("{\"urls\":[" + urls + "]}");
  });
  auto reg = registry(allKeys(server));
  const auto* lost = dynamic_cast<const batchUploader*>(reg.at("lostimg").get());
  for (size_t n : {size_t{50}, size_t{51}}) {
    server.ClearRequests();
    std::vector<std::string> paths;
    for (size_t i = 0; i < n; ++i) paths.push_back(image(Sprintf("l%02d.png", int64_t(i))));
    auto got = lost->UploadBatch(ctx, paths);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->size(), n);
    // For 51 files this is l50.png, the only file in the second request, so results of later
    // chunks must be appended after earlier ones.
    EXPECT_EQ(got->back().RawURL, Sprintf("https://lostimg/l%02d.png", int64_t(n - 1)));
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), n == 50 ? 1u : 2u);
    // Exactly 50 parts means that the files are sent alone, with no form fields beside them.
    EXPECT_EQ(reqs[0].parts.size(), 50u);
    EXPECT_EQ(reqs[0].parts[0].name, "file[]");
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer lostimg-key");
  }
}

TEST_F(UploadersTest, LostimgAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string want;  // "" for success with the link "https://one"
  };
  // A single url serves when urls is absent, and urls wins when both are there. The number of
  // links must equal the number of files, none may be blank, and 201 is refused, unlike for
  // seedpool and sharex.
  const Case cases[] = {
      {200, R"({"url":" https://one "})", ""},
      {200, R"({"urls":["https://one"],"url":"ignored"})", ""},
      {201, R"({"url":"https://one"})", "lostimg upload failed with status 201"},
      {200, R"({"error":"  quota exceeded "})", "lostimg upload failed: quota exceeded"},
      {200, R"({"urls":"x"})", "lostimg invalid response: json: cannot unmarshal string into field urls of type []string"},
      {200, R"({"urls":["a","b"]})", "lostimg upload returned 2 images for 1 uploads"},
      {200, R"({"urls":[" "]})", "lostimg upload returned empty image URL"},
  };
  auto reg = registry(allKeys(server));
  std::string path = image();
  for (const Case& c : cases) {
    server.Respond("POST", "/lostimg/api/v1/images", FakeResponse::JSON(c.body, c.status));
    auto got = reg.at("lostimg")->Upload(ctx, path);
    if (c.want.empty()) {
      ASSERT_TRUE(got) << c.body << ": " << got.error().Message();
      // The defaulted comparison covers all three fields: the one link serves as embed, full-size
      // and page link.
      EXPECT_EQ(*got, (uploadResult{"https://one", "https://one", "https://one"}));
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }
  auto empty = dynamic_cast<const batchUploader*>(reg.at("lostimg").get())->UploadBatch(ctx, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "image hosting: no Lostimg images to upload");
}

TEST_F(UploadersTest, CancelledContextAbortsTheRequest) {
  // The reply is held back for five seconds so that the upload is still waiting when the cancel
  // comes. If cancellation were ignored, {} would arrive and give the plain imgbb failure, which
  // the checks below would reject.
  server.Respond("POST", "/imgbb/1/upload", [] {
    FakeResponse r = FakeResponse::JSON("{}");
    r.delay = std::chrono::seconds(5);
    return r;
  }());
  auto [c, cancel] = WithCancel(ctx);
  // The jthread joins when it goes out of scope, so it cannot outlive the test. The init capture
  // gives it its own copy of cancel.
  std::jthread canceller([&, cancel = cancel] {
    // Waits until the server has the request, so that the cancel hits a request in flight and not
    // one yet to be sent. The 60 seconds are only an upper limit.
    server.WaitForRequests(1, std::chrono::seconds(60));
    cancel();
  });
  auto got = registry(allKeys(server)).at("imgbb")->Upload(c, image());
  ASSERT_FALSE(got);
  // The message is wrapped with context on the way up, so the cause is looked for with errors::Is
  // and not by comparing the error itself.
  EXPECT_TRUE(errors::Is(got.error(), ErrCanceled)) << got.error().Message();
  EXPECT_TRUE(got.error().Message().starts_with("image hosting: send form request to ")) << got.error().Message();
}

}  // namespace
}  // namespace pomex::imagehosting
