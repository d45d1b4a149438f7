// One test-made disc read as a BDMV folder and as UDF images of it: both give the same model,
// and the stream facts agree with ffprobe on the same stream files.
#include "bdinfo/bdrom/disc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "bdinfo/util/format.h"
#include "testing/bluray_writers.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"
#include "testing/udf_folder.h"

namespace pomex::bdinfo {
namespace {

namespace tk = pomex::testing;

// A clip as recipe and result: ffmpeg and streams say what to make, while start and duration, in
// seconds, are filled in from ffprobe once the file exists. The video stream has to come first in
// streams, because the playlist items are built on that order.
struct clipFixture {
  std::string name;
  std::vector<std::string> ffmpeg;  // inputs and codecs, before the output options
  std::vector<tk::CLPIStreamSpec> streams;
  double start = 0, duration = 0;
};

void writeBytes(const std::filesystem::path& p, const tk::Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Generated test sources of two seconds each, so the suite needs no media files, only the ffmpeg
// and ffprobe tools.
const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24000/1001:duration=2"};
const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The first attribute byte packs two codes that StreamClipFile::Scan splits again: format 6 and
// rate 1 make 0x61. The PID is fixed at 0x1011, which the playlist items and describe also use.
tk::CLPIStreamSpec clpiVideo(uint8_t type, uint8_t format, uint8_t rate) {
  return {0x1011, type, {uint8_t(format << 4 | rate), 0x30}};
}
// The low four bits are 1, the code that StreamClipFile::Scan reads as 48000, which matches the
// rate of kTone. lang must have at least three characters, as they are read without a length
// check.
tk::CLPIStreamSpec clpiAudio(uint16_t pid, uint8_t type, uint8_t presentation, const char* lang) {
  return {pid, type, {uint8_t(presentation << 4 | 1), uint8_t(lang[0]), uint8_t(lang[1]), uint8_t(lang[2])}};
}

// Making the clips means running an encoder, so the disc is built once and shared by the tests,
// which must leave it unchanged. StructureErrors, which needs a broken layout, makes its own
// folder.
class BlurayDisc : public ::testing::Test {
 protected:
  // The order of the steps matters: a stream file has to exist before it is probed, the probed
  // times go into the playlists, and the image is made last, from the finished folder.
  static void SetUpTestSuite() {
    dir_ = new tk::TempDir();
    const auto root = dir_->Path() / "DISC";
    const auto bdmv = root / "BDMV";
    for (const char* d : {"PLAYLIST", "CLIPINF", "STREAM", "BACKUP", "META/DL", "BDJO"}) {
      std::filesystem::create_directories(bdmv / d);
    }
    // The tone has one channel; this filter copies it to the six channels of a 5.1 layout, which
    // the clip information declares as presentation 6.
    const std::string six = "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0";
    clips_ = {
        {"00001",
         concat({kVideo,
                 kTone,
                 {"-filter_complex", "[1:a]" + six + "[a6]", "-map", "0:v", "-map", "[a6]", "-map", "1:a", "-c:v",
                  "libx264", "-preset", "ultrafast", "-c:a:0", "ac3", "-b:a:0", "448k", "-c:a:1", "eac3"}}),
         {clpiVideo(0x1B, 6, 1), clpiAudio(0x1100, 0x81, 6, "eng"), clpiAudio(0x1101, 0x84, 3, "fra")}},
        {"00002",
         concat({kVideo,
                 kTone,
                 {"-filter_complex",
                  "[1:a]" + six + ",asplit=2[a][b]",
                  "-map",
                  "0:v",
                  "-map",
                  "[a]",
                  "-map",
                  "[b]",
                  "-c:v",
                  "libx265",
                  "-preset",
                  "ultrafast",
                  "-pix_fmt",
                  "yuv420p10le",
                  "-x265-params",
                  "log-level=error",
                  "-c:a:0",
                  "dca",
                  "-c:a:1",
                  "truehd",
                  "-strict",
                  "-2"}}),
         {clpiVideo(0x24, 6, 1), clpiAudio(0x1100, 0x82, 6, "ger"), clpiAudio(0x1101, 0x83, 6, "eng")}},
        {"00003",
         concat({{"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2"},
                 kTone,
                 {"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_bluray"}}),
         {clpiVideo(0x1B, 6, 3), clpiAudio(0x1100, 0x80, 1, "jpn")}},
    };
    for (auto& c : clips_) {
      const std::string out = (bdmv / "STREAM" / (c.name + ".m2ts")).string();
      // The m2ts mode writes packets of 192 bytes, the size the packet counts are multiplied by in
      // the tests below.
      std::vector<std::string> argv = concat({{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"},
                                              c.ffmpeg,
                                              {"-f", "mpegts", "-mpegts_m2ts_mode", "1", out}});
      tk::RunToolOk(argv);
      // The muxer chooses the start time, so it is measured and not assumed. The output options
      // strip keys and wrappers, which leaves two bare numbers to read, the start and then the
      // duration.
      ProcessResult pr;
      tk::RunToolOk({"ffprobe", "-v", "error", "-show_entries", "format=start_time,duration", "-of",
                     "default=noprint_wrappers=1:nokey=1", out},
                    &pr);
      std::istringstream in(pr.stdout_text);
      in >> c.start >> c.duration;
      tk::CLPISpec clpi;
      clpi.Streams = c.streams;
      writeBytes(bdmv / "CLIPINF" / (c.name + ".clpi"), tk::BuildCLPI(clpi));
    }
    // Playlist times count in units of 1/45000 second and follow the clip's own clock: a start of
    // 1.5 s with a duration of 2 s gives 67500 and 157500.
    auto item = [](const clipFixture& c) {
      tk::MPLSItemSpec it;
      it.Clip = c.name;
      it.InTime = uint32_t(c.start * 45000);
      it.OutTime = uint32_t((c.start + c.duration) * 45000);
      it.Streams[tk::kMPLSPrimaryVideo].push_back({1, 0x1011, c.streams[0].CodingType, c.streams[0].Attributes});
      for (size_t i = 1; i < c.streams.size(); ++i) {
        it.Streams[tk::kMPLSPrimaryAudio].push_back(
            {1, c.streams[i].PID, c.streams[i].CodingType, c.streams[i].Attributes});
      }
      return it;
    };
    tk::MPLSSpec feature;
    feature.Items = {item(clips_[0]), item(clips_[1])};
    // Two marks of type 1 stand at the starts of the two items. The third, one second into the
    // second item, has type 2, and the test expects it to be missing from Chapters.
    feature.Marks = {{1, 0, feature.Items[0].InTime, 0xFFFF},
                     {1, 1, feature.Items[1].InTime, 0xFFFF},
                     {2, 1, feature.Items[1].InTime + 45000, 0xFFFF}};
    writeBytes(bdmv / "PLAYLIST" / "00000.mpls", tk::BuildMPLS(feature));
    tk::MPLSSpec single;
    single.TypeIndicator = "MPLS0300";
    single.Items = {item(clips_[2])};
    writeBytes(bdmv / "PLAYLIST" / "00001.mpls", tk::BuildMPLS(single));
    // The same clip twice in one playlist, which is what HasLoops has to detect. It also makes
    // 00001 a stream file that two playlists use, one of them twice.
    tk::MPLSSpec loop;
    loop.Items = {item(clips_[0]), item(clips_[0])};
    writeBytes(bdmv / "PLAYLIST" / "00002.mpls", tk::BuildMPLS(loop));
    // INDX0300 is the header that makes BDROM::New set IsUHD.
    writeBytes(bdmv / "index.bdmv", tk::BuildIndexBDMV({"INDX0300", {{}}}));
    // The namespace prefix, the entity and the outer spaces each exercise a step of
    // DiscTitleFromXML. The file lies in a subfolder of META, so the folder walk is needed to
    // reach it.
    const std::string title =
        "<?xml version=\"1.0\"?><di:discinfo xmlns:di=\"urn:BDA:bdmv;discinfo\"><di:title>"
        "<di:name> Test &amp; Disc </di:name></di:title></di:discinfo>";
    writeBytes(bdmv / "META" / "DL" / "bdmt_eng.xml", tk::Bytes(title.begin(), title.end()));
    // The content does not matter; IsBDJava asks only whether the BDJO folder holds a file.
    writeBytes(bdmv / "BDJO" / "00000.bdjo", tk::Bytes(40, 0));

    tk::UdfImageSpec spec = tk::UdfSpecFromFolder(root, 64 * 1024, true);
    // An image takes its label from the volume identifier and a folder from its name, so both have
    // to be DISC for the two descriptions to match.
    spec.volume_id = "DISC";
    spec.iso9660_bridge = true;
    spec.lvd_before_pd = true;
    spec.metadata_extent_blocks = 2;
    // The image is written beside the DISC folder, not inside it, or it would add to the folder's
    // size.
    writeBytes(dir_->Path() / "disc.iso", tk::BuildUDFImage(spec));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string folder() { return (dir_->Path() / "DISC").string(); }
  static std::string image() { return (dir_->Path() / "disc.iso").string(); }

  static tk::TempDir* dir_;
  static std::vector<clipFixture> clips_;
};

tk::TempDir* BlurayDisc::dir_ = nullptr;
std::vector<clipFixture> BlurayDisc::clips_;

// Everything the report reads of a scanned disc, as text.
std::string describe(const BDROM& d) {
  // Folder paths are left out because they differ between the two sources. A new field that should
  // agree between them has to be added here to be compared.
  std::ostringstream o;
  o << "label=" << d.VolumeLabel << " title=" << d.DiscTitle << " size=" << d.Size << " uhd=" << d.IsUHD
    << " java=" << d.IsBDJava << " 3d=" << d.Is3D << " 50hz=" << d.Is50Hz << "\n";
  for (const auto& name : d.PlaylistOrder) {
    const PlaylistFile& p = *d.PlaylistFiles.at(name);
    o << name << " type=" << p.FileType << " len=" << FormatTime(p.TotalLength(), true) << " size=" << p.TotalSize()
      << " files=" << p.FileSize() << " rate=" << p.TotalBitRate() << " loops=" << p.HasLoops
      << " hidden=" << p.HasHiddenTracks << " chapters=";
    for (double c : p.Chapters) o << FormatTime(c, true) << ",";
    o << "\n";
    for (const auto& c : p.StreamClips) {
      o << "  clip " << c->Name << " in=" << c->TimeIn << " len=" << c->Length << " packets=" << c->PacketCount
        << " payload=" << c->PayloadBytes << " secs=" << c->PacketSeconds << "\n";
    }
    for (const auto& s : p.SortedStreams) {
      o << "  " << CodecNameForInfo(s.get()) << " " << s->PID << " " << s->LanguageName << " " << s->Description()
        << " bytes=" << s->PayloadBytes << " init=" << s->IsInitialized << "\n";
    }
  }
  for (const auto& [name, f] : d.StreamFiles) {
    o << name << " size=" << f->Size << " length=" << f->Length << " order=";
    for (uint16_t pid : f->StreamOrder) o << pid << ",";
    o << " diagnostics=" << (f->Diagnostics.contains(0x1011) ? f->Diagnostics.at(0x1011).size() : 0) << "\n";
  }
  return o.str();
}

struct scanned {
  std::unique_ptr<BDROM> disc;
  ScanResult result;
  std::vector<ScanProgress> progress;
};

// When opening fails, the returned disc is null, so callers have to assert on it before using it.
// The progress vector needs no lock: within a stage BDROM sends events under a mutex, and between
// stages no worker is running.
scanned scan(const std::string& path) {
  scanned s;
  auto d = BDROM::New(path, DefaultSettings(""));
  EXPECT_TRUE(d) << d.error().Message();
  if (!d) return s;
  s.disc = std::move(*d);
  s.result = s.disc->ScanWithProgress(Context::Background(), [&](const ScanProgress& p) { s.progress.push_back(p); });
  return s;
}

TEST_F(BlurayDisc, FolderAndImageGiveTheSameModel) {
  scanned a = scan(folder());
  scanned b = scan(image());
  ASSERT_TRUE(a.disc && b.disc);
  EXPECT_TRUE(a.result.FileErrors.empty());
  EXPECT_TRUE(b.result.FileErrors.empty());
  const std::string text = describe(*a.disc);
  // Comparing text makes a mismatch show the differing values in the test output.
  EXPECT_EQ(text, describe(*b.disc));
  EXPECT_EQ(a.disc->VolumeLabel, "DISC");
  EXPECT_EQ(a.disc->DiscTitle, "Test & Disc");
  EXPECT_TRUE(a.disc->IsUHD);
  EXPECT_TRUE(a.disc->IsBDJava);
  EXPECT_TRUE(a.disc->Is50Hz);  // the 25 fps clip
  EXPECT_EQ(a.disc->PlaylistFiles.size(), 3u);

  const PlaylistFile& feature = *a.disc->PlaylistFiles.at("00000.MPLS");
  ASSERT_EQ(feature.StreamClips.size(), 2u);
  EXPECT_NEAR(feature.TotalLength(), clips_[0].duration + clips_[1].duration, 0.01);
  ASSERT_EQ(feature.Chapters.size(), 2u);  // the type-2 mark is no chapter
  // The second chapter starts where the second item does, so its time on the playlist is the
  // length of the first clip.
  EXPECT_NEAR(feature.Chapters[1], clips_[0].duration, 0.01);
  EXPECT_GT(feature.TotalSize(), 0u);
  // A clip gets the packets of its time range, tables and null packets included: all of them
  // without B-frames; with them the first decode times lie before the in-time.
  EXPECT_EQ(feature.StreamClips[0]->PacketCount * 192, uint64_t(feature.StreamClips[0]->File->Size));
  // The later clip may lose some packets at its start, so at least nine tenths of the file is
  // asked for here, not all of it.
  for (const auto& c : feature.StreamClips) {
    EXPECT_LE(c->PacketCount * 192, uint64_t(c->File->Size)) << c->Name;
    EXPECT_GT(c->PacketCount * 192, uint64_t(c->File->Size) * 9 / 10) << c->Name;
    EXPECT_GT(c->PacketSeconds, 1.5) << c->Name;
  }
  // The pair shows both sides: a repeated clip sets HasLoops, and two different clips do not.
  EXPECT_TRUE(a.disc->PlaylistFiles.at("00002.MPLS")->HasLoops);
  EXPECT_FALSE(feature.HasLoops);
  EXPECT_EQ(a.disc->StreamFiles.at("00001.M2TS")->StreamOrder, (std::vector<uint16_t>{0x1011, 0x1100, 0x1101}));
}

struct probeFacts {
  std::string codec;
  int channels = 0;
  int sampleRate = 0;
  int width = 0, height = 0;
};

// Takes ffprobe as an independent reading of the same files. The PID joins the two views, and
// codecTypes translates ffprobe's codec names into the stream types expected of the scan.
TEST_F(BlurayDisc, StreamFactsAgreeWithFFprobe) {
  scanned s = scan(folder());
  ASSERT_TRUE(s.disc);
  const std::map<std::string, uint8_t> codecTypes = {{"h264", 0x1B},      {"hevc", 0x24}, {"ac3", 0x81},
                                                     {"eac3", 0x84},      {"dts", 0x82},  {"truehd", 0x83},
                                                     {"pcm_bluray", 0x80}};
  for (const auto& c : clips_) {
    SCOPED_TRACE(c.name);
    const auto& file = *s.disc->StreamFiles.at(c.name + ".M2TS");
    ProcessResult pr;
    tk::RunToolOk({"ffprobe", "-v", "error", "-show_entries", "stream=id,codec_name,channels,sample_rate,width,height",
                   "-of", "json", (std::filesystem::path(folder()) / "BDMV/STREAM" / (c.name + ".m2ts")).string()},
                  &pr);
    auto doc = json::Parse(pr.stdout_text);
    ASSERT_TRUE(doc);
    std::set<uint16_t> seen;
    for (const auto& st : (*doc)["streams"]) {
      const std::string codec = st["codec_name"].get<std::string>();
      // ffprobe prints the id as hexadecimal text; base 16 accepts the 0x prefix, so "0x1011"
      // becomes 4113.
      const uint16_t pid = static_cast<uint16_t>(std::stoi(st["id"].get<std::string>(), nullptr, 16));
      if (!seen.insert(pid).second) continue;  // ffprobe's AC-3 view of a TrueHD stream
      SCOPED_TRACE(codec);
      ASSERT_TRUE(file.Streams.contains(pid));
      const StreamPtr& ours = file.Streams.at(pid);
      EXPECT_EQ(ours->StreamType, codecTypes.at(codec));
      if (auto* v = dynamic_cast<VideoStream*>(ours.get())) {
        EXPECT_EQ(ours->IsInitialized, true);
        // Only the HEVC clip is compared by picture size and bit depth; for the other video clips
        // it is enough that a profile was found.
        if (v->StreamType == 0x24) {
          EXPECT_EQ(v->Width, st["width"].get<int>());
          EXPECT_EQ(v->Height, st["height"].get<int>());
          EXPECT_NE(v->Description().find("Main 10 @ Level"), std::string::npos) << v->Description();
          EXPECT_NE(v->Description().find("10 bits"), std::string::npos) << v->Description();
        } else {
          EXPECT_NE(v->EncodingProfile.find("Profile"), std::string::npos) << v->EncodingProfile;
        }
      } else if (auto* a = dynamic_cast<AudioStream*>(ours.get())) {
        // ffprobe counts the low-frequency channel with the others, while AudioStream keeps it
        // apart: 5.1 sound is 5 + 1 against 6.
        EXPECT_EQ(a->ChannelCount + a->LFE, st["channels"].get<int>());
        // The sample rate is a string in ffprobe's JSON, unlike the channel count, so it has to be
        // converted.
        EXPECT_EQ(a->SampleRate, std::stoi(st["sample_rate"].get<std::string>()));
      }
    }
  }
}

TEST_F(BlurayDisc, ProgressRecordsEveryStage) {
  scanned s = scan(image());
  ASSERT_TRUE(s.disc);
  std::vector<std::string> stages;
  // Runs of events from one stage are folded into one entry, so the check covers the order of the
  // stages and not the number of events, which varies. A stage that came back later would show up
  // twice.
  for (const auto& p : s.progress) {
    if (stages.empty() || stages.back() != p.Stage) stages.push_back(p.Stage);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"clipinfo", "playlist", "stream", "initialize", "complete"}));
  const ScanProgress* last = nullptr;
  for (const auto& p : s.progress) {
    if (p.Stage == "stream") last = &p;
  }
  ASSERT_NE(last, nullptr);
  // Each of the three stream files is used by at least one playlist, so none is left out of the
  // stage.
  EXPECT_EQ(last->Completed, 3);
  // Equal totals mean that the byte counts reported by the workers cover the files completely.
  EXPECT_EQ(last->ProcessedBytes, last->TotalBytes);
  EXPECT_GT(last->TotalBytes, 0u);
}

// Cancels from inside the handler at the first stream event. That event is sent before the stage
// starts a worker, so no stream file is scanned and the lengths stay 0.
TEST_F(BlurayDisc, CancellationStopsTheScan) {
  auto d = BDROM::New(folder(), DefaultSettings(""));
  ASSERT_TRUE(d);
  auto [ctx, cancel] = WithCancel(Context::Background());
  bool sawStream = false;
  // Before C++20 a lambda could not capture a structured binding by name; the init-capture gives
  // it a reference that works either way.
  ScanResult r = (*d)->ScanWithProgress(ctx, [&, &cancel = cancel](const ScanProgress& p) {
    if (p.Stage == "stream" && !sawStream) {
      sawStream = true;
      cancel();
    }
    EXPECT_NE(p.Stage, "initialize");
  });
  EXPECT_TRUE(sawStream);
  ASSERT_TRUE(r.ScanError);
  // The scan has to pass on the context's own error, so the caller can tell a cancellation from a
  // failure.
  EXPECT_EQ(r.ScanError, ctx.Err());
  for (const auto& [name, f] : (*d)->StreamFiles) EXPECT_EQ(f->Length, 0) << name;
}

TEST_F(BlurayDisc, StructureErrors) {
  tk::TempDir dir;
  // STREAM alone is enough for the folder to be found as BDMV, so this reaches the later check,
  // which refuses a disc without CLIPINF and PLAYLIST.
  std::filesystem::create_directories(dir.Path() / "X/BDMV/STREAM");
  auto d = BDROM::New((dir.Path() / "X").string(), DefaultSettings(""));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "unable to locate BD structure");
  // The upper-case extension has to lead to the image reader as well. The message proves it: the
  // failure comes from opening the image and not from the search for a BDMV folder.
  d = BDROM::New((dir.Path() / "missing.ISO").string(), DefaultSettings(""));
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().Message().starts_with("failed to open UDF volume: failed to open ISO file: "));
}

}  // namespace
}  // namespace pomex::bdinfo
