// Writes the navigation files of a one-clip disc for run.sh, beside its stream file:
//   bdinfo-scan-disc DIR CODING_TYPES...  writes CLIPINF/PLAYLIST for DIR/BDMV/STREAM/00001.m2ts
// Kept apart from the scanner, so that the scanner's start-up loads none of the test kit.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bdinfo/stream/stream.h"
#include "testing/bluray_writers.h"

namespace {

namespace tk = pomex::testing;

void write(const std::filesystem::path& p, const tk::Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

// One clip of a video stream on 0x1011 and audio streams from 0x1100 on, played whole.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bdinfo-scan-disc DIR TYPE...\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  tk::CLPISpec clpi;
  tk::MPLSItemSpec item;
  item.Clip = "00001";
  item.InTime = 0;
  item.OutTime = 45000u * 36000;  // ten hours: any looped length fits
  uint16_t audioPID = 0x1100;
  for (int i = 2; i < argc; ++i) {
    const auto type = static_cast<uint8_t>(std::stoi(argv[i], nullptr, 16));
    if (pomex::bdinfo::IsVideoStreamType(type)) {
      clpi.Streams.push_back({0x1011, type, {0x61, 0x30}});
      item.Streams[tk::kMPLSPrimaryVideo].push_back(tk::MPLSVideoStream(0x1011, type, 6, 1));
    } else {
      clpi.Streams.push_back({audioPID, type, {0x61, 'e', 'n', 'g'}});
      item.Streams[tk::kMPLSPrimaryAudio].push_back(tk::MPLSAudioStream(audioPID, type, 6, 1, "eng"));
      ++audioPID;
    }
  }
  tk::MPLSSpec mpls;
  mpls.Items = {item};
  write(dir / "BDMV/CLIPINF/00001.clpi", tk::BuildCLPI(clpi));
  write(dir / "BDMV/PLAYLIST/00000.mpls", tk::BuildMPLS(mpls));
  return 0;
}
