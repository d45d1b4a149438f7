// The Blu-ray scan on one disc, for run.sh to time against cat and ffmpeg:
//   bdinfo-scan make-disc DIR CODING_TYPES...  writes CLIPINF/PLAYLIST for DIR/BDMV/STREAM/00001.m2ts
//   bdinfo-scan scan PATH                       scans a BDMV folder or image; prints files, bytes, seconds
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bdinfo/bdrom/disc.h"
#include "testing/bluray_writers.h"

namespace {

namespace tk = pomex::testing;

void write(const std::filesystem::path& p, const tk::Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// One clip of a video stream on 0x1011 and audio streams from 0x1100 on, played whole.
int makeDisc(const std::filesystem::path& dir, int argc, char** argv) {
  tk::CLPISpec clpi;
  tk::MPLSItemSpec item;
  item.Clip = "00001";
  item.InTime = 0;
  item.OutTime = 45000u * 36000;  // ten hours: any looped length fits
  uint16_t audioPID = 0x1100;
  for (int i = 0; i < argc; ++i) {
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

int scan(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  auto disc = pomex::bdinfo::BDROM::New(path, pomex::bdinfo::DefaultSettings(""));
  if (!disc) {
    std::fprintf(stderr, "bdinfo-scan: %s\n", disc.error().Message().c_str());
    return 1;
  }
  uint64_t bytes = 0;
  int files = 0;
  auto result = (*disc)->ScanWithProgress(pomex::Context::Background(), [&](const pomex::bdinfo::ScanProgress& p) {
    if (p.Stage == "stream") {
      bytes = p.ProcessedBytes;
      files = p.Completed;
    }
  });
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& [name, err] : result.FileErrors) {
    std::fprintf(stderr, "bdinfo-scan: %s: %s\n", name.c_str(), err.Message().c_str());
  }
  std::printf("%d\t%llu\t%.3f\n", files, static_cast<unsigned long long>(bytes), secs);
  return result.FileErrors.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "make-disc" && argc > 3) return makeDisc(argv[2], argc - 3, argv + 3);
  if (cmd == "scan" && argc == 3) return scan(argv[2]);
  std::fprintf(stderr, "usage: bdinfo-scan make-disc DIR TYPE... | scan PATH\n");
  return 2;
}
