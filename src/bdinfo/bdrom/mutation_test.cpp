// Damaged navigation files and disc images: every mutation gives a result or a clear failure,
// never a crash or a read without bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "bdinfo/bdrom/disc.h"
#include "bdinfo/bdrom/records.h"
#include "bdinfo/fs/udf/udf.h"
#include "testing/bluray_writers.h"
#include "testing/mpegts_writer.h"
#include "testing/temp_dir.h"
#include "testing/udf_builder.h"

namespace pomex::bdinfo {
namespace {

namespace tk = pomex::testing;

// Borrows the bytes rather than copying them. memFile::OpenRead hands it its own b_, so a stream
// must not outlive the memFile it came from.
class memStream : public ReadStream {
 public:
  explicit memStream(const tk::Bytes& b) : b_(b) {}
  Result<size_t> Read(std::span<uint8_t> buf) override {
    // pos_ grows by at most what is left, so it stays within b_.size() and the subtraction cannot
    // wrap. At the end n is 0, which is the only sign of the end that a reader gets.
    const size_t n = std::min(buf.size(), b_.size() - pos_);
    std::copy_n(b_.begin() + static_cast<ptrdiff_t>(pos_), n, buf.begin());
    pos_ += n;
    return n;
  }

 private:
  const tk::Bytes& b_;
  size_t pos_ = 0;
};

// A file whose bytes live in memory.
class memFile : public FileInfo {
 public:
  memFile(std::string name, tk::Bytes b) : name_(std::move(name)), b_(std::move(b)) {}
  std::string Extension() const override { return ""; }
  std::string FullName() const override { return "/" + name_; }
  bool IsDirectory() const override { return false; }
  int64_t Length() const override { return int64_t(b_.size()); }
  std::chrono::system_clock::time_point ModTime() const override { return {}; }
  std::string Name() const override { return name_; }
  Result<std::unique_ptr<ReadStream>> OpenRead() const override {
    // Each call starts a new stream at byte 0, so one memFile can be read several times.
    return std::unique_ptr<ReadStream>(std::make_unique<memStream>(b_));
  }

