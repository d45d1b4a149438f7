#include "testing/bluray_disc.h"

#include <fstream>

#include "testing/bluray_writers.h"
#include "testing/tools.h"

namespace pomex::testing {

namespace {

void writeDiscFile(const std::filesystem::path& p, const Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

MPLSStreamSpec mplsFrom(const CLPIStreamSpec& c) { return {1, c.PID, c.CodingType, c.Attributes}; }

}  // namespace

void WriteTestBlurayFolder(const std::filesystem::path& root) {
  const std::filesystem::path bdmv = root / "BDMV";
  for (const char* d : {"PLAYLIST", "CLIPINF", "STREAM"}) std::filesystem::create_directories(bdmv / d);
  const std::string m2ts = (bdmv / "STREAM" / "00001.m2ts").string();
  RunToolOk({"ffmpeg",
             "-hide_banner",
             "-loglevel",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             "testsrc2=size=320x180:rate=24000/1001:duration=24",
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=440:sample_rate=48000:duration=24",
             "-filter_complex",
             "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a6]",
             "-map",
             "0:v",
             "-map",
             "[a6]",
             "-map",
             "1:a",
             "-c:v",
             "libx264",
             "-preset",
             "ultrafast",
             "-threads",
             "1",
             "-c:a",
             "ac3",
             "-b:a:0",
             "448k",
             "-b:a:1",
             "192k",
             "-f",
             "mpegts",
             "-mpegts_m2ts_mode",
             "1",
             m2ts});
  const std::vector<CLPIStreamSpec> streams = {
      {0x1011, 0x1B, {uint8_t(6 << 4 | 1), 0x30}},
      {0x1100, 0x81, {uint8_t(6 << 4 | 1), 'e', 'n', 'g'}},
      {0x1101, 0x81, {uint8_t(3 << 4 | 1), 'f', 'r', 'a'}},
  };
  CLPISpec clpi;
  clpi.Streams = streams;
  writeDiscFile(bdmv / "CLIPINF" / "00001.clpi", BuildCLPI(clpi));
  auto playlist = [&](double from, double to) {
    MPLSItemSpec it;
    it.Clip = "00001";
    it.InTime = uint32_t(from * 45000);
    it.OutTime = uint32_t(to * 45000);
    it.Streams[kMPLSPrimaryVideo].push_back(mplsFrom(streams[0]));
    it.Streams[kMPLSPrimaryAudio].push_back(mplsFrom(streams[1]));
    it.Streams[kMPLSPrimaryAudio].push_back(mplsFrom(streams[2]));
    MPLSSpec spec;
    spec.Items = {it};
    spec.Marks = {{1, 0, it.InTime, 0xFFFF}, {1, 0, it.InTime + 10 * 45000, 0xFFFF}};
    return BuildMPLS(spec);
  };
  // ffmpeg starts its streams at 1.4 s.
  writeDiscFile(bdmv / "PLAYLIST" / "00000.mpls", playlist(1.4, 25.4));
  writeDiscFile(bdmv / "PLAYLIST" / "00001.mpls", playlist(1.4, 5.4));
  writeDiscFile(bdmv / "index.bdmv", BuildIndexBDMV({"INDX0200", {{}}}));
}

}  // namespace pomex::testing
