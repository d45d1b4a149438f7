// Test support for the codec probes: a bit writer for hand-built headers, fixtures made by
// ffmpeg once per test program, ffprobe's facts about them, and PES payloads out of a
// transport stream. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "testing/byte_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser::codectest {

using ProbeBytes = std::vector<uint8_t>;

// Fields appended most significant bit first.
class ProbeBitWriter {
 public:
  ProbeBitWriter& Bits(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
    return *this;
  }
  ProbeBitWriter& Bit(uint64_t b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (b & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
    ++used_;
    return *this;
  }
  ProbeBitWriter& Octets(const std::vector<uint8_t>& data) {
    for (uint8_t b : data) Bits(8, b);
    return *this;
  }
  ProbeBitWriter& AlignZero() {
    while (used_ % 8 != 0) Bit(0);
    return *this;
  }
  size_t BitCount() const { return used_; }
  const std::vector<uint8_t>& Data() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
};

// One folder per test program for the encoder fixtures.
inline const testing::TempDir& FixtureDir() {
  static const auto* dir = new testing::TempDir();
  return *dir;
}

inline ProbeBytes ReadAll(const std::filesystem::path& path) {
  auto text = files::ReadFile(path, size_t{64} << 20);
  EXPECT_TRUE(text.has_value()) << path;
  if (!text) return {};
  return ProbeBytes(text->begin(), text->end());
}

// Runs ffmpeg with args (quiet, overwriting) and returns the bytes of the output file name,
// which is made inside the fixture folder; each name is made once per program.
inline ProbeBytes Encode(const std::string& name, const std::vector<std::string>& args) {
  static std::mutex mu;
  static std::map<std::string, ProbeBytes> cache;
  std::lock_guard<std::mutex> lock(mu);
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-nostdin"};
  for (const std::string& a : args) {
    argv.push_back(a.rfind("@", 0) == 0 ? FixtureDir().Join(a.substr(1)).string() : a);
  }
  argv.push_back(FixtureDir().Join(name).string());
  testing::RunToolOk(argv);
  ProbeBytes out = ReadAll(FixtureDir().Join(name));
  EXPECT_FALSE(out.empty()) << name;
  cache[name] = out;
  return out;
}

// ffprobe's keys of the first stream of a fixture made by Encode.
inline std::map<std::string, std::string> Probe(const std::string& name) {
  ProcessResult result;
  testing::RunToolOk({"ffprobe", "-v", "error", "-select_streams", "0", "-count_packets", "-show_streams", "-of", "default=nw=1",
                      FixtureDir().Join(name).string()},
                     &result);
  std::map<std::string, std::string> keys;
  std::istringstream lines(result.stdout_text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) keys.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return keys;
}

// The picture types of a video fixture in display order ("IBBP…").
inline std::string ProbeFrameTypes(const std::string& name) {
  ProcessResult result;
  testing::RunToolOk({"ffprobe", "-v", "error", "-select_streams", "0", "-show_entries", "frame=pict_type", "-of",
                      "csv=p=0", FixtureDir().Join(name).string()},
                     &result);
  std::string types;
  for (char c : result.stdout_text) {
    if (c >= 'A' && c <= 'Z') types += c;
  }
  return types;
}

inline int64_t ProbeInt(const std::map<std::string, std::string>& keys, const std::string& key) {
  auto it = keys.find(key);
  EXPECT_NE(it, keys.end()) << "ffprobe gave no " << key;
  if (it == keys.end()) return -1;
  try {
    return std::stoll(it->second);
  } catch (...) {
    ADD_FAILURE() << key << "=" << it->second;
    return -1;
  }
}

// The PES payloads, in order, of the first PID whose PES packets carry stream id sid.
inline std::vector<ProbeBytes> TSPayloads(const ProbeBytes& ts, uint8_t sid) {
  constexpr size_t kPacket = 188;
  std::vector<ProbeBytes> out;
  int pid = -1;
  ProbeBytes current;
  bool open = false;
  for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
    const uint8_t* p = ts.data() + at;
    if (p[0] != 0x47) continue;
    const bool start = p[1] & 0x40;
    const int thisPid = ((p[1] & 0x1F) << 8) | p[2];
    size_t off = 4;
    if (p[3] & 0x20) off += 1 + p[4];
    if (!(p[3] & 0x10) || off >= kPacket) continue;
    if (start && pid < 0 && p[off] == 0 && p[off + 1] == 0 && p[off + 2] == 1 && p[off + 3] == sid) pid = thisPid;
    if (thisPid != pid) continue;
    if (start) {
      if (open) out.push_back(current);
      current.clear();
      open = true;
      const size_t header = 9 + p[off + 8];
      off += header;
    }
    if (open && off < kPacket) current.insert(current.end(), p + off, p + kPacket);
  }
  if (open) out.push_back(current);
  return out;
}

// Seeded bit and byte mutations of data; count variants, each passed to probe.
template <class Probe>
void Mutate(const ProbeBytes& data, int count, uint64_t seed, Probe probe) {
  uint64_t state = seed;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < count; ++i) {
    ProbeBytes m = data;
    const int edits = 1 + static_cast<int>(next() % 8);
    for (int e = 0; e < edits && !m.empty(); ++e) {
      const size_t at = next() % m.size();
      switch (next() % 4) {
        case 0: m[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
        case 1: m[at] = static_cast<uint8_t>(next()); break;
        case 2: m[at] = (next() & 1) ? 0xFF : 0x00; break;
        default: m.resize(at); break;
      }
    }
    // An exact-size copy, so the sanitizer sees any read past the end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[m.size() + (m.empty() ? 1 : 0)]);
    std::copy(m.begin(), m.end(), exact.get());
    probe(std::span<const uint8_t>(exact.get(), m.size()));
  }
}

}  // namespace pomex::darodirar::analyser::codectest