 private:
  std::string name_;
  tk::Bytes b_;
};

// Flips, sets or cuts bytes; a small number per mutant so that most of the structure holds.
tk::Bytes mutate(tk::Bytes b, std::mt19937& rng, size_t from = 0, size_t to = SIZE_MAX) {
  // Clamping makes the SIZE_MAX default mean the whole buffer. If the range lies wholly past the
  // end, to is not above from, so the loop below makes no edit and never takes a remainder by
  // zero.
  to = std::min(to, b.size());
  // 0 flips one bit, 1 writes a random byte, 2 writes 0xFF and 3 cuts the buffer. A buffer of one
  // byte or none is not cut and gets the 0xFF edits instead.
  const int kind = int(rng() % 4);
  if (kind == 3 && b.size() > 1) {
    // The cut ignores from and to. The new length runs from 0 to size - 1, so the result is
    // shorter and may be empty.
    b.resize(rng() % b.size());
    return b;
  }
  // One to four edits. Positions can repeat and two flips can undo each other, so a mutant may
  // equal its source; callers must not expect each mutant to fail.
  const int edits = 1 + int(rng() % 4);
  for (int i = 0; i < edits && to > from; ++i) {
    const size_t at = from + rng() % (to - from);
    b[at] = kind == 0 ? uint8_t(b[at] ^ (1u << (rng() % 8))) : kind == 1 ? uint8_t(rng()) : uint8_t(0xFF);
  }
  return b;
}

std::map<std::string, std::unique_ptr<StreamClipFile>> clipFiles(const tk::Bytes& clpi) {
  std::map<std::string, std::unique_ptr<StreamClipFile>> m;
  // The keys have the form that PlaylistFile::Scan looks up, clip name plus ".CLPI" in capitals.
  // Both entries get the same bytes. The map owns the clip files while StreamClip keeps raw
  // pointers to them, so it must outlive any playlist scanned with it.
  for (const char* name : {"00001.CLPI", "00002.CLPI"}) {
    auto c = std::make_unique<StreamClipFile>(std::make_shared<memFile>(name, clpi));
    (void)c->Scan();
    m[name] = std::move(c);
  }
  return m;
}

tk::Bytes sampleCLPI() {
  tk::CLPISpec spec;
  // 0x1012 stands last although it is lower than 0x1100, so the StreamOrder check in
  // ClipInformationFiles tells file order from sorted order.
  spec.Streams = {{0x1011, 0x1B, {0x61, 0x30}},
                  {0x1100, 0x83, {0x61, 'e', 'n', 'g'}},
                  {0x1200, 0x90, {'f', 'r', 'a'}},
                  {0x1800, 0x92, {0x01, 'd', 'e', 'u'}},
                  {0x1012, 0x20, {0x61, 0x30}}};
  return tk::BuildCLPI(spec);
}

tk::Bytes sampleMPLS() {
  tk::MPLSSpec spec;
  tk::MPLSItemSpec a;
  a.Clip = "00001";
  // Times are in 45 kHz ticks: the item runs from second 1 to second 100, so it lasts 99 s.
  a.InTime = 45000;
  a.OutTime = 45000 * 100;
  a.Streams[tk::kMPLSPrimaryVideo].push_back(tk::MPLSVideoStream(0x1011, 0x1B, 6, 1));
  a.Streams[tk::kMPLSPrimaryAudio].push_back(tk::MPLSAudioStream(0x1100, 0x83, 6, 1, "eng"));
  a.Streams[tk::kMPLSPresentationGraphics].push_back(tk::MPLSGraphicsStream(0x1200, "fra"));
  // The second item keeps the times and streams of the first and adds one angle, which plays the
  // first item's clip.
  tk::MPLSItemSpec b = a;
  b.Clip = "00002";
  b.Angles = {"00001"};
  spec.Items = {a, b};
  spec.Marks = {{1, 0, 45000, 0xFFFF}, {1, 1, 90000, 0xFFFF}};
  return tk::BuildMPLS(spec);
}

tk::UdfFileSpec udfFile(std::string path, tk::Bytes data) {
  tk::UdfFileSpec f;
  f.path = std::move(path);
  f.data = std::move(data);
  return f;
}

// Where a directory's file identifier for name starts (names are written as 8-bit, no
// implementation use), or npos.
size_t identifierOf(const tk::Bytes& img, const std::string& name) {
  // The leading 8 marks an 8-bit name and is part of the search, so a name without that byte
  // before it does not match. Only the first match is looked at.
  tk::Bytes needle{8};
  needle.insert(needle.end(), name.begin(), name.end());
  auto it = std::search(img.begin(), img.end(), needle.begin(), needle.end());
  if (it == img.end()) return std::string::npos;
  // The fixed part of a file identifier descriptor takes 38 bytes, and the name follows at once
  // when there is no implementation use. The descriptor's tag is 257, or 0x0101, so its first two
  // bytes must both be 1.
  const size_t at = size_t(it - img.begin()) - 38;
  return img[at] == 1 && img[at + 1] == 1 ? at : std::string::npos;
}

void writeFile(const std::string& path, const tk::Bytes& b) {
  // trunc keeps a longer image from an earlier round from leaving a tail. The stream is a
  // temporary, so the file is flushed and closed before the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A folder whose child points back at the folder's parent: the parent entry comes first in
// OUTERDIR's data, 40 bytes long, and its ICB (ten bytes at 20) names the root.
tk::Bytes loopedImage() {
  tk::UdfImageSpec spec;
  spec.directories = {"/OUTERDIR/LOOPDIR"};
  spec.files.push_back(udfFile("/OUTERDIR/LOOPDIR/note.txt", tk::Bytes(10, 3)));
  tk::Bytes img = tk::BuildUDFImage(spec);
  const size_t loop = identifierOf(img, "LOOPDIR");
  // An empty result means that the image is not laid out as this function needs; the tests assert
  // that it is not empty.
  if (loop == std::string::npos || loop < 40) return {};
  const size_t parent = loop - 40;
  // Checks that the 40 bytes before LOOPDIR's entry really are the parent entry: a tag starting
  // with 1, and the parent bit, 0x08, in the characteristics at byte 18.
  if (img[parent] != 1 || (img[parent + 18] & 0x08) == 0) return {};
  std::copy_n(img.begin() + ptrdiff_t(parent + 20), 10, img.begin() + ptrdiff_t(loop + 20));
  return img;
}

// The seeded runs take more rounds when POMEX_DISC_MUTATIONS asks for them (tools/disc-mutations.sh).
int rounds(int standard) {
  // An unset variable, text that is no number, zero and negative values all give the standard
  // count.
  const char* env = std::getenv("POMEX_DISC_MUTATIONS");
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : standard;
}

TEST(Mutations, ClipInformationFiles) {
  // The seed is fixed and mt19937's sequence is set by the standard, so the mutants are the same
  // on each run. More rounds only extend the sequence.
  std::mt19937 rng(1234);
  const tk::Bytes good = sampleCLPI();
  StreamClipFile ok(std::make_shared<memFile>("00001.CLPI", good));
  // The undamaged sample has to scan first, otherwise the failures counted below would say nothing
  // about the mutations.
  ASSERT_TRUE(ok.Scan());
  EXPECT_EQ(ok.StreamOrder, (std::vector<uint16_t>{0x1011, 0x1100, 0x1200, 0x1800, 0x1012}));
  int failures = 0;
  for (int i = 0; i < rounds(400); ++i) {
    StreamClipFile c(std::make_shared<memFile>("00001.CLPI", mutate(good, rng)));
    auto s = c.Scan();
    if (!s) {
      ++failures;
      EXPECT_FALSE(s.error().Message().empty());
    }
    // Checked after failed scans too, since a scan may stop with some streams already entered.
    EXPECT_LE(c.Streams.size(), 255u);
  }
  // Shows that the mutations reach what the parser checks. A mutant that scans is fine, as many
  // bytes can change without harm.
  EXPECT_GT(failures, 0);
}

TEST(Mutations, PlaylistFiles) {
  std::mt19937 rng(99);
  const tk::Bytes good = sampleMPLS();
  // Only the playlist is mutated. The clip and stream files stay good and are shared by all
  // rounds, so they are declared before the playlists that point to them.
  auto clips = clipFiles(sampleCLPI());
  std::map<std::string, std::unique_ptr<StreamFile>> streams;
  for (const char* name : {"00001.M2TS", "00002.M2TS"}) {
    streams[name] = std::make_unique<StreamFile>(std::make_shared<memFile>(name, tk::Bytes(192 * 4, 0)));
  }
  {
    PlaylistFile p(std::make_shared<memFile>("00000.MPLS", good), Settings{});
    ASSERT_TRUE(p.Scan(streams, clips));
    // Two main clips and the one angle of the second item. AngleCount leaves out the main angle,
    // hence 1.
    EXPECT_EQ(p.StreamClips.size(), 3u);
    EXPECT_EQ(p.AngleCount, 1);
  }
  int failures = 0;
  for (int i = 0; i < rounds(400); ++i) {
    PlaylistFile p(std::make_shared<memFile>("00000.MPLS", mutate(good, rng)), Settings{});
    auto s = p.Scan(streams, clips);
    if (!s) {
      ++failures;
      EXPECT_FALSE(s.error().Message().empty());
      continue;
    }
    // Scan has already merged the streams once. This runs the merge again on damaged values, then
    // the rate and the descriptions are computed from them.
    p.Initialize();
    (void)p.TotalBitRate();
    for (auto& st : p.SortedStreams) (void)st->Description();
  }
  EXPECT_GT(failures, 0);
}

TEST(Mutations, UDFImages) {
  tk::UdfImageSpec spec;
  spec.metadata_extent_blocks = 1;
  tk::UdfFileSpec big;
  big.path = "/BDMV/STREAM/00001.M2TS";
  // Six blocks of data in extents of one block each, so the file needs six extents.
  big.data = tk::Bytes(6 * 2048, 0x47);
  big.extent_bytes = 2048;
  big.continuation = true;
  spec.files.push_back(big);
  tk::UdfFileSpec small;
  small.path = "/BDMV/index.bdmv";
  small.data = tk::Bytes(100, 1);
  spec.files.push_back(small);
  tk::UdfLayout layout;
  const tk::Bytes good = tk::BuildUDFImage(spec, &layout);
  tk::TempDir dir;
  const std::string path = (dir.Path() / "m.iso").string();
  std::mt19937 rng(7);
  int opened = 0, failed = 0;
  // The structures: recognition and descriptor sequences, the anchor, and the partition's
  // metadata, entries and directories.
  const std::vector<std::pair<size_t, size_t>> regions = {
      {16 * 2048, 20 * 2048},
      {32 * 2048, 37 * 2048},
      {256 * 2048, 257 * 2048},
      {size_t(layout.partition_start) * 2048, size_t(layout.partition_start + 64) * 2048}};
  // Past faults seed the run as well: a folder that contains its parent.
  const std::vector<tk::Bytes> seeds = {good, loopedImage()};
  // Odd rounds take the looped image, so without it half of the run would test nothing.
  ASSERT_FALSE(seeds[1].empty());
  for (int i = 0; i < rounds(150); ++i) {
    // The regions come from the layout of good and serve the looped image as well; mutate clamps
    // them to the image at hand.
    const auto [from, to] = regions[rng() % regions.size()];
    const tk::Bytes img = mutate(seeds[size_t(i) % seeds.size()], rng, from, to);
    writeFile(path, img);
    (void)BDROM::New(path, DefaultSettings(""));
    auto r = UDFReader::Open(path);
    if (!r) {
      ++failed;
      EXPECT_FALSE(r.error().Message().empty());
      continue;
    }
    ++opened;
    uint64_t budget = 64u << 20;  // far more than the image holds: a walk past it would be a fault
    std::function<void(const std::string&, int)> walk = [&](const std::string& p, int depth) {
      // In the looped image LOOPDIR leads back to the root, so the path could grow as
      // /OUTERDIR/LOOPDIR/OUTERDIR and so on. The depth limit ends that.
      if (depth > 8) return;
      auto d = (*r)->ReadDirectory(p);
      if (!d) return;
      if (auto files = (*d)->GetFiles()) {
        for (auto& f : *files) {
          (void)f->Size();
          auto s = f->Open();
          if (!s) continue;
          uint8_t buf[65536];
          for (;;) {
            auto n = (*s)->Read(buf);
            if (!n || *n == 0) break;
            // Must come before the subtraction, because the unsigned budget would wrap. The budget
            // covers the whole walk of one image, not one file. A failed assertion leaves only the
            // current call of walk.
            ASSERT_LE(*n, budget);
            budget -= *n;
          }
        }
      }
      if (auto subs = (*d)->GetDirectories()) {
        for (auto& s : *subs) walk(p == "/" ? "/" + s->Name : p + "/" + s->Name, depth + 1);
      }
    };
    walk("/", 0);
  }
  // Both outcomes must occur, or the mutations would be too mild or too harsh to exercise both the
  // open and the walk.
  EXPECT_GT(opened, 0);
  EXPECT_GT(failed, 0);
}

TEST(Mutations, StreamFiles) {
  tk::TsWriter w({.m2ts = true});
  w.Section(0, tk::PatSection(1, {{1, 0x100}}));
  w.Section(0x100, tk::PmtSection(1, 0x1011, {{0x1B, 0x1011}, {0x81, 0x1100}}));
  for (int i = 0; i < 20; ++i) {
    tk::PesPacket v;
    // 3600 ticks of the 90 kHz clock are 40 ms, so the 20 frames run from 1.00 s to 1.76 s.
    v.pts = 90000 + uint64_t(i) * 3600;
    v.dts = *v.pts;
    v.unbounded_length = true;
    v.payload = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x67, 0x64, 0, 0x29};
    // Keeps the 13 bytes set above and adds 287 bytes holding the frame's number.
    v.payload.resize(300, uint8_t(i));
    w.Pes(0x1011, v);
    tk::PesPacket a;
    a.stream_id = 0xBD;
    a.pts = *v.pts;
    a.payload = tk::Bytes(200, 0x0B);
    w.Pes(0x1100, a);
  }
  const tk::Bytes good = w.bytes();
  std::mt19937 rng(5);
  for (int i = 0; i < rounds(100); ++i) {
    auto f = std::make_unique<StreamFile>(std::make_shared<memFile>("00001.M2TS", mutate(good, rng)));
    auto v = std::make_shared<VideoStream>();
    v->PID = 0x1011;
    v->StreamType = 0x1B;
    auto a = std::make_shared<AudioStream>();
    a->PID = 0x1100;
    a->StreamType = 0x81;
    f->Streams = {{0x1011, v}, {0x1100, a}};
    // No playlist file is needed, as PlaylistFile::Scan is not called here: the clip and the
    // streams are entered by hand, with the PIDs and types that the PMT above lists.
    PlaylistFile pl(nullptr, Settings{});
    auto clip = std::make_unique<StreamClip>();
    clip->Name = f->Name;
    // A raw pointer; f is declared before pl and so is destroyed after it.
    clip->File = f.get();
    clip->TimeOut = 10;
    pl.StreamClips.push_back(std::move(clip));
    pl.Streams = {{0x1011, v->Clone()}, {0x1100, a->Clone()}};
    auto s = f->Scan({&pl}, true);
    if (!s) {
      EXPECT_FALSE(s.error().Message().empty());
    }
    // mutate never lengthens the data, so the good size bounds each mutant. This holds for a
    // failed scan as well.
    EXPECT_LE(pl.StreamClips[0]->PacketCount * 192, good.size());
  }
}

// Identifier lengths that carry the walk past the end of the directory's data.
TEST(DamagedImages, IdentifierLengthsPastTheDirectory) {
  tk::UdfImageSpec spec;
  spec.files.push_back(udfFile("/BDMV/index.bdmv", tk::Bytes(100, 1)));
  spec.files.push_back(udfFile("/BDMV/PLAYLIST/00000.mpls", tk::Bytes(100, 2)));
  const tk::Bytes good = tk::BuildUDFImage(spec);
  tk::TempDir dir;
  const std::string path = (dir.Path() / "d.iso").string();
  struct {
    const char* name;
    size_t field;  // 36: implementation use length (16 bits), 19: identifier length (8 bits)
    uint16_t value;
  } cases[] = {{"PLAYLIST", 36, 0xFFFF}, {"PLAYLIST", 36, 2000}, {"index.bdmv", 19, 0xFF}, {"BDMV", 36, 0x7FF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tk::Bytes img = good;
    // The entry is found by name in a fresh copy, so damage does not add up over the cases. For
    // PLAYLIST with 2000, the entry claims 38 + 2000 + 9 = 2047 bytes.
    const size_t at = identifierOf(img, c.name);
    ASSERT_NE(at, std::string::npos);
    img[at + c.field] = uint8_t(c.value);
    // The 16-bit field is little-endian: 2000 is 0x07D0, stored as D0 then 07. The identifier
    // length at 19 has one byte, so nothing may be written after it.
    if (c.field == 36) img[at + c.field + 1] = uint8_t(c.value >> 8);
    writeFile(path, img);
    auto r = UDFReader::Open(path);
    // The damage sits in a directory entry, not in the volume structures, so opening must still
    // work. Listing the directories may then succeed or fail.
    ASSERT_TRUE(r) << r.error().Message();
    for (const char* p : {"/", "/BDMV", "/BDMV/PLAYLIST"}) {
      if (auto d = (*r)->ReadDirectory(p)) {
        (void)(*d)->GetFiles();
        (void)(*d)->GetDirectories();
      }
    }
    (void)BDROM::New(path, DefaultSettings(""));
  }
}

// The disc search visits each folder once and ends with the disc's own failure.
TEST(DamagedImages, DirectoryThatContainsItsParent) {
  const tk::Bytes img = loopedImage();
  ASSERT_FALSE(img.empty());
  tk::TempDir dir;
  const std::string path = (dir.Path() / "loop.iso").string();
  writeFile(path, img);
  auto d = BDROM::New(path, DefaultSettings(""));
  ASSERT_FALSE(d);
  // The exact message shows that the search ran to its end and found nothing, rather than stopping
  // on some other error.
  EXPECT_EQ(d.error().Message(), "unable to locate BD structure");
}

}  // namespace
}  // namespace pomex::bdinfo
