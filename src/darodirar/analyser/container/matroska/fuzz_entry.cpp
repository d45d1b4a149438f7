#include "darodirar/analyser/container/matroska/fuzz_entry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/container/matroska/attachments.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/matroska_scan.h"
#include "darodirar/analyser/container/matroska/mutation_harness.h"
#include "darodirar/analyser/container/matroska/parse.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/parser_seams.h"

namespace pomex::darodirar::analyser {

namespace {

using fuzzBytes = std::vector<uint8_t>;

// The most a whole parse reads beyond the file's own bytes: the head and the three tag reads.
constexpr uint64_t kFuzzParseReadLimit =
    uint64_t{kMatroskaHeadBytes} + kMatroskaTagsSeekBytes + kMatroskaWideHeadBytes + kMatroskaTailBytes;
constexpr uint64_t kFuzzIDSimpleBlock = 0xA3;
constexpr uint64_t kFuzzSparseHole = (uint64_t{2} << 30) + (1 << 20);

constexpr std::array<const char*, 5> kFuzzAudioCodecs = {"AC-3", "E-AC-3", "DTS", "TrueHD", "MPEG Audio"};
constexpr std::array<const char*, 5> kFuzzVideoCodecs = {"AVC", "HEVC", "MPEG Video", "MPEG-4 Visual", "VP9"};

void putID(fuzzBytes& out, uint64_t id) {
  int n = 8;
  while (n > 1 && (id >> (8 * (n - 1))) == 0) --n;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(id >> (8 * i)));
}

// Every size in eight bytes, so that a seed's sizes can be mutated into any value.
void putSize(fuzzBytes& out, uint64_t size) {
  out.push_back(0x01);
  for (int i = 6; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
}

fuzzBytes element(uint64_t id, const fuzzBytes& payload) {
  fuzzBytes out;
  putID(out, id);
  putSize(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// An element whose size claims more than follows it.
fuzzBytes claimingElement(uint64_t id, uint64_t claimed, const fuzzBytes& payload) {
  fuzzBytes out;
  putID(out, id);
  putSize(out, claimed);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

fuzzBytes unknownSize(uint64_t id, const fuzzBytes& payload) {
  fuzzBytes out;
  putID(out, id);
  out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

fuzzBytes uintElement(uint64_t id, uint64_t v) {
  fuzzBytes p;
  for (int i = 7; i >= 0; --i) p.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return element(id, p);
}

fuzzBytes floatElement(uint64_t id, double v) { return uintElement(id, std::bit_cast<uint64_t>(v)); }

fuzzBytes textElement(uint64_t id, std::string_view text) { return element(id, fuzzBytes(text.begin(), text.end())); }

fuzzBytes joinBytes(std::initializer_list<fuzzBytes> parts) {
  fuzzBytes out;
  for (const fuzzBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

fuzzBytes simpleBlock(int16_t relative, uint8_t flags, const fuzzBytes& frame) {
  fuzzBytes p = {0x81, static_cast<uint8_t>(static_cast<uint16_t>(relative) >> 8), static_cast<uint8_t>(relative),
                 flags};
  p.insert(p.end(), frame.begin(), frame.end());
  return element(kFuzzIDSimpleBlock, p);
}

// A one-track file: EBML header, a Segment of unknown size with Info (extra children appended),
// Tracks and one Cluster of the given children.
fuzzBytes matroskaFile(const fuzzBytes& info_extra, std::string_view codec_id, const fuzzBytes& cluster,
                       const fuzzBytes& track_extra = {}, double duration_ms = 1000.0) {
  const fuzzBytes header = element(kMkvIDEBML, textElement(0x4282, "matroska"));
  const fuzzBytes info = element(kMkvIDInfo, joinBytes({uintElement(0x2AD7B1, 1000000), floatElement(0x4489, duration_ms),
                                                        textElement(0x4D80, "fuzz"), info_extra}));
  const fuzzBytes track =
      element(kMkvIDTrackEntry, joinBytes({uintElement(0xD7, 1), uintElement(0x73C5, 1), uintElement(0x83, 1),
                                           textElement(0x86, codec_id), track_extra}));
  const fuzzBytes tracks = element(kMkvIDTracks, track);
  return joinBytes(
      {header, unknownSize(kMkvIDSegment, joinBytes({info, tracks, unknownSize(kMkvIDCluster, cluster)}))});
}

std::string fuzzCodec(uint8_t pick) {
  const size_t n = kFuzzAudioCodecs.size() + kFuzzVideoCodecs.size();
  const size_t i = pick % n;
  return i < kFuzzAudioCodecs.size() ? kFuzzAudioCodecs[i] : kFuzzVideoCodecs[i - kFuzzAudioCodecs.size()];
}

bool isAudioCodec(std::string_view codec) {
  for (const char* c : kFuzzAudioCodecs) {
    if (codec == c) return true;
  }
  return false;
}

// The probe target: one SimpleBlock of the given lacing holding the frame bytes, scanned from
// memory with one probe on its track.
matroskaFuzzOutcome runProbes(std::span<const uint8_t> body) {
  matroskaFuzzOutcome out;
  if (body.size() < 2) return out;
  const std::string codec = fuzzCodec(body[0]);
  const int lacing = body[1] & 3;
  const fuzzBytes frame(body.begin() + 2, body.end());
  fuzzBytes block;
  if (lacing == 0) {
    block = frame;
  } else {
    // Two frames: the lace header says where the first ends, the second takes the rest.
    const size_t first = frame.size() / 2;
    block.push_back(1);
    if (lacing == 1) {
      size_t left = first;
      while (left >= 255) block.push_back(255), left -= 255;
      block.push_back(static_cast<uint8_t>(left));
    } else if (lacing == 3) {
      block.push_back(static_cast<uint8_t>(0x40 | ((first >> 8) & 0x3F)));
      block.push_back(static_cast<uint8_t>(first));
    }
    block.insert(block.end(), frame.begin(), frame.end());
  }
  const fuzzBytes segment =
      element(kMkvIDCluster,
              joinBytes({uintElement(0xE7, 0), simpleBlock(0, static_cast<uint8_t>(0x80 | lacing << 1), block)}));
  matroskaAudioProbeMap audio;
  matroskaVideoProbeMap video;
  if (isAudioCodec(codec)) {
    matroskaAudioProbe& p = audio[1];
    p.format = codec;
    p.collect = codec == "AC-3" || codec == "E-AC-3";
    p.parseJOC = codec == "E-AC-3";
  } else {
    matroskaVideoProbe& p = video[1];
    p.codec = codec;
    p.nalLengthSize = 4;
  }
  matroskaScanOptions options;
  options.full = true;
  options.countBytes = true;
  options.parseSpeed = 1;
  options.trackCount = 1;
  options.prefix = segment;
  // The whole range lies in the prefix, so the file is never read.
  mediaFile none;
  const matroskaScanResult r =
      scanMatroskaClusters(none, 0, static_cast<int64_t>(segment.size()), 1000000, audio, video, options);
  out.parsed = r.ok;
  return out;
}

matroskaFuzzOutcome runWalk(std::span<const uint8_t> body) {
  matroskaFuzzOutcome out;
  embeddedAssetBudget budget;
  matroskaParseResult r;
  if (parseMatroskaWithBudget(body, &budget, &r)) {
    out.parsed = true;
    // Every track needs a TrackEntry of its own, at least two bytes of the input.
    if (r.tracks.size() > body.size() / 2) out.failure = "too many tracks";
    if (r.attachments.size() > kAttachmentMaxItems) out.failure = "too many attachments";
  }
  parseMatroskaTagsFromBuffer(body, "");
  return out;
}

matroskaFuzzOutcome runFile(std::span<const uint8_t> body, bool sparse, const std::string& scratch_path) {
  matroskaFuzzOutcome out;
  {
    std::ofstream file(scratch_path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }
  std::error_code ec;
  if (sparse) std::filesystem::resize_file(scratch_path, body.size() + kFuzzSparseHole, ec);
  if (ec) {
    out.failure = "resize: " + ec.message();
    return out;
  }
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(scratch_path, ec));
  auto opened = mediaFile::Open(scratch_path, Context::Background());
  if (!opened) {
    out.failure = "open: " + opened.error().Message();
    return out;
  }
  auto whole = parseMatroskaWithOptions(*opened, size, {});
  if (!whole) out.failure = "parse: " + whole.error().Message();
  out.bytesRead = opened->BytesRead();
  // Each read window the pass opens stays within its limit; the hole itself is never read.
  const uint64_t limit = sparse ? 5 * kReadWindowLimit : kFuzzParseReadLimit + body.size();
  if (out.bytesRead > limit) out.failure = Sprintf("read %d bytes", out.bytesRead);
  auto analysed = AnalyzeFile(Context::Background(), scratch_path);
  if (!analysed) {
    out.failure = "analysis: " + analysed.error().Message();
    return out;
  }
  out.parsed = true;
  std::map<std::string, std::string> rendered;
  for (const char* format : {"TEXT", "JSON", "XML"}) {
    auto r = RenderWithOptions({*analysed}, format, "");
    if (!r) {
      out.failure = std::string("render ") + format;
      return out;
    }
    rendered[format] = std::move(*r);
  }
  if (std::string differ = reportFieldsDiffer(rendered["TEXT"], rendered["JSON"]); !differ.empty()) {
    out.failure = "text and JSON differ: " + differ;
  }
  return out;
}

// The fields each form names alike: the text row's label and the JSON member. (A stream's bit
// rate, frame rate, bit depth and channels are not among them: the text may give a header's
// nominal value the JSON leaves out, an audio frame rate only the JSON states, or no channel
// count for a Blu-ray TrueHD stream whose frames were not found, where the JSON gives 8.)
struct pairedField {
  std::string_view label;
  std::string_view key;
};
constexpr pairedField kPairedFields[] = {
    {"Duration", "Duration"},
    {"Format", "Format"},
    {"Overall bit rate", "OverallBitRate"},
    {"Sampling rate", "SamplingRate"},
    {"Width", "Width"},
    {"Height", "Height"},
};

}  // namespace

std::string reportFieldsDiffer(std::string_view text, std::string_view json) {
  // Text sections: a kind line, then "Label : value" rows; a blank line ends each.
  std::vector<std::set<std::string>> labels;
  std::vector<std::string> kinds;
  bool open = false;
  for (const std::string& line : strings::Split(text, "\n")) {
    if (strings::TrimSpace(line).empty()) {
      open = false;
      continue;
    }
    if (!open) {
      labels.emplace_back();
      const std::vector<std::string> words = strings::Fields(line);
      kinds.push_back(words.empty() ? "" : words[0]);
      open = true;
      continue;
    }
    if (const size_t colon = line.find(" : "); colon != std::string::npos) {
      labels.back().insert(std::string(strings::TrimSpace(line.substr(0, colon))));
    }
  }
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.contains("media") || !doc["media"].contains("track")) return "JSON without tracks";
  const nlohmann::json& tracks = doc["media"]["track"];
  for (size_t i = 0; i < tracks.size() && i < labels.size(); ++i) {
    const nlohmann::json& track = tracks[i];
    const std::string kind = track.value("@type", "?");
    if (kinds[i] != kind) return Sprintf("section %d is %s in text, %s in JSON", i, kinds[i], kind);
    for (const pairedField& f : kPairedFields) {
      const bool inText = labels[i].contains(std::string(f.label));
      const bool inJSON = track.contains(std::string(f.key));
      if (inText != inJSON) return Sprintf("%s: %s in %s only", kind, f.label, inText ? "text" : "JSON");
    }
  }
  return "";
}

matroskaFuzzOutcome runMatroskaFuzzInput(std::span<const uint8_t> input, const std::string& scratch_path) {
  if (input.empty()) return {};
  const std::span<const uint8_t> body = input.subspan(1);
  switch (static_cast<matroskaFuzzTarget>(input[0] % kMatroskaFuzzTargets)) {
    case matroskaFuzzTarget::walk:
      return runWalk(body);
    case matroskaFuzzTarget::file:
      return runFile(body, false, scratch_path);
    case matroskaFuzzTarget::sparse:
      return runFile(body, true, scratch_path);
    case matroskaFuzzTarget::probes:
      return runProbes(body);
  }
  return {};
}

std::vector<uint8_t> matroskaFuzzInput(matroskaFuzzTarget target, std::span<const uint8_t> bytes) {
  // Sized once: growing a one-byte vector draws a false -Warray-bounds from GCC 12 at -O2.
  std::vector<uint8_t> out(bytes.size() + 1);
  out[0] = static_cast<uint8_t>(target);
  std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
  return out;
}

std::vector<std::vector<uint8_t>> matroskaFuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  const fuzzBytes frame(64, 0x5A);
  const fuzzBytes plain = element(0xE7, fuzzBytes{0});
  // A SegmentUID of 64 KiB.
  const fuzzBytes uid = element(0x73A4, fuzzBytes(64 << 10, 0xC3));
  seeds.push_back(matroskaFuzzInput(matroskaFuzzTarget::walk,
                                    matroskaFile(uid, "V_MPEG2", joinBytes({plain, simpleBlock(0, 0x80, frame)}))));
  // A Cluster Timestamp claiming 2 GiB where the file holds a few bytes and then a hole.
  seeds.push_back(matroskaFuzzInput(
      matroskaFuzzTarget::sparse,
      matroskaFile({}, "V_MPEG2", joinBytes({claimingElement(0xE7, uint64_t{2} << 30, fuzzBytes(16, 0))}))));
  // Block times past the signed 64-bit range: the largest Timestamp plus one tick, and a
  // Timestamp whose nanoseconds overflow.
  for (uint64_t ts : {uint64_t{0x7FFFFFFFFFFFFFFF}, uint64_t{1} << 62}) {
    seeds.push_back(matroskaFuzzInput(
        matroskaFuzzTarget::file,
        matroskaFile({}, "V_MPEG2", joinBytes({uintElement(0xE7, ts), simpleBlock(1, 0x80, frame)}))));
  }
  // A FLAC track (48 kHz, blocks of 4096) in a Segment of 1.16e77 s: more samples and frames
  // than a count holds.
  fuzzBytes streaminfo = {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0};
  const uint64_t packed = uint64_t{48000} << 44 | uint64_t{1} << 41 | uint64_t{15} << 36;
  for (int shift = 56; shift >= 0; shift -= 8) streaminfo.push_back(static_cast<uint8_t>(packed >> shift));
  streaminfo.resize(34, 0);
  fuzzBytes flac = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
  flac.insert(flac.end(), streaminfo.begin(), streaminfo.end());
  seeds.push_back(matroskaFuzzInput(
      matroskaFuzzTarget::file, matroskaFile({}, "A_FLAC", joinBytes({plain, simpleBlock(0, 0x80, frame)}),
                                             element(0x63A2, flac), 1.16e80)));
  // One probe input per probed codec, unlaced and laced, with a plausible frame start.
  const std::vector<fuzzBytes> starts = {
      {0x0B, 0x77, 0x00, 0x00, 0x04, 0x40},              // AC-3
      {0x0B, 0x77, 0x00, 0x5F, 0x3F, 0x86},              // E-AC-3
      {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C},              // DTS
      {0x00, 0x00, 0x00, 0x00, 0xF8, 0x72, 0x6F, 0xBA},  // TrueHD
      {0xFF, 0xFB, 0x90, 0x64},                          // MPEG Audio
      {0x00, 0x00, 0x00, 0x08, 0x67, 0x64, 0x00, 0x1F},  // AVC
      {0x00, 0x00, 0x00, 0x08, 0x42, 0x01, 0x01, 0x01},  // HEVC
      {0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x13},  // MPEG Video
      {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01},  // MPEG-4 Visual
      {0x82, 0x49, 0x83, 0x42, 0x00, 0x13, 0xF0, 0x0E},  // VP9
  };
  for (size_t i = 0; i < starts.size(); ++i) {
    for (uint8_t lacing : {0, 3}) {
      fuzzBytes body = {static_cast<uint8_t>(i), lacing};
      body.insert(body.end(), starts[i].begin(), starts[i].end());
      body.insert(body.end(), 200, 0x11);
      seeds.push_back(matroskaFuzzInput(matroskaFuzzTarget::probes, body));
    }
  }
  return seeds;
}

matroskaFuzzReport runMatroskaFuzzRounds(const std::vector<std::vector<uint8_t>>& seeds, uint64_t seed, int rounds,
                                         const std::string& scratch_path, const std::string& keep_dir) {
  matroskaFuzzReport report;
  if (seeds.empty()) return report;
  std::mt19937_64 rng(seed);
  for (int i = 0; i < rounds; ++i) {
    const std::vector<uint8_t>& from = seeds[static_cast<size_t>(i) % seeds.size()];
    std::vector<uint8_t> input = from;
    if (i >= static_cast<int>(seeds.size()) && from.size() > 1) {
      // The target byte stays; the rest is damaged.
      std::vector<uint8_t> body = mutateMatroskaBytes({from.begin() + 1, from.end()}, rng);
      input.resize(1);
      input.insert(input.end(), body.begin(), body.end());
    }
    ++report.rounds;
    const matroskaFuzzOutcome out = runMatroskaFuzzInput(input, scratch_path);
    if (out.parsed) ++report.parsed;
    if (out.failure.empty()) continue;
    report.failures.push_back(Sprintf("round %d: %s", i, out.failure));
    if (!keep_dir.empty()) {
      std::ofstream kept(keep_dir + "/round-" + std::to_string(i), std::ios::binary);
      kept.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
  }
  std::error_code ec;
  std::filesystem::remove(scratch_path, ec);
  return report;
}

}  // namespace pomex::darodirar::analyser
