/*
 * Drives torrent injection end to end: a Service runs against a fake HTTP server that plays the
 * qBittorrent web API, and the tests look at the requests it got, the answers returned and the
 * lines logged. InjectFixture bundles that server with a temp directory, a small release and its
 * torrent; a test changes the config or the canned responses first and then calls Run, which
 * builds a new Service from them. The torrent list the server returns stands for the client's
 * state, so what it says before and after the add decides the outcome. Small tables of cases cover
 * state mapping, path maps, staged links, torrents already held, the torrent at a site's address,
 * watch folders and delays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "base/files.h"
#include "base/strings.h"
#include "bencode/bencode.h"
#include "clients/internal.h"
#include "clients/service.h"
#include "clients/test_util.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"

namespace pomex::clients {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponse;
using testing::FakeServer;
using testing::StreamWriter;

// The body matters as well as the status: FailuresOfTheAddAndTheLogin answers "Okay" with a good
// status and the login is refused. SID is the session cookie qBittorrent hands out at login.
FakeResponse loginOK() {
  FakeResponse r = FakeResponse::Text("Ok.");
  r.Header("Set-Cookie", "SID=abc; HttpOnly; path=/");
  return r;
}

config::TorrentClientConfig qbitAt(const FakeServer& s) {
  config::TorrentClientConfig c;
  c.Type = "qbit";
  c.URL = s.BaseURL();
  c.Username = "admin";
  c.Password = "pw";
  return c;
}

// No torrent client is configured here. A test must add one to cfg.TorrentClients before Run,
// because a run with no clients succeeds without a single add and would prove nothing.
struct InjectFixture {
  testing::TempDir dir;
  FakeServer qbit;
  config::Config cfg;
  api::PreparedMetadata meta;
  api::TorrentResult torrent;
  std::shared_ptr<testutil::LinesLogger> log = std::make_shared<testutil::LinesLogger>();

  InjectFixture() {
    // These are defaults: a later Respond or Handle for the same method and path takes their
    // place. The torrent list has no default, so a test that depends on the client's state must
    // set one.
    qbit.Respond("POST", "/api/v2/auth/login", loginOK());
    qbit.Respond("POST", "/api/v2/torrents/add", FakeResponse::Text("Ok."));
    // SourcePath is the release folder media/Rel, the parent of the file written, while FileList
    // names the file itself. Tests that stage links clear FileList again.
    meta.SourcePath = dir.WriteFile("media/Rel/Rel.mkv", "x").parent_path().string();
    meta.FileList = {dir.Join("media/Rel/Rel.mkv").string()};
    // The torrent is named Rel and holds Rel.mkv, which matches the layout of media/Rel/Rel.mkv on
    // disk. It carries no announce; tests about trackers write their own torrent with one.
    torrent.Path = dir.WriteFile("Rel.torrent", testutil::BuildTorrent("Rel", {{{"Rel.mkv"}, 1}}, 16384, 1)).string();
    torrent.Tracker = "BLU";
  }
  // The injection delays the service asked to wait, in order; nothing is waited for real.
  std::vector<std::chrono::seconds> waits;
  // A check that never ends is read for a short while only.
  Service::StateReads reads{std::chrono::milliseconds(300), std::chrono::milliseconds(5)};
  // The Service is new in every call, so changes to cfg, meta or torrent between two runs of one
  // fixture take effect. The log, the recorded waits and the server's requests carry over from one
  // run to the next.
  Result<api::InjectResult> Run() {
    Service svc(cfg, log);
    svc.SetStateReads(reads);
    // Recording the delay and returning OK at once lets a configured wait of seconds cost no time.
    // A sleeper that returns an error stops the injection instead, which the cancellation test
    // relies on.
    svc.SetSleeper([this](const Context&, std::chrono::seconds delay) {
      waits.push_back(delay);
      return OkStatus();
    });
    return svc.Inject(Context::Background(), meta, torrent);
  }
  // Returns copies of the add requests in the order they were recorded, leaving out logins,
  // listings and other calls. An empty result therefore means that the client was handed nothing,
  // though it may well have been asked something.
  std::vector<testing::RecordedRequest> adds() const {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : qbit.Requests()) {
      if (r.path == "/api/v2/torrents/add") out.push_back(r);
    }
    return out;
  }
};

std::string part(const testing::RecordedRequest& r, std::string_view name) {
  const testing::RecordedPart* p = r.Part(name);
  return p ? p->content : (r.FormValue(name).empty() && !r.Part(name) ? std::string("<none>") : r.FormValue(name));
}

// The info hash of torrent bytes.
std::string siteHash(const std::string& data) {
  bencode::DecodeOptions o;
  // The info hash is the SHA-1 of the info dictionary exactly as it is encoded in the torrent.
  // Keeping the raw bytes avoids hashing a decoded and re-encoded copy, which could differ.
  o.raw_top_level_keys = {"info"};
  Result<bencode::Value> top = bencode::Decode(data, o);
  // Data that does not decode, is not a dictionary or has no info entry gives an empty hash rather
  // than a failure.
  if (!top || !top->IsDict() || !top->Find("info")) return "";
  return internal::sha1Hex(top->Find("info")->AsRaw().bytes);
}

// The info hash of a torrent file, as the client knows the torrent.
std::string fileHash(const std::string& path, const api::PreparedMetadata& meta) {
  // Reads at most 1 << 20 bytes, 1 MiB, and lets the library's own validation compute the hash. A
  // file that cannot be read gives "", so a caller that depends on the hash should check its
  // length, as the first test does with 40.
  Result<std::string> data = files::ReadFile(path, 1 << 20);
  return data ? internal::validateTorrentData("", *data, false, false, meta).infoHash : "";
}

// A client on this machine without a path mapping is told where the release lies and checks
// it; its answer comes back with the injection. The client is asked by the hash of the file it
// was given, not the one the torrent was reported with (the program's own).
TEST(InjectTest, AddsByFileWithTheClientsOptions) {
  InjectFixture f;
  config::TorrentClientConfig c = qbitAt(f.qbit);
  c.Category = "movies";
  // The padded " a " is trimmed and the empty entry dropped, so the client is sent "a,b" and no
  // blank tag between two commas.
  c.QbitTagsValue = {" a ", "", "b"};
  f.cfg.TorrentClients["qb"] = c;
  f.torrent.URL = "https://tracker/dl/1";  // a file is preferred
  std::string hash = fileHash(f.torrent.Path, f.meta);
  ASSERT_EQ(hash.size(), 40u);
  // The client lists the torrent once it was added, under its own hash.
  std::atomic<bool> added{false};
  // The list must stay empty until this add arrives. If the hash were listed from the start, the
  // torrent would count as one the client already holds and no add would be sent.
  f.qbit.Handle("POST", "/api/v2/torrents/add", [&](const testing::RecordedRequest&) {
    added = true;
    return FakeResponse::Text("Ok.");
  });
  f.qbit.Handle("GET", "/api/v2/torrents/info", [&](const testing::RecordedRequest&) {
    // checkingUP never gives way to another state here, so the service reads until the fixture's
    // 300 ms limit is over and then answers "checking".
    return FakeResponse::JSON(added ? R"([{"hash":")" + hash + R"(","state":"checkingUP"}])" : std::string("[]"));
  });
  // Forty times 'f' has the shape of an info hash but matches nothing the client lists. Had the
  // service looked the torrent up by it, the checkingUP entry would not be found and the state
  // below would differ.
  f.torrent.InfoHash = std::string(40, 'f');
  auto got = f.Run();
  ASSERT_TRUE(got) << f.log->All();
  auto adds = f.adds();
  ASSERT_EQ(adds.size(), 1u);
  // A "torrents" part means the file's bytes were uploaded. An add by address carries a "urls"
  // field instead, although URL is set here too.
  EXPECT_NE(adds[0].Part("torrents"), nullptr);
  EXPECT_EQ(part(adds[0], "category"), "movies");
  EXPECT_EQ(part(adds[0], "tags"), "a,b");
  EXPECT_EQ(part(adds[0], "skip_checking"), "<none>");  // not skipped: the client checks the files
  EXPECT_EQ(part(adds[0], "paused"), "false");
  EXPECT_EQ(part(adds[0], "autoTMM"), "false");
  EXPECT_EQ(part(adds[0], "savepath"), f.dir.Join("media/Rel").string() + "/");
  EXPECT_TRUE(f.log->Has(api::LogLevel::kInfo, "clients: added torrent file to qbit client=qb tracker=BLU linked=false"));
  ASSERT_EQ(got->Clients.size(), 1u);
  // State is the service's own small vocabulary and ClientState the client's raw word, so
  // "checkingUP" appears as "checking" in one and unchanged in the other.
  const api::ClientInjection& a = got->Clients[0];
  EXPECT_EQ(a.Client, "qb");
  EXPECT_EQ(a.State, "checking");
  EXPECT_EQ(a.ClientState, "checkingUP");
  EXPECT_TRUE(a.HashCheck);
  EXPECT_EQ(a.SavePath, f.dir.Join("media/Rel").string() + "/");
}

// A client elsewhere chooses its own folder: no save path and no check are sent for it.
TEST(InjectTest, ARemoteClientWithoutMappingGetsNoSavePath) {
  EXPECT_TRUE(internal::qbitIsLocal("http://127.0.0.1:8080"));
  EXPECT_TRUE(internal::qbitIsLocal("http://localhost:8080"));
  EXPECT_TRUE(internal::qbitIsLocal("http://[::1]:8080"));
  EXPECT_FALSE(internal::qbitIsLocal("http://192.168.1.5:8080"));
  EXPECT_FALSE(internal::qbitIsLocal("http://seedbox.example:8080"));
  EXPECT_FALSE(internal::qbitIsLocal("not a url"));
}

// Maps the client's raw state and progress to an answer. Checking states stay open, and upload
// states count as seeding even when paused. A download state is an error even at 0.4 progress,
// since the release was handed over complete and nothing should be left to fetch. metaDL says
// nothing about the files yet, so it stays "added".
TEST(InjectTest, ClientStatesBecomeAnswers) {
  const std::string missing = "qBittorrent cannot find the files at /d/Rel/: it is not seeding";
  struct Case {
    const char* state;
    double progress;
    const char* want;
    std::string message;
  } cases[] = {{"checkingUP", 0, "checking", ""},
               {"checkingResumeData", 0, "checking", ""},
               {"queuedForChecking", 0, "checking", ""},
               {"uploading", 1, "seeding", ""},
               {"stalledUP", 1, "seeding", ""},
               {"pausedUP", 1, "seeding", ""},
               {"missingFiles", 0, "error", missing},
               {"error", 0, "error", "qBittorrent reports an error for the torrent at /d/Rel/: it is not seeding"},
               // Handed over complete, a torrent that still downloads finds no files where it looks.
               {"stalledDL", 0, "error", missing},
               {"downloading", 0.4, "error", missing},
               {"stoppedDL", 0, "error", missing},
               {"metaDL", 0, "added", ""}};
  for (const Case& c : cases) {
    qbittorrent::Torrent t;
    t.State = c.state;
    t.Progress = c.progress;
    t.SavePath = "/d/Rel/";
    // The folder passed in differs from the torrent's own SavePath on purpose: the expected
    // messages name /d/Rel/, which shows that the client's folder wins over the one it was told.
    api::ClientInjection a = internal::qbitAnswer("qb", t, "/elsewhere/");
    EXPECT_EQ(a.State, c.want) << c.state;
    EXPECT_EQ(a.ClientState, c.state);
    EXPECT_EQ(a.Message, c.message) << c.state;
  }
  // Without the client's own folder, the one it was told.
  qbittorrent::Torrent bare;
  // SavePath is left empty, so the message has to fall back on the folder given as the argument.
  bare.State = "missingFiles";
  EXPECT_EQ(internal::qbitAnswer("qb", bare, "/told/").Message,
            "qBittorrent cannot find the files at /told/: it is not seeding");
  // A client that lists nothing yet has accepted the torrent all the same.
  InjectFixture f;
  f.cfg.TorrentClients["qb"] = qbitAt(f.qbit);
  // The list stays empty before and after the add. The torrent is therefore added, looked for
  // until the read limit is over, and answered as "added" rather than as an error.
  f.qbit.Respond("GET", "/api/v2/torrents/info", FakeResponse::JSON("[]"));
  auto got = f.Run();
  ASSERT_TRUE(got) << f.log->All();
  ASSERT_EQ(got->Clients.size(), 1u);
  EXPECT_EQ(got->Clients[0].State, "added");
}

// The client lists these torrents, one list per request, the last one from then on.
void listInTurn(FakeServer& qbit, std::vector<std::string> lists) {
  // The handler outlives this function and may be copied, while an atomic cannot be. Sharing the
  // counter through a pointer keeps one count for all copies.
  auto calls = std::make_shared<std::atomic<size_t>>(0);
  qbit.Handle("GET", "/api/v2/torrents/info", [calls, lists](const testing::RecordedRequest&) {
    size_t n = (*calls)++;
    // The index stops at the last list: with three lists, requests 0, 1 and 2 get their own and
    // request 5 gets lists[2] again. The vector must hold at least one list, because size() - 1
    // would wrap round on an empty one.
    return FakeResponse::JSON(lists[std::min(n, lists.size() - 1)]);
  });
}

// The save path is fixed at /d/, which is why the messages expected by the callers name that
// folder. Progress is written in decimal form, so 0.5 becomes 0.500000 in the JSON.
std::string listed(const std::string& hash, const std::string& state, double progress = 0) {
  return R"([{"hash":")" + hash + R"(","state":")" + state + R"(","progress":)" + std::to_string(progress) +
         R"(,"save_path":"/d/"}])";
}

// After the add the state is read until it leaves the checking states, however many reads that
// takes within the bound; a check longer than the bound is answered as checking.
TEST(InjectTest, TheStateIsReadUntilTheCheckEnds) {
  const std::string missing = "qBittorrent cannot find the files at /d/: it is not seeding";
  // The states in between show what does not end the reading: the checking states, an empty list
  // and metaDL are all read past. metaDL maps to "added" when seen alone, yet here the service
  // goes on until "uploading" appears.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> states;  // "" lists nothing
    const char* wantState;
    std::string wantMessage;
  } cases[] = {
      {"resume data checked, no files",
       {{"checkingResumeData", 0}, {"checkingResumeData", 0}, {"missingFiles", 0}},
       "error",
       missing},
      {"a long check that ends complete", {{"checkingDL", 0.5}, {"checkingDL", 0.7}, {"stalledUP", 1}}, "seeding", ""},
      {"listed late, then checked",
       {{"", 0}, {"metaDL", 0}, {"queuedForChecking", 0}, {"uploading", 1}},
       "seeding",
       ""},
      {"a check past the bound", {{"checkingUP", 0.1}}, "checking", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InjectFixture f;
    // A check that settles is read until it does, however slow the machine: its bound is never
    // reached. Only the check that never ends meets the short bound, and reads "checking" after any
    // number of reads.
    if (std::string(c.wantState) != "checking") f.reads.limit = std::chrono::minutes(2);
    f.cfg.TorrentClients["qb"] = qbitAt(f.qbit);
    const std::string hash = fileHash(f.torrent.Path, f.meta);
    // The service looks at the list once before adding, to see whether the client holds the
    // torrent already. This empty list answers that look; without it the first state would be
    // taken for a torrent already held and nothing would be added.
    std::vector<std::string> lists = {"[]"};  // before the add
    // Each state fills eight lists in a row. The case listed late has four states, so 1 + 4 * 8 =
    // 33 lists, and "uploading" first appears at index 25: the service must read past 24 unsettled
    // lists after the add before it gets its answer.
    for (const auto& [state, progress] : c.states) {
      // A check reads the same many times over: more reads than a fixed few.
      for (int i = 0; i < 8; ++i) lists.push_back(state.empty() ? "[]" : listed(hash, state, progress));
    }
    listInTurn(f.qbit, lists);
    auto got = f.Run();
    ASSERT_TRUE(got) << f.log->All();
    ASSERT_EQ(got->Clients.size(), 1u);
    EXPECT_EQ(got->Clients[0].State, c.wantState) << got->Clients[0].ClientState;
    EXPECT_EQ(got->Clients[0].Message, c.wantMessage);
    // The answer carries the hash of the file handed over. ReadInjected needs it later to find the
    // torrent again.
    EXPECT_EQ(got->Clients[0].Hash, hash);
  }
}

// Read again, each answer is what its client lists now by the answer's hash.
TEST(InjectTest, AnswersAreReadAgainFromTheirClients) {
  // Three distinct values in the shape of info hashes; no torrent file is needed, since reading
  // again works from the hash in the answer alone.
  const std::string h1(40, 'a'), h2(40, 'b'), h3(40, 'c');
  // Each answer remembers /told/ as its folder, while listed() reports /d/. The two differ so that
  // the test can see which one ends up in the message and which one in SavePath.
  auto answer = [](std::string client, std::string state, std::string clientState, std::string hash) {
    api::ClientInjection a;
    a.Client = std::move(client);
    a.State = std::move(state);
    a.ClientState = std::move(clientState);
    a.Hash = std::move(hash);
    a.SavePath = "/told/";
    return a;
  };
  // An empty list means different things by what was known before: a torrent that was seeding is
  // gone and becomes an error, while one that was added and not yet seen stays "added". An answer
  // that is held, has no hash or names a client not in the config comes back unchanged, whatever
  // the list says.
  struct Case {
    const char* name;
    api::ClientInjection was;
    std::string list;  // what the client lists
    const char* wantState;
    std::string wantMessage;
  } cases[] = {
      {"checked, the files missing", answer("qb", "checking", "checkingResumeData", h1), listed(h1, "missingFiles"),
       "error", "qBittorrent cannot find the files at /d/: it is not seeding"},
      {"checked, complete", answer("qb", "checking", "checkingUP", h1), listed(h1, "stalledUP", 1), "seeding", ""},
      {"seeding, then removed", answer("qb", "seeding", "stalledUP", h1), "[]", "error", std::string(kQbitTorrentGone)},
      {"never listed yet", answer("qb", "added", "", h1), "[]", "added", ""},
      {"held for another tracker", answer("qb", "held", "", h1), listed(h1, "missingFiles"), "held", ""},
      {"no hash", answer("qb", "checking", "checkingUP", ""), listed(h1, "stalledUP", 1), "checking", ""},
      {"a client no longer set up", answer("gone", "checking", "checkingUP", h1), listed(h1, "stalledUP", 1),
       "checking", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InjectFixture f;
    f.cfg.TorrentClients["qb"] = qbitAt(f.qbit);
    f.qbit.Respond("GET", "/api/v2/torrents/info", FakeResponse::JSON(c.list));
    // This Service has not injected anything. What ReadInjected needs must come from the answers
    // passed in and from the config, so it works for answers that an earlier Service gave.
    Service svc(f.cfg, f.log);
    std::vector<api::ClientInjection> now = svc.ReadInjected(Context::Background(), {c.was});
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].State, c.wantState);
    EXPECT_EQ(now[0].Message, c.wantMessage);
    EXPECT_EQ(now[0].Hash, c.was.Hash);
    // The folder recorded at injection is kept even though the list reports /d/; the client's
    // folder shows up in the message alone.
    EXPECT_EQ(now[0].SavePath, "/told/");
  }
  // One list per client for all its hashes; what the client was handed in place of the upload
  // stays an error in those words; an unreachable client leaves its answers as they were.
  InjectFixture f;
  f.cfg.TorrentClients["qb"] = qbitAt(f.qbit);
  config::TorrentClientConfig down = qbitAt(f.qbit);
  // A loopback port where no server is expected to listen, so the connection fails at once rather
  // than waiting for a timeout.
  down.URL = "http://127.0.0.1:1";
  f.cfg.TorrentClients["down"] = down;
  f.qbit.Respond("GET", "/api/v2/torrents/info",
                 FakeResponse::JSON(R"([{"hash":")" + h1 + R"(","state":"stalledUP","progress":1},{"hash":")" + h2 +
                                    R"(","state":"stalledUP","progress":1}])"));
  // Here the warning and the message hold the same words. The list reports this hash as stalledUP,
  // which would otherwise turn into "seeding", yet the client seeds something other than the
  // upload, so the error and its words must outlast the second reading.
  api::ClientInjection differs = answer("qb", "error", "stalledUP", h2);
  differs.Warning = differs.Message = "the site's torrent is not the upload";
  std::vector<api::ClientInjection> now =
      Service(f.cfg, f.log)
          .ReadInjected(Context::Background(), {answer("qb", "checking", "checkingUP", h1), differs,
                                                answer("down", "checking", "checkingUP", h3)});
  ASSERT_EQ(now.size(), 3u);
  // The answers come back in the order they were passed in, across clients: the first two belong
  // to "qb" and the third to "down".
  EXPECT_EQ(now[0].State, "seeding");
  EXPECT_EQ(now[1].State, "error");
  EXPECT_EQ(now[1].Message, "the site's torrent is not the upload");
  EXPECT_EQ(now[1].ClientState, "stalledUP");
  EXPECT_EQ(now[2].State, "checking");
  size_t lists = 0;
  // The comparison adds 1 for a match and 0 otherwise. Two answers belong to "qb", so a count of 1
  // shows that they shared one request; "down" points at another port and is not counted here.
  for (const auto& r : f.qbit.Requests()) lists += r.path == "/api/v2/torrents/info";
  EXPECT_EQ(lists, 1u);
  EXPECT_TRUE(f.log->Has(api::LogLevel::kWarn, "clients: down torrent states not read again"));
}

TEST(InjectTest, CrossSeedCategoryTrackerTagMappingAndAutoTMM) {
  InjectFixture f;
  config::TorrentClientConfig c = qbitAt(f.qbit);
  c.Category = "movies";
  // Used in place of Category because the torrent is marked as a cross-seed below. With both set,
  // "cross" must be the one that is sent.
  c.QbitCrossCategory = "cross";
  // Adds the torrent's tracker name as a tag. No other tags are configured, so "BLU" is the whole
  // value.
  c.UseTrackerAsTag = true;
  // LocalPath and RemotePath are lists whose entries belong together by position. The release in
  // media/Rel lies under the local entry, so that prefix is swapped for /data and the client is
  // told /data/Rel/.
  c.LocalPath = {f.dir.Join("media").string()};
  c.RemotePath = {"/data"};
  // The path is given as this machine sees it, not as the client does: it covers media, and the
  // release below it gets automatic management although the save path sent is under /data.
  c.AutomaticManagementPaths = {f.dir.Join("media").string()};
  f.cfg.TorrentClients["qb"] = c;
  f.torrent.CrossSeed = true;
  ASSERT_TRUE(f.Run()) << f.log->All();
  auto add = f.adds().at(0);
  EXPECT_EQ(part(add, "category"), "cross");
  EXPECT_EQ(part(add, "tags"), "BLU");
  EXPECT_EQ(part(add, "savepath"), "/data/Rel/");
  EXPECT_EQ(part(add, "autoTMM"), "true");
}

// A client on this machine under a path map: the check is skipped only where the mapped path
// holds the release, else it would seed files it does not have.
TEST(InjectTest, AMappedPathThatLacksTheReleaseIsChecked) {
  struct Case {
    std::string name;
    bool filesThere;
    std::string skip;
  } cases[] = {{"the release is at the mapped path", true, "true"}, {"an empty mapped folder", false, "<none>"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InjectFixture f;
    config::TorrentClientConfig c = qbitAt(f.qbit);
    // A real folder on this machine plays the client's side of the path map. Since the client is
    // local, the service can look into it and see whether the release is there.
    const std::string view = f.dir.Join("client-view").string();
    // The folder exists in both cases, so what differs is the release inside it and not the mapped
    // root.
    std::filesystem::create_directories(view);
    if (k.filesThere) f.dir.WriteFile("client-view/Rel/Rel.mkv", "x");
    c.LocalPath = {f.dir.Join("media").string()};
    c.RemotePath = {view};
    f.cfg.TorrentClients["qb"] = c;
    auto got = f.Run();
    ASSERT_TRUE(got) << f.log->All();
    ASSERT_EQ(f.adds().size(), 1u);
    EXPECT_EQ(part(f.adds()[0], "savepath"), view + "/Rel/");
    EXPECT_EQ(part(f.adds()[0], "skip_checking"), k.skip);
    ASSERT_EQ(got->Clients.size(), 1u);
    // The answer says that a check is running exactly when skip_checking was not sent.
    EXPECT_EQ(got->Clients[0].HashCheck, !k.filesThere);
  }
}

TEST(InjectTest, StagedLinksSwitchAutoTMMOffAndGoWhenTheAddFails) {
  InjectFixture f;
  config::TorrentClientConfig c = qbitAt(f.qbit);
  c.Linking = "symlink";
  c.LinkedFolder = {f.dir.Join("links").string()};
  // This path covers the whole temp directory, links included. Automatic management would be on by
  // path alone, so the "false" expected below comes from the staged links: the client must not
  // move the torrent away from them.
  c.AutomaticManagementPaths = {f.dir.Path().string()};
  f.cfg.TorrentClients["qb"] = c;
  // Without a file list, the service has to work out what to link from the source folder and the
  // torrent.
  f.meta.FileList.clear();
  ASSERT_TRUE(f.Run()) << f.log->All();
  auto add = f.adds().at(0);
  // Links are staged in a folder named after the tracker, below the linked folder, and the client
  // is sent to links/BLU rather than to the release.
  EXPECT_EQ(part(add, "savepath"), f.dir.Join("links/BLU").string() + "/");
  EXPECT_EQ(part(add, "autoTMM"), "false");
  EXPECT_TRUE(fs::is_symlink(f.dir.Join("links/BLU/Rel/Rel.mkv")));

  // A second fixture brings its own temp directory and server. The copied config still points at
  // the first one, so the URL and the linked folder are set again before it is used.
  InjectFixture g;
  c.URL = g.qbit.BaseURL();
  g.cfg.TorrentClients["qb"] = c;
  g.cfg.TorrentClients["qb"].LinkedFolder = {g.dir.Join("links").string()};
  g.meta.FileList.clear();
  // qBittorrent answers 415 for a torrent file it cannot accept. The links are made before the add
  // is sent, so a refusal has to undo them.
  g.qbit.Respond("POST", "/api/v2/torrents/add", FakeResponse::Text("", 415));
  auto s = g.Run();
  ASSERT_FALSE(s);
  EXPECT_TRUE(strings::HasPrefix(s.error().Message(), "clients: qb qbit add torrent file: could not add torrent: file: ")) << s.error().Message();
  EXPECT_TRUE(strings::HasSuffix(s.error().Message(), "| torrent file not valid: torrent(s) failed to be added"));
  // The tracker's folder must be gone as well as the link in it, so that a failed add leaves no
  // empty folder behind.
  EXPECT_FALSE(fs::exists(g.dir.Join("links/BLU")));
  EXPECT_TRUE(g.log->Has(api::LogLevel::kDebug, "clients: qb cleaned staged links after qbit injection error tracker=BLU"));
  EXPECT_TRUE(g.log->Has(api::LogLevel::kWarn, "clients: injection blocked err=clients: qb qbit add torrent file"));
}

// A torrent the client already holds is not added again: under this tracker's announce it is
// this tracker's torrent and its state is the answer; under another's, the answer says under
// which (one torrent for two sites), and the links staged for it go. A torrent known by its
// site's address alone is read from there first and answers alike.
TEST(InjectTest, ATorrentTheClientHoldsIsNotAddedAgain) {
  // The held torrent's announce is set against the configured ones. An exact match with BLU makes
  // it this tracker's own; aither.example is recognised with the configured key PASS and, by host,
  // with OLDPASS too. A host that no configured tracker uses is reported as "another tracker"
  // without a name.
  struct Case {
    std::string name;
    std::string heldAnnounce;  // the held torrent's tracker
    std::string wantState, wantMessage;
  } cases[] = {
      {"this tracker's own", "https://blu.example/announce/KEY", "seeding", ""},
      {"another tracker's, by its announce", "https://aither.example/announce/PASS", "held",
       "not seeded on BLU: qBittorrent holds this torrent for AITHER only"},
      {"another tracker's, by its host", "https://aither.example/announce/OLDPASS", "held",
       "not seeded on BLU: qBittorrent holds this torrent for AITHER only"},
      {"an unknown tracker's", "https://elsewhere.example/announce", "held",
       "not seeded on BLU: qBittorrent holds this torrent for another tracker only"},
  };
  // Runs each case twice, once with a torrent file and once with an address alone; the outcome
  // must be the same.
  for (bool byAddress : {false, true}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (byAddress ? ", by address" : ", by file"));
    InjectFixture f;
    f.torrent.Path = f.dir.WriteFile("[BLU].Rel.torrent",
                                     testutil::BuildTorrent("Rel", {{{"Rel.mkv"}, 1}}, 16384, 1,
                                                            {{"announce", "https://blu.example/announce/KEY"}}))
                         .string();
    std::string hash = fileHash(f.torrent.Path, f.meta);
    FakeServer site;
    if (byAddress) {
      // The site serves the very bytes of the file, so the hash computed above fits both ways.
      // Clearing Path afterwards leaves the address as the single source of the torrent.
      site.Respond("GET", "/torrent/download/7.KEY", FakeResponse::Text(f.dir.ReadFile("[BLU].Rel.torrent")));
      f.torrent.URL = site.URL("/torrent/download/7.KEY");
      f.torrent.Path.clear();
    }
    config::TorrentClientConfig qb = qbitAt(f.qbit);
    qb.Linking = "symlink";
    qb.LinkedFolder = {f.dir.Join("links").string()};
    f.cfg.TorrentClients["qb"] = qb;
    f.meta.FileList.clear();
    f.cfg.Trackers.Trackers["BLU"].AnnounceURL = "https://blu.example/announce/KEY";
    f.cfg.Trackers.Trackers["AITHER"].AnnounceURL = "https://aither.example/announce/PASS";
    // The listing gives the hash but an empty tracker, so the service has to ask for the torrent's
    // trackers separately to learn whose it is.
    f.qbit.Respond("GET", "/api/v2/torrents/info",
                   FakeResponse::JSON(R"([{"hash":")" + hash + R"(","state":"stalledUP","tracker":""}])"));
    // qBittorrent lists DHT as a row of its own among the trackers. It comes first here, so code
    // that took the first row for the announce would fail to recognise any tracker.
    f.qbit.Respond("GET", "/api/v2/torrents/trackers",
                   FakeResponse::JSON(R"([{"url":"** [DHT] **","status":0},{"url":")" + c.heldAnnounce +
                                      R"(","status":2}])"));
    auto got = f.Run();
    ASSERT_TRUE(got) << f.log->All();
    EXPECT_TRUE(f.adds().empty()) << "the client would refuse a second copy";
    ASSERT_EQ(got->Clients.size(), 1u);
    EXPECT_EQ(got->Clients[0].State, c.wantState);
    EXPECT_EQ(got->Clients[0].Message, c.wantMessage);
    EXPECT_FALSE(fs::exists(f.dir.Join("links/BLU/Rel"))) << "links staged for a torrent not added are removed";
  }
  }
}

// A torrent this tracker's own, held where its files are not (a path map mended since it was
// added): handed over again it is pointed at the files and checked there, never added again. One
// that seeds where it is stays where it is, unchecked; one that lacks its files where they should
// be stays there and is checked again (the files may be back). The client answers its state from
// before the check for a few reads after it was asked for one: that is not its answer.
TEST(InjectTest, ATorrentHeldWhereItsFilesAreNotIsPointedAtThem) {
  // In this table a torrent that is not seeding is checked again, and it is moved first if it is
  // not at the mapped path. One that seeds is neither moved nor checked. filesThere decides how
  // the check ends, not whether it is asked for.
  struct Case {
    std::string name;
    std::string heldState;
    bool heldAtMappedPath;
    bool filesThere;
    bool wantMoved;
    bool wantChecked;
    std::string wantState;
    // The torrent carries this tracker's announce; without one it is told by its hash alone.
    bool announced = true;
  } cases[] = {
      {"held at an empty folder", "missingFiles", false, true, true, true, "seeding"},
      {"downloading into an empty folder", "stalledDL", false, true, true, true, "seeding"},
      {"seeding where it is", "stalledUP", false, true, false, false, "seeding"},
      {"missing its files where they are back", "missingFiles", true, true, false, true, "seeding"},
      // Read between a check asked for and its start: the pieces forgotten, no check shown yet.
      {"read empty where its files are, its check not begun", "stalledDL", true, true, false, true, "seeding"},
      {"missing its files where they should be and are not", "missingFiles", true, false, false, true, "error"},
      {"moved, and the files not there either", "missingFiles", false, false, true, true, "error"},
      {"announcing nowhere, held at an empty folder", "stalledDL", false, true, true, true, "seeding", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InjectFixture f;
    config::TorrentClientConfig qb = qbitAt(f.qbit);
    const std::string view = f.dir.Join("client-view").string();
    // The file is written in every case, so this machine sees the release at the mapped path.
    // filesThere does not change the disk; it controls what the fake client reports after a check.
    f.dir.WriteFile("client-view/Rel/Rel.mkv", "x");
    qb.LocalPath = {f.dir.Join("media").string()};
    qb.RemotePath = {view};
    f.cfg.TorrentClients["qb"] = qb;
    f.cfg.Trackers.Trackers["BLU"].AnnounceURL = "https://blu.example/announce/KEY";
    f.torrent.Path = f.dir.WriteFile("[BLU].Rel.torrent",
                                     c.announced ? testutil::BuildTorrent("Rel", {{{"Rel.mkv"}, 1}}, 16384, 1,
                                                                          {{"announce", "https://blu.example/announce/KEY"}})
                                                 : testutil::BuildTorrent("Rel", {{{"Rel.mkv"}, 1}}, 16384, 1))
                         .string();
    const std::string hash = fileHash(f.torrent.Path, f.meta);
    const std::string files = view + "/Rel/";
    // A client that keeps the torrent where it is told and finds the files only there, once checked.
    std::mutex mu;
    // The folder the client says it keeps the torrent in. The "empty" one is just a name in the
    // answer and is not created on disk; setLocation below replaces it.
    std::string location = c.heldAtMappedPath ? files : f.dir.Join("empty").string() + "/";
    bool checked = false;
    // The number of listings after a recheck that still show the old state. A service that took
    // the first of them as its answer would report "error" where the files are about to be found.
    int staleReads = 2;
    f.qbit.Handle("GET", "/api/v2/torrents/info", [&](const testing::RecordedRequest&) {
      std::lock_guard lock(mu);
      // The counter goes down only once a check was asked for, because && stops early before that.
      // With 2 to start from, the first two reads after the recheck are stale and the third is
      // not.
      const bool stale = checked && staleReads-- > 0;
      // The files count as found when the case has them, the check was asked for, the stale reads
      // are over and the torrent sits at the mapped path. If the service rechecked without moving
      // it, the state would stay as it was and the case would fail.
      const bool found = c.filesThere && checked && !stale && location == files;
      return FakeResponse::JSON(R"([{"hash":")" + hash + R"(","state":")" + (found ? "stalledUP" : c.heldState) +
                                R"(","progress":)" + (found || c.heldState == "stalledUP" ? "1" : "0") +
                                R"(,"save_path":")" + location + R"(","tracker":""}])");
    });
    // With no announce, the DHT row is all there is. The torrent then belongs to this tracker by
    // its hash, and it must still be moved and checked rather than answered as held for another.
    f.qbit.Respond("GET", "/api/v2/torrents/trackers",
                   FakeResponse::JSON(c.announced ? R"([{"url":"https://blu.example/announce/KEY","status":2}])"
                                                  : R"([{"url":"** [DHT] **","status":0}])"));
    f.qbit.Handle("POST", "/api/v2/torrents/setLocation", [&](const testing::RecordedRequest& r) {
      std::lock_guard lock(mu);
      // A request for another hash changes nothing here, so a wrong hash shows up as a torrent
      // that was not moved.
      if (r.FormValue("hashes") == hash) location = r.FormValue("location");
      return FakeResponse::Text("");
    });
    f.qbit.Handle("POST", "/api/v2/torrents/recheck", [&](const testing::RecordedRequest& r) {
      std::lock_guard lock(mu);
      checked = checked || r.FormValue("hashes") == hash;
      return FakeResponse::Text("");
    });
    auto got = f.Run();
    ASSERT_TRUE(got) << f.log->All();
    EXPECT_TRUE(f.adds().empty()) << "the client would refuse a second copy";
    size_t moves = 0;
    for (const auto& r : f.qbit.Requests()) moves += r.path == "/api/v2/torrents/setLocation";
    EXPECT_EQ(moves, c.wantMoved ? 1u : 0u);
    EXPECT_EQ(checked, c.wantChecked);
    ASSERT_EQ(got->Clients.size(), 1u);
    EXPECT_EQ(got->Clients[0].State, c.wantState);
    EXPECT_EQ(got->Clients[0].HashCheck, c.wantChecked);
    // The seeding torrent stays in its own folder, which is not the mapped one, so the folder is
    // compared just for the torrents that were checked.
    if (c.wantChecked) {
      EXPECT_EQ(got->Clients[0].SavePath, files);
    }
  }
}

TEST(InjectTest, FailuresOfTheAddAndTheLogin) {
  // The expected text is matched at the end of the message, so wrapping added in front does not
  // matter. "%s" takes the server's base URL, which is known once the fixture exists.
  struct Case {
    const char* name;
    FakeResponse login;
    FakeResponse add;
    std::string wantSuffix;
  };
  // A body of 4097 bytes is not "Ok." either, yet the error expected is the one about the limit:
  // the size is judged before the content.
  FakeResponse big = FakeResponse::Text(std::string(4097, 'O'));
  // A 500 from the add ends the attempts at once, so the message lists #1 and nothing after it. In
  // the login cases the add would succeed, which leaves the login as the one cause of failure.
  std::vector<Case> cases = {
      {"Fails. from the add", loginOK(), FakeResponse::Text("Fails."), "| server answered \"Fails.\": torrent(s) failed to be added"},
      {"conflict", loginOK(), FakeResponse::Text("", 409), "| conflicts detected: torrent(s) failed to be added"},
      {"server error", loginOK(), FakeResponse::Text("", 500), "All attempts fail:\n#1: unrecoverable status: 500"},
      {"login not Ok.", FakeResponse::Text("Okay"), FakeResponse::Text("Ok."),
       "clients: qb qbit login: login error: error making post request: %s/api/v2/auth/login: qbit login response was not successful"},
      {"login too long", big, FakeResponse::Text("Ok."),
       "clients: qb qbit login: login error: error making post request: %s/api/v2/auth/login: qbit login response exceeds limit"},
      {"banned", FakeResponse::Text("", 403), FakeResponse::Text("Ok."),
       "clients: qb qbit login: User's IP is banned for too many failed login attempts"},
  };
  for (const Case& c : cases) {
    InjectFixture f;
    f.qbit.Respond("POST", "/api/v2/auth/login", c.login);
    f.qbit.Respond("POST", "/api/v2/torrents/add", c.add);
    f.cfg.TorrentClients["qb"] = qbitAt(f.qbit);
    auto s = f.Run();
    ASSERT_FALSE(s) << c.name;
    std::string want = strings::ReplaceAll(c.wantSuffix, "%s", f.qbit.BaseURL());
    EXPECT_TRUE(strings::HasSuffix(s.error().Message(), want)) << c.name << ": " << s.error().Message();
  }
}

TEST(InjectTest, SettingsChecksKindsAndSelection) {
  // setup runs after "qb" has been configured, so a case can change that client, remove it or add
  // another. The error text must match in full, and adds counts what reached the client even when
  // the run succeeds.
  struct Case {
    const char* name;
    std::function<void(InjectFixture&)> setup;
    std::string wantErr;  // "" : success
    size_t adds;
  };
  // A blank path counts as no file, and with no address either the input is invalid. Having
  // nothing to inject into is no error: no clients, an unknown override and a disabled client all
  // succeed with zero adds.
  std::vector<Case> cases = {
      {"no file, no url", [](InjectFixture& f) { f.torrent.Path = " "; }, "invalid input", 0},
      {"no clients", [](InjectFixture& f) { f.cfg.TorrentClients.clear(); }, "", 0},
      {"unknown override", [](InjectFixture& f) { f.meta.ClientOverrides.Client = "nope"; }, "", 0},
      {"no user", [](InjectFixture& f) { f.cfg.TorrentClients["qb"].Username.clear(); }, "clients: qb qbit username is required", 0},
      {"no host", [](InjectFixture& f) { f.cfg.TorrentClients["qb"].URL.clear(); }, "clients: qb qbit host is required", 0},
      {"proxy needs no user and no login", [](InjectFixture& f) {
         // The proxy address points at the same fake server, and the login there is set to fail
         // with 500. The one add expected can arrive only if the service skips the login; the
         // missing user name must not stop it either.
         auto& c = f.cfg.TorrentClients["qb"];
         c.JynProxyURL = f.qbit.BaseURL();
         c.Username.clear();
         c.Password.clear();
         f.qbit.Respond("POST", "/api/v2/auth/login", FakeResponse::Text("", 500));
       }, "", 1},
      {"transmission", [](InjectFixture& f) { f.cfg.TorrentClients["qb"].Type = "transmission"; },
       "clients: type \"transmission\" not yet supported: not implemented", 0},
      {"disabled", [](InjectFixture& f) { f.cfg.TorrentClients["qb"].Type = "none"; }, "", 0},
      {"url only, explicit watch", [](InjectFixture& f) {
         // A watch folder takes files, not addresses. The override leaves "w" as the one selected
         // client, so nothing can take the torrent and the run fails even though "qb" is
         // configured.
         f.torrent.Path.clear();
         f.torrent.URL = "https://t/dl";
         f.cfg.TorrentClients["w"].Type = "watch";
         f.meta.ClientOverrides.Client = "w";
       }, "clients: no selected torrent client supports URL injection: invalid input", 0},
      {"url only, default watch falls back", [](InjectFixture& f) {
         // The same watch client is now the default rather than an explicit choice, so the service
         // may pass over it and give the address to "qb", which accounts for the one add.
         f.torrent.Path.clear();
         f.torrent.URL = "https://t/dl";
         f.cfg.TorrentClients["w"].Type = "watch";
         f.cfg.ClientSetup.DefaultClient = "w";
       }, "", 1},
  };
  for (const Case& c : cases) {
    InjectFixture f;
    f.cfg.TorrentClients["qb"] = qbitAt(f.qbit);
    c.setup(f);
    auto s = f.Run();
    if (c.wantErr.empty()) {
      EXPECT_TRUE(s) << c.name << ": " << s.error().Message();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().Message(), c.wantErr) << c.name;
      EXPECT_TRUE(f.log->Has(api::LogLevel::kWarn, "clients: injection blocked err=")) << c.name;
    }
    EXPECT_EQ(f.adds().size(), c.adds) << c.name;
  }
  // By address: the client is given the address; one the program cannot read is still given.
  for (int status : {200, 404}) {
    InjectFixture u;
    u.cfg.TorrentClients["qb"] = qbitAt(u.qbit);
    // Both rounds serve the same torrent bytes and differ in the status alone, so it is the 404
    // that makes the torrent unread.
    u.qbit.Respond("GET", "/dl/9", FakeResponse::Text(u.dir.ReadFile("Rel.torrent"), status));
    u.torrent.Path.clear();
    u.torrent.URL = u.qbit.URL("/dl/9");
    ASSERT_TRUE(u.Run()) << status;
    EXPECT_EQ(u.adds().at(0).FormValue("urls"), u.qbit.URL("/dl/9"));
    // The failed read leaves a warning in the log, and a good one must not; the injection succeeds
    // either way.
    EXPECT_EQ(u.log->Has(api::LogLevel::kWarn, "clients: qb torrent at its address unread"), status != 200) << status;
  }
}

// The torrent the client is handed by a site's address is that site's own: it is held against the
// upload by its pieces and files (a source key and the site's announce change only its hash).
// One that differs, is no torrent, or cannot be fetched makes the client's answer say so, in
// words that name no address; the client is handed the address all the same.
TEST(InjectTest, TheSitesTorrentIsHeldAgainstTheUpload) {
  // Forms part of the download address and must not leak: the log is searched for it at the end of
  // each case.
  constexpr std::string_view kKey = "abcdefABCDEF0123456789ab";
  // Builds a small valid torrent and lets the caller alter it. info is put into top after the
  // callback has run, so changes to either reach the encoded bytes. Equal changes give equal
  // bytes, which lets the expected messages compute the site's hash from a second build.
  auto torrentWith = [](const std::function<void(bencode::Dict & top, bencode::Dict & info)>& change) {
    bencode::Dict info;
    info["name"] = "Rel";
    info["piece length"] = int64_t{16384};
    // One SHA-1 digest is 20 bytes, and one byte of content with 16384-byte pieces makes a single
    // piece. Another fill byte therefore means other content under the same name and size.
    info["pieces"] = std::string(20, '\1');
    info["length"] = int64_t{1};
    bencode::Dict top;
    change(top, info);
    top["info"] = info;
    return bencode::Encode(bencode::Value(std::move(top)));
  };
  const std::string uploaded = torrentWith([](bencode::Dict&, bencode::Dict&) {});
  // serve sets up what the site returns at the path, or is null for a site that is not there at
  // all. Each message names the client, what it was handed and what is known about it, with the
  // host at most and no full address.
  struct Case {
    std::string name;
    std::function<void(FakeServer&, const std::string& path)> serve;
    bool crossSeed;
    std::string wantState, wantMessage;
  } cases[] = {
      {"the site's own, with its source and announce",
       [&](FakeServer& s, const std::string& path) {
         s.Respond("GET", path, FakeResponse::Text(torrentWith([](bencode::Dict& top, bencode::Dict& info) {
                     top["announce"] = "https://blu.example/announce/PASS";
                     info["source"] = "BLU";
                   })));
       },
       false, "added", ""},
      {"other pieces",
       [&](FakeServer& s, const std::string& path) {
         s.Respond("GET", path, FakeResponse::Text(torrentWith([](bencode::Dict&, bencode::Dict& info) {
                     info["pieces"] = std::string(20, '\2');
                   })));
       },
       false, "error",
       "qBittorrent now holds the site's torrent \"Rel\" (" + siteHash(torrentWith([](bencode::Dict&, bencode::Dict& info) {
         info["pieces"] = std::string(20, '\2');
       })) + "), which is not the one uploaded (its pieces differ): it does not seed the upload"},
      {"other files",
       [&](FakeServer& s, const std::string& path) {
         s.Respond(
             "GET", path,
             FakeResponse::Text(torrentWith([](bencode::Dict&, bencode::Dict& info) { info["name"] = "Rel.Other"; })));
       },
       false, "error",
       "qBittorrent now holds the site's torrent \"Rel.Other\" (" + siteHash(torrentWith([](bencode::Dict&, bencode::Dict& info) {
         info["name"] = "Rel.Other";
       })) + "), which is not the one uploaded (its files differ): it does not seed the upload"},
      {"a cross-seed torrent is another site's cut",
       [&](FakeServer& s, const std::string& path) {
         s.Respond("GET", path, FakeResponse::Text(torrentWith([](bencode::Dict&, bencode::Dict& info) {
                     info["piece length"] = int64_t{32768};
                   })));
       },
       true, "added", ""},
      {"an HTML page",
       [](FakeServer& s, const std::string& path) {
         s.Respond("GET", path, FakeResponse::Text("<html><body>Log in first</body></html>"));
       },
       false, "error",
       "qBittorrent was handed what the site's download address serves, which is no torrent: it does not seed the "
       "upload"},
      {"a 404", [](FakeServer& s, const std::string& path) { s.Respond("GET", path, FakeResponse::Text("gone", 404)); },
       false, "error",
       "qBittorrent was handed the site's download address, whose torrent could not be checked against the upload (127.0.0.1 "
       "answered 404): whether it seeds the upload is not known"},
      {"a redirect loop",
       [](FakeServer& s, const std::string& path) { s.Respond("GET", path, FakeResponse::Redirect(path)); }, false,
       "error",
       "qBittorrent was handed the site's download address, whose torrent could not be checked against the upload (127.0.0.1: it "
       "redirected too often, or nowhere): whether it seeds the upload is not known"},
      {"more than a torrent can be",
       [](FakeServer& s, const std::string& path) {
         FakeResponse big;
         // Writes chunks of 1 MiB with i from 0 to 64, which is 65 MiB if nobody stops it. The
         // loop ends at the first write that fails, so a reader that gives up early also ends the
         // sending.
         big.stream = [](StreamWriter& w) {
           const std::string chunk(size_t{1} << 20, 'd');
           for (int i = 0; i <= 64; ++i) {
             if (!w.Write(chunk)) return;
           }
         };
         s.Respond("GET", path, std::move(big));
       },
       false, "error",
       "qBittorrent was handed the site's download address, whose torrent could not be checked against the upload (127.0.0.1 "
       "served more than a torrent can be): whether it seeds the upload is not known"},
      // The fetch gives up on its own clock, well inside the client's login-and-add budget.
      {"a site that holds its answer",
       [](FakeServer& s, const std::string& path) {
         FakeResponse held = FakeResponse::Text("d4:infoe");
         // Forty seconds is well past the 15 seconds named in the expected message, so the fetch
         // must give up before this answer arrives. The fixture's sleeper does not shorten it,
         // since it stands in for the injection delay alone.
         held.delay = std::chrono::seconds(40);
         s.Respond("GET", path, std::move(held));
       },
       false, "error",
       "qBittorrent was handed the site's download address, whose torrent could not be checked against the upload (127.0.0.1: it "
       "did not answer within 15s): whether it seeds the upload is not known"},
      {"a site that cannot be reached", nullptr, false, "error",
       "qBittorrent was handed the site's download address, whose torrent could not be checked against the upload (127.0.0.1: it "
       "could not be reached): whether it seeds the upload is not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InjectFixture f;
    f.cfg.TorrentClients["qb"] = qbitAt(f.qbit);
    // The torrent that was uploaded, against which the site's one is held. It is kept apart from
    // torrent.Path, which is cleared below so that the address is what gets injected.
    f.meta.TorrentPath = f.dir.WriteFile("upload/Rel.torrent", uploaded).string();
    FakeServer site;
    const std::string path = "/torrent/download/7." + std::string(kKey);
    if (c.serve) c.serve(site, path);
    f.torrent.Path.clear();
    // Without a serve function the address points at a loopback port where nothing is expected to
    // listen. The path with its key stays the same, so the search of the log covers this case as
    // well.
    f.torrent.URL = c.serve ? site.URL(path) : "http://127.0.0.1:9" + path;
    f.torrent.CrossSeed = c.crossSeed;
    auto got = f.Run();
    // The run succeeds even where the state is "error": the client accepted the add, and the doubt
    // about what it now seeds is told in the answer.
    ASSERT_TRUE(got) << f.log->All();
    EXPECT_EQ(f.adds().size(), 1u) << "the client is handed the address all the same";
    ASSERT_EQ(got->Clients.size(), 1u);
    EXPECT_EQ(got->Clients[0].State, c.wantState);
    EXPECT_EQ(got->Clients[0].Message, c.wantMessage);
    EXPECT_EQ(f.log->All().find(kKey), std::string::npos) << f.log->All();
  }
}

TEST(InjectTest, WatchFolderGetsWholeFilesOnly) {
  InjectFixture f;
  fs::create_directories(f.dir.Join("watch"));
  f.cfg.TorrentClients["w"].Type = "watch";
  f.cfg.TorrentClients["w"].WatchFolder = f.dir.Join("watch").string();
  // A file of the same name is already there, so the test also shows that it is replaced with the
  // new content.
  f.dir.WriteFile("watch/Rel.torrent", "old");
  ASSERT_TRUE(f.Run()) << f.log->All();
  EXPECT_EQ(f.dir.ReadFile("watch/Rel.torrent"), f.dir.ReadFile("Rel.torrent"));
  std::vector<std::string> names;
  // Lists every entry of the folder. A temporary file left beside the torrent would show up as a
  // second name, and a client watching the folder might pick it up.
  for (const auto& e : fs::directory_iterator(f.dir.Join("watch"))) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Rel.torrent"});  // no staged file left behind

  struct Case {
    const char* name;
    std::string folder;
    std::string want;
  };
  f.dir.WriteFile("afile", "x");
  std::vector<Case> cases = {{"missing", f.dir.Join("nope").string(), "clients: w watch_folder: not found"},
                             {"a file", f.dir.Join("afile").string(), "clients: w watch_folder is not a directory"},
                             {"blank", " ", "clients: w watch_folder is required"}};
  for (const Case& c : cases) {
    // The same fixture serves each case, since Run builds its Service from the config as it stands
    // now.
    f.cfg.TorrentClients["w"].WatchFolder = c.folder;
    auto s = f.Run();
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().Message(), c.want) << c.name;
  }
  // The folder has to be valid again; otherwise the run would stop there and the missing torrent
  // would not be what fails.
  f.cfg.TorrentClients["w"].WatchFolder = f.dir.Join("watch").string();
  f.torrent.Path = f.dir.Join("gone.torrent").string();
  auto gone = f.Run();
  ASSERT_FALSE(gone);
  // Compares the kind of error and not its text, so messages wrapped around it do not matter.
  EXPECT_TRUE(errors::Is(gone.error(), ErrNotFound));
}

TEST(InjectTest, TheDelayIsWaitedOncePerClient) {
  InjectFixture f;
  f.cfg.TorrentClients["b"] = qbitAt(f.qbit);
  f.cfg.TorrentClients["a"].Type = "disabled";
  f.cfg.ClientSetup.InjectClients = {"a", "b"};
  // The key is "Blu" while the torrent's tracker is "BLU": the delay is found whatever the case of
  // the letters.
  f.cfg.Trackers.Trackers["Blu"].InjectDelay = 1;
  ASSERT_TRUE(f.Run());
  std::string all = f.log->All();
  size_t waits = 0;
  // Counts how often the line was logged, starting again one character after each hit. Has would
  // tell just that it is there, not that it is there twice.
  for (size_t at = all.find("clients: waiting 1s before injection for tracker BLU"); at != std::string::npos;
       at = all.find("clients: waiting 1s before injection for tracker BLU", at + 1)) {
    ++waits;
  }
  EXPECT_EQ(waits, 2u);  // the disabled client waits too
  EXPECT_EQ(f.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(1), std::chrono::seconds(1)}));
  // Both clients waited, but the disabled one receives nothing, so a single add is left.
  EXPECT_EQ(f.adds().size(), 1u);
}

TEST(InjectTest, DelaysPerClientAndCancellation) {
  InjectFixture f;
  f.cfg.TorrentClients["b"] = qbitAt(f.qbit);
  f.cfg.TorrentClients["a"].Type = "none";
  // Given as b, a and expected in the log as a, b: the clients are handled in order of name and
  // not in the order of this list.
  f.cfg.ClientSetup.InjectClients = {"b", "a"};
  f.cfg.PostUpload.InjectDelay = 1;
  f.cfg.Trackers.Trackers["blu"].InjectDelay = 0;  // present, so it wins
  ASSERT_TRUE(f.Run());
  // A delay of 0 does not reach the sleeper at all; a call with zero seconds would have been
  // recorded here.
  EXPECT_TRUE(f.waits.empty());
  std::string all = f.log->All();
  EXPECT_LT(all.find("processing client name=a"), all.find("processing client name=b"));
  EXPECT_TRUE(f.log->Has(api::LogLevel::kDebug, "clients: skipping disabled client a"));

  // With the tracker's entry gone its 0 no longer overrides anything, and the general delay of 30
  // seconds applies.
  f.cfg.Trackers.Trackers.clear();
  f.cfg.PostUpload.InjectDelay = 30;
  // The lambda below names cancel = cancel because, before C++20, a structured binding cannot be
  // captured directly.
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The first run left its requests on the server. Dropping them lets the count at the end speak
  // for the cancelled run alone.
  f.qbit.ClearRequests();
  Service svc(f.cfg, f.log);
  // The cancel arrives while the service waits out the delay.
  svc.SetSleeper([cancel = cancel](const Context& c, std::chrono::seconds delay) {
    // The context is cancelled before the wait begins, so SleepContext returns its error at once
    // and the 30 seconds do not pass.
    cancel();
    return SleepContext(c, delay);
  });
  auto s = svc.Inject(ctx, f.meta, f.torrent);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "context canceled: context canceled");
  // The delay comes before any contact with the client, so a cancelled injection has not even
  // logged in.
  EXPECT_EQ(f.qbit.RequestCount(), 0u);
  EXPECT_TRUE(f.log->Has(api::LogLevel::kDebug, "clients: waiting 30s before injection for tracker BLU"));
}

}  // namespace
}  // namespace pomex::clients
