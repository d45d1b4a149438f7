// A site's answer to an upload, read through the adapter kit as an upload reads it: sent over
// loopback, the reply read within the adapter's cap, its body handed to the site's reader (the
// UNIT3D reply rules; NBL's, CZT's and ANT's readers; the kit's member reader with DC's
// members). The replies are of hostile shapes (a bare array, a refusal whose "data" is that
// array, each just under the cap and of 4 MiB, 400,000 keys, 100,000 levels of nesting). Each
// case reports the body's size, its throughput and the peak heap the upload used beyond what it
// used for a small reply ("peak_x_body": that peak over the body's size).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../heap_peak.h"
#include "api/logger.h"
#include "trackers/impl/ant/adapter.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/czt/adapter.h"
#include "trackers/impl/nbl/adapter.h"
#include "trackers/impl/unit3d/adapter.h"
#include "trackers/impl/unit3d/reply_rules.h"

namespace {

namespace kit = pomex::trackers::impl::commonhttp;

constexpr size_t kBody = size_t{4} << 20;
// The server writes its answer in pieces of this size, so that it holds no copy of its own.
constexpr size_t kWriteChunk = 64 << 10;

std::string ArrayOfEmptyTexts(size_t bytes) {
  std::string s = "[";
  s.reserve(bytes + 4);
  while (s.size() + 4 < bytes) s += s.size() > 1 ? ",\"\"" : "\"\"";
  return s + "]";
}

std::string ManyKeys(size_t keys) {
  std::string s = "{";
  for (size_t i = 0; i < keys; ++i) s += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return s + "\"success\":false}";
}

std::string DeepNesting(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += "{\"data\":";
  return s + "1" + std::string(levels, '}');
}

struct Shape {
  const char* name;
  std::function<std::string()> build;
};

std::string DataArray(size_t bytes) {
  return R"({"success":false,"message":"refused","data":)" + ArrayOfEmptyTexts(bytes) + "}";
}

// Just under the reply's cap, read and parsed whole.
constexpr size_t kUnderCap = static_cast<size_t>(pomex::trackers::impl::unit3d::kUploadReplyCap) - 64;

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"bare_array_under_cap", [] { return ArrayOfEmptyTexts(kUnderCap); }},
      {"data_array_under_cap", [] { return DataArray(kUnderCap); }},
      {"bare_array_4MiB", [] { return ArrayOfEmptyTexts(kBody); }},
      {"data_array_4MiB", [] { return DataArray(kBody); }},
      {"object_400000_keys", [] { return ManyKeys(400000); }},
      {"nesting_100000_levels", [] { return DeepNesting(100000); }},
  };
  return shapes;
}

// A loopback site answering every upload with the body of now.
class Site {
 public:
  Site() {
    server_.Post("/api/torrents/upload", [this](const httplib::Request&, httplib::Response& res) {
      const std::string* body = body_;
      res.set_content_provider(body->size(), "application/json",
                               [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, std::min(length, kWriteChunk));
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Site() {
    server_.stop();
    thread_.join();
  }
  void Answer(const std::string* body) { body_ = body; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/torrents/upload"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  const std::string* body_ = nullptr;
};

Site& TheSite() {
  static Site site;
  return site;
}

// A site's reader: the reply rules an upload reads its answer with, and the cap of that answer.
struct Reader {
  const char* name;
  int64_t cap;
  std::function<kit::ReplyRules()> rules;
};

// Rules whose acceptance is a reader of the body alone; every hostile reply ends as a refusal.
kit::ReplyRules BodyRules(std::function<bool(const std::string&)> read) {
  kit::ReplyRules rules;
  rules.accept = [read](const kit::Reply& r) -> pomex::Result<pomex::api::UploadSummary> {
    if (read(r.body)) return pomex::api::UploadSummary{};
    return pomex::Unexpected(pomex::errors::New("refused"));
  };
  return rules;
}

const std::vector<Reader>& Readers() {
  namespace impl = pomex::trackers::impl;
  static const std::vector<Reader> readers = {
      {"unit3d", impl::unit3d::kUploadReplyCap,
       [] {
         return impl::unit3d::unit3DReplyRules("BLU", std::make_shared<pomex::api::NopLogger>(), "https://s.example");
       }},
      {"nbl", impl::nbl::kMaxReplyBytes,
       [] { return BodyRules([](const std::string& b) { return impl::nbl::extractUploadLinkAndID(b).has_value(); }); }},
      // Its answer carries the torrent: its cap lets every shape through to the parser.
      {"czt", impl::czt::kMaxReplyBytes,
       [] { return BodyRules([](const std::string& b) { return !impl::czt::parseCZTUploadResponse(b).second; }); }},
      {"ant", impl::ant::kMaxReplyBytes,
       [] { return BodyRules([](const std::string& b) { return !impl::ant::antUploadError(200, b); }); }},
      {"dc_members", kit::kMaxJSONReplyBytes,
       [] {
         return BodyRules([](const std::string& b) {
           static constexpr std::string_view kMembers[] = {"id", "message"};
           auto got = kit::ReadReplyMembers(b, kMembers);
           return got && got->is_object() && got->contains("id");
         });
       }},
  };
  return readers;
}

// One upload of a small form, its reply read by the reader.
bool UploadOnce(const std::string& url, const Reader& reader) {
  kit::Submission sub;
  sub.tracker = "BLU";
  sub.url = url;
  sub.encoding = kit::BodyEncoding::kURLEncoded;
  sub.fields.Add("name", "Old Film 1960");
  sub.max_reply_bytes = reader.cap;
  return kit::Submit(pomex::Context(), sub, reader.rules(), kit::Locals{}).has_value();
}

// The peak heap of one upload under body, from where the heap stands before it.
size_t PeakOf(Site& site, const std::string& body, const Reader& reader) {
  site.Answer(&body);
  const size_t base = bench::StartHeapPeak();
  benchmark::DoNotOptimize(UploadOnce(site.URL(), reader));
  return bench::HeapPeakSince(base);
}

void BM_UploadReply(benchmark::State& state, const Shape* shape, const Reader* reader) {
  Site& site = TheSite();
  const std::string body = shape->build();
  const std::string small = R"({"success":false,"message":"no"})";
  // Caches (the client's, the expression engine's) fill on a first pass and are kept.
  PeakOf(site, small, *reader);
  PeakOf(site, body, *reader);
  const size_t fixed = PeakOf(site, small, *reader);
  const size_t peak = PeakOf(site, body, *reader);
  site.Answer(&body);
  for (auto _ : state) benchmark::DoNotOptimize(UploadOnce(site.URL(), *reader));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  const double beyond = peak > fixed ? static_cast<double>(peak - fixed) : 0.0;
  state.counters["body_MiB"] = static_cast<double>(body.size()) / (1 << 20);
  state.counters["peak_MiB"] = beyond / (1 << 20);
  state.counters["peak_x_body"] = beyond / static_cast<double>(body.size());
}

const bool kRegistered = [] {
  for (const Reader& r : Readers()) {
    for (const Shape& s : Shapes()) {
      benchmark::RegisterBenchmark((std::string("BM_UploadReply/") + r.name + "/" + s.name).c_str(), BM_UploadReply, &s,
                                   &r)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
