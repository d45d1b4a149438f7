/*
 * Checks the window length and the choice between windowed and whole reads on sparse files holding
 * a few synthetic packs. The tests place packs at chosen offsets, so the timestamps and section
 * number left in the parser show which ranges were read. Mux rates are picked to land inside,
 * below and above the window limits.
 */
#include "darodirar/analyser/container/mpegps/ps_windows.h"

#include <gtest/gtest.h>

#include "base/context.h"
#include "testing/mpegts_writer.h"
#include "testing/ps_writer.h"
#include "testing/sparse_file.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser::mpegps {
namespace {

namespace tk = pomex::testing;

tk::Bytes psAudioPacks(uint32_t mux, uint64_t pts, bool system = false) {
  tk::PsWriter w({.mux_rate = mux});
  tk::PesPacket pes;
  pes.stream_id = 0xC0;
  pes.pts = pts;
  pes.payload = tk::Bytes(100, 0x33);
  std::vector<tk::Bytes> packets;
  if (system) packets.push_back(tk::PsSystemHeaderBytes(tk::DvdSystemHeader()));
  packets.push_back(tk::PesBytes(pes));
  w.Pack(packets);
  return w.bytes();
}

mediaFile psOpen(const std::string& path) {
  auto f = mediaFile::Open(path, Context::Background());
  EXPECT_TRUE(f.has_value());
  return std::move(*f);
}

TEST(PSWindowsTest, WindowFollowsTheMuxRate) {
  tk::TempDir dir;
  struct row {
    uint32_t mux;
    bool systemFirst;
    int64_t window;
  };
  // At 200 bytes per unit, 25200 gives 5,040,000 as it stands, 3528 gives 705,600 and rises to the
  // minimum, and 100000 gives 20,000,000 and falls to the maximum. A system header brings the last
  // down to 8 MiB but leaves the 2 MiB window alone, since it can only lower.
  for (const row& r : {row{25200, false, 5040000}, row{3528, false, kPSMinWindow}, row{100000, false, kPSMaxWindow},
                       row{100000, true, kPSDefaultWindow}, row{3528, true, kPSMinWindow}}) {
    tk::Bytes head = r.systemFirst ? tk::PsSystemHeaderBytes(tk::DvdSystemHeader()) : tk::Bytes{};
    const tk::Bytes packs = psAudioPacks(r.mux, 0);
    head.insert(head.end(), packs.begin(), packs.end());
    const std::string path = tk::WriteSparseFile(dir, "w.mpg", 1 << 20, {{0, head}});
    mediaFile f = psOpen(path);
    EXPECT_EQ(mpegPSBoundedWindow(f, 1 << 20), r.window) << r.mux << " " << r.systemFirst;
  }
  // An all-zero file has no start code, so the default stays.
  const std::string blank = tk::WriteSparseFile(dir, "blank.mpg", 1 << 20, {});
  mediaFile f = psOpen(blank);
  EXPECT_EQ(mpegPSBoundedWindow(f, 1 << 20), kPSDefaultWindow);
  EXPECT_EQ(mpegPSBoundedWindow(f, 0), kPSDefaultWindow);
  // A pack then a system header: capped at 8 MiB.
  tk::Bytes late = psAudioPacks(100000, 0);
  const tk::Bytes sys = tk::PsSystemHeaderBytes(tk::DvdSystemHeader());
  late.insert(late.end(), sys.begin(), sys.end());
  mediaFile g = psOpen(tk::WriteSparseFile(dir, "late.mpg", 1 << 20, {{0, late}}));
  EXPECT_EQ(mpegPSBoundedWindow(g, 1 << 20), kPSDefaultWindow);
}

TEST(PSWindowsTest, LargeFileReadsOnlyItsWindows) {
  tk::TempDir dir;
  const int64_t size = int64_t{4} << 30;
  const tk::Bytes head = psAudioPacks(25200, 90000);
  const tk::Bytes tail = psAudioPacks(25200, 90000 * 3600);
  // The tail pack ends on the last byte of the file, well inside the second window.
  const std::string path = tk::WriteSparseFile(dir, "big.mpg", size, {{0, head}, {size - int64_t(tail.size()), tail}});
  mediaFile f = psOpen(path);
  psWindowedParse r = parseMPEGPSWindows(f, size, {.parseSpeed = 0.5});
  ASSERT_TRUE(r.found);
  EXPECT_TRUE(r.options.sampled);
  EXPECT_EQ(r.options.scannedBytes, 2 * 5040000);
  // The allowance beyond the two windows is the 64 KiB probe that measured the mux rate.
  EXPECT_LE(f.BytesRead(), uint64_t(2 * 5040000 + kPSProbeBytes));
  EXPECT_EQ(r.parser->section, 1);
  // The lowest timestamp comes from the head and the highest from the tail, which proves both
  // windows reached the same parser.
  EXPECT_EQ(r.parser->anyPTS.min, 90000u);
  EXPECT_EQ(r.parser->anyPTS.max, 90000u * 3600);
  EXPECT_TRUE(r.parser->quickAC3);
}

TEST(PSWindowsTest, WholeReadsAndTheFallback) {
  tk::TempDir dir;
  const tk::Bytes packs = psAudioPacks(3528, 9000);  // 2 MiB windows
  const int64_t w = kPSMinWindow;
  // Exactly two windows long: read whole.
  mediaFile exact = psOpen(tk::WriteSparseFile(dir, "exact.mpg", 2 * w, {{0, packs}}));
  psWindowedParse a = parseMPEGPSWindows(exact, 2 * w, {.parseSpeed = 0.5});
  ASSERT_TRUE(a.found);
  EXPECT_FALSE(a.options.sampled);
  // Data only in the middle of a larger file: the head window holds a pack header alone, so
  // the windows find nothing and the whole read finds the packet.
  const tk::Bytes packOnly = tk::PsPackHeaderBytes({.mux_rate = 3528});
  // The pack at offset 0 matters: it sets 2 MiB windows, so 10 MiB exceeds two of them. With the
  // default 8 MiB window the file would be read whole at once and the fallback never tried. The
  // packet at 4 MiB + 4096 lies between the head and the tail, which starts at 8 MiB.
  mediaFile middle = psOpen(tk::WriteSparseFile(dir, "middle.mpg", 5 * w, {{0, packOnly}, {2 * w + 4096, packs}}));
  psWindowedParse b = parseMPEGPSWindows(middle, 5 * w, {.parseSpeed = 0.5});
  ASSERT_TRUE(b.found);
  EXPECT_FALSE(b.options.sampled);
  // Section 0 shows that the result comes from the fresh parser, on which no second section was
  // begun.
  EXPECT_EQ(b.parser->section, 0);
  EXPECT_EQ(b.parser->anyPTS.max, 9000u);
  // A speed of 0 stands for 1, so both values skip the windows and leave the quick mode off.
  for (double speed : {0.0, 1.0}) {
    mediaFile whole = psOpen(tk::WriteSparseFile(dir, "whole.mpg", 5 * w, {{2 * w + 4096, packs}}));
    psWindowedParse c = parseMPEGPSWindows(whole, 5 * w, {.parseSpeed = speed});
    ASSERT_TRUE(c.found) << speed;
    EXPECT_FALSE(c.options.sampled);
    EXPECT_FALSE(c.parser->quickAC3);
  }
  mediaFile empty = psOpen(tk::WriteSparseFile(dir, "empty.mpg", 0, {}));
  EXPECT_FALSE(parseMPEGPSWindows(empty, 0, {.parseSpeed = 0.5}).found);
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
