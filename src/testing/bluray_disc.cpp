/*
 * Builds Blu-ray folder trees whose stream files, clip information and playlists describe the same
 * streams. ffmpeg encodes a test picture and a tone into the .m2ts files, and the navigation files
 * come from BuildCLPI, BuildMPLS and BuildIndexBDMV. One entry point writes a fixed disc; the
 * other follows a spec, where writeClip runs ffmpeg, splices subtitles into the finished file,
 * writes the .clpi and hands back its stream list. Clips must come before playlists, since the
 * playlist entries are copied from those lists.
 */
#include "testing/bluray_disc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "testing/bluray_writers.h"
#include "testing/mpegts_writer.h"
#include "testing/tools.h"

namespace pomex::testing {

namespace {

// Makes the parent directories itself, so a path such as META/DL needs no preparation by the
// caller.
void writeDiscFile(const std::filesystem::path& p, const Bytes& b) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The leading 1 is the entry type for a stream of the clip itself. PID and coding type are carried
// over so that a playlist entry and the clip information name the same stream.
MPLSStreamSpec mplsFrom(const CLPIStreamSpec& c) { return {1, c.PID, c.CodingType, c.Attributes}; }

// The first PID of each kind; further audio and subtitle tracks count up from theirs. No PID is
// passed to ffmpeg, so the video and audio values have to match what its m2ts mode assigns.
constexpr uint16_t kDiscVideoPID = 0x1011, kDiscAudioPID = 0x1100, kDiscSubtitlePID = 0x1200;

// What one codec name means to both sides: the first three fields go to ffmpeg, the last two into
// the stream's navigation entry.
struct audioCodec {
  const char* encoder;
  const char* layout;
  const char* bitrate;  // empty for LPCM
  uint8_t coding, presentation;
};

const audioCodec& audioCodecFor(const std::string& name) {
  static const std::map<std::string, audioCodec> codecs = {
      {"ac3-5.1", {"ac3", "5.1", "448k", 0x81, 6}},
      {"ac3-2.0", {"ac3", "stereo", "192k", 0x81, 3}},
      {"pcm-2.0", {"pcm_bluray", "stereo", "", 0x80, 3}},
  };
  // An unknown name throws std::out_of_range. The reference stays valid because the map is static.
  return codecs.at(name);
}

// Subtitle display sets every two seconds: a composition, a window and an end segment, each a
// PES packet of stream 0xBD with its presentation time, on 188-byte packets.
Bytes subtitlePackets(uint16_t pid, int seconds, double offset) {
  TsWriter w;
  // The end is exclusive: 24 seconds give 12 sets, at 0, 2, ... 22.
  for (int t = 0; t < seconds; t += 2) {
    PesPacket pes;
    pes.stream_id = 0xBD;
    // Presentation times are 90 kHz ticks on the clip's own clock: with offset 0 and t = 2 this is
    // 3.4 s, or 306000.
    pes.pts = uint64_t((kFFmpegStartSeconds + offset + t) * 90000);
    // Presentation composition (0x16), window definition (0x17) and end (0x80) segments.
    pes.payload = {0x16, 0x00, 0x0B, 0x07, 0x80, 0x04, 0x38, 0x10, 0x00, uint8_t(t), 0x80, 0x00, 0x00, 0x00, 0x17,
                   0x00, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x80,       0x00, 0x40, 0x80, 0x00, 0x00};
    w.Pes(pid, pes);
  }
  return w.bytes();
}

// Puts the packets in place of the stream file's null packets, spread evenly over the file.
void spliceIntoNullPackets(const std::filesystem::path& m2ts, const Bytes& packets) {
  std::ifstream in(m2ts, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::vector<size_t> nulls;
  for (size_t at = 0; at + kM2tsPacketSize <= file.size(); at += kM2tsPacketSize) {
    // Each packet here has 4 bytes in front of the transport packet, so the sync byte is at +4 and
    // the 13-bit PID spans the low 5 bits of +5 and all of +6.
    if ((((file[at + 5] & 0x1F) << 8) | file[at + 6]) == kNullPid) nulls.push_back(at);
  }
  const size_t count = packets.size() / kTsPacketSize;
  // A clip without subtitles keeps the file as ffmpeg wrote it; the return also keeps zero out of
  // the division below.
  if (count == 0) return;
  // Each packet needs a slot of its own. With too few the test is marked failed and the file stays
  // untouched, but the caller carries on.
  if (nulls.size() < count) {
    ADD_FAILURE() << m2ts << ": " << nulls.size() << " null packets for " << count << " subtitle packets";
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    // Multiplying before dividing spreads the slots: 4 packets over 10 nulls take nulls 0, 2, 5
    // and 7. As there are at least as many nulls as packets, no slot is used twice. The + 4 leaves
    // the bytes in front of the transport packet as they were.
    const size_t at = nulls[i * nulls.size() / count] + 4;
    std::copy_n(packets.begin() + std::ptrdiff_t(i * kTsPacketSize), kTsPacketSize, file.begin() + std::ptrdiff_t(at));
  }
  std::ofstream(m2ts, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Returns the clip's streams in the order video, audio, subtitles. The STREAM directory must exist
// already, because ffmpeg does not create it.
std::vector<CLPIStreamSpec> writeClip(const std::filesystem::path& bdmv, const TestClipSpec& clip) {
  const std::string seconds = std::to_string(clip.Seconds);
  std::vector<std::string> argv = {"ffmpeg",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=" + clip.Size + ":rate=24000/1001:duration=" + seconds,
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=48000:duration=" + seconds};
  std::string graph;
  // One tone feeds all the audio tracks: asplit makes a copy per track, as a filter output can be
  // consumed only once, and pan copies its single channel to every output channel. One 5.1 track
  // gives "[1:a]asplit=1[s0];[s0]pan=5.1|c0=c0|...[a0]". With no audio there is no graph and the
  // tone is left unmapped.
  if (!clip.Audio.empty()) {
    graph = "[1:a]asplit=" + std::to_string(clip.Audio.size());
    for (size_t i = 0; i < clip.Audio.size(); ++i) graph += "[s" + std::to_string(i) + "]";
    for (size_t i = 0; i < clip.Audio.size(); ++i) {
      const std::string layout = audioCodecFor(clip.Audio[i].Codec).layout;
      graph += ";[s" + std::to_string(i) + "]pan=" + layout +
               (layout == "5.1" ? "|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" : "|c0=c0|c1=c0") + "[a" + std::to_string(i) +
               "]";
    }
    argv.insert(argv.end(), {"-filter_complex", graph});
  }
  // Explicit maps turn off ffmpeg's own stream choice. Their order numbers the output tracks,
  // which the per-track options below and the PIDs rely on.
  argv.insert(argv.end(), {"-map", "0:v"});
  for (size_t i = 0; i < clip.Audio.size(); ++i) argv.insert(argv.end(), {"-map", "[a" + std::to_string(i) + "]"});
  argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-bitexact"});
  if (clip.KeyframeEvery > 0) argv.insert(argv.end(), {"-g", std::to_string(clip.KeyframeEvery)});
  // 6 << 4 | 1 is 0x61: format 6 (1080p) in the high half and rate 1 in the low half, which is the
  // 24000/1001 of the test picture.
  std::vector<CLPIStreamSpec> streams = {{kDiscVideoPID, 0x1B, {uint8_t(6 << 4 | 1), 0x30}}};
  for (size_t i = 0; i < clip.Audio.size(); ++i) {
    const audioCodec& c = audioCodecFor(clip.Audio[i].Codec);
    const std::string n = std::to_string(i);
    argv.insert(argv.end(), {"-c:a:" + n, c.encoder});
    if (*c.bitrate) argv.insert(argv.end(), {"-b:a:" + n, c.bitrate});
    // Channel layout in the high half, sample rate code 1 (48 kHz, as the tone) in the low half:
    // 5.1 gives 0x61, stereo 0x31. The language letters follow.
    Bytes attrs = {uint8_t(c.presentation << 4 | 1)};
    attrs.insert(attrs.end(), clip.Audio[i].Language.begin(), clip.Audio[i].Language.end());
    streams.push_back({uint16_t(kDiscAudioPID + i), c.coding, attrs});
  }
  const std::filesystem::path m2ts = bdmv / "STREAM" / (clip.Name + ".m2ts");
  // The fixed mux rate makes ffmpeg fill the gap up to that rate with null packets, the room the
  // subtitles are spliced into.
  argv.insert(argv.end(), {"-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-muxrate",
                           std::to_string(clip.MuxRate)});
  if (clip.TimestampOffset != 0) argv.insert(argv.end(), {"-output_ts_offset", std::to_string(clip.TimestampOffset)});
  argv.insert(argv.end(), {"-f", "mpegts", "-mpegts_m2ts_mode", "1", m2ts.string()});
  RunToolOk(argv);
  Bytes subtitles;
  for (size_t i = 0; i < clip.Subtitles.size(); ++i) {
    const uint16_t pid = uint16_t(kDiscSubtitlePID + i);
    const Bytes p = subtitlePackets(pid, clip.Seconds, clip.TimestampOffset);
    subtitles.insert(subtitles.end(), p.begin(), p.end());
    // Only the language here; the zero byte that ends a playlist's graphics entry is added in
    // WriteTestBlurayDisc.
    Bytes attrs(clip.Subtitles[i].begin(), clip.Subtitles[i].end());
    streams.push_back({pid, 0x90, attrs});
  }
  // Has to follow the ffmpeg run, and takes the packets of all languages at once so that they are
  // spread in a single pass.
  spliceIntoNullPackets(m2ts, subtitles);
  CLPISpec clpi;
  clpi.Streams = streams;
  writeDiscFile(bdmv / "CLIPINF" / (clip.Name + ".clpi"), BuildCLPI(clpi));
  return streams;
}

}  // namespace

void WriteTestBlurayFolder(const std::filesystem::path& root) {
  const std::filesystem::path bdmv = root / "BDMV";
  // STREAM has to be there before ffmpeg opens its output in it.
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
  // In the order of the -map options above, so that each PID and language belongs to the right
  // track.
  const std::vector<CLPIStreamSpec> streams = {
      {0x1011, 0x1B, {uint8_t(6 << 4 | 1), 0x30}},
      {0x1100, 0x81, {uint8_t(6 << 4 | 1), 'e', 'n', 'g'}},
      {0x1101, 0x81, {uint8_t(3 << 4 | 1), 'f', 'r', 'a'}},
  };
  CLPISpec clpi;
  clpi.Streams = streams;
  writeDiscFile(bdmv / "CLIPINF" / "00001.clpi", BuildCLPI(clpi));
  // Both playlists play the same clip and differ only in their times, given in seconds and stored
  // as 45 kHz ticks. The second mark is 450000 ticks, 10 seconds, after the first.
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
  // The inner braces are one default title: an HDMV title on movie object 0.
  writeDiscFile(bdmv / "index.bdmv", BuildIndexBDMV({"INDX0200", {{}}}));
}

void WriteTestBlurayDisc(const std::filesystem::path& root, const TestDiscSpec& spec) {
  const std::filesystem::path bdmv = root / "BDMV";
  for (const char* d : {"PLAYLIST", "CLIPINF", "STREAM"}) std::filesystem::create_directories(bdmv / d);
  // Streams by clip name, filled completely before the playlists look them up. Of two clips with
  // one name, the later replaces the earlier here and on disk.
  std::map<std::string, std::vector<CLPIStreamSpec>> clips;
  for (const auto& c : spec.Clips) clips[c.Name] = writeClip(bdmv, c);
  for (const auto& p : spec.Playlists) {
    MPLSSpec mpls;
    for (const auto& item : p.Items) {
      MPLSItemSpec it;
      it.Clip = item.Clip;
      it.InTime = uint32_t(item.From * 45000);
      it.OutTime = uint32_t(item.To * 45000);
      // An item that names a clip not in the spec throws std::out_of_range.
      for (const auto& s : clips.at(item.Clip)) {
        // Anything but 0x1B and 0x90 counts as audio, so a clip with another video or subtitle
        // coding needs a case here.
        const MPLSKind kind = s.CodingType == 0x1B   ? kMPLSPrimaryVideo
                              : s.CodingType == 0x90 ? kMPLSPresentationGraphics
                                                     : kMPLSPrimaryAudio;
        MPLSStreamSpec e = mplsFrom(s);
        if (kind == kMPLSPresentationGraphics) e.Attributes.push_back(0);
        it.Streams[kind].push_back(e);
      }
      // Read before the item is appended, so it is the item's own index: 0 for the first.
      const uint16_t index = uint16_t(mpls.Items.size());
      // Chapters start at From and exclude To: 1.4 to 25.4 with a step of 10 marks 1.4, 11.4 and
      // 21.4. The step must be above zero for t to advance.
      for (double t = item.From; t < item.To; t += p.ChapterEvery)
        mpls.Marks.push_back({1, index, uint32_t(t * 45000), 0xFFFF});
      mpls.Items.push_back(it);
    }
    writeDiscFile(bdmv / "PLAYLIST" / (p.Name + ".mpls"), BuildMPLS(mpls));
  }
  writeDiscFile(bdmv / "index.bdmv", BuildIndexBDMV({"INDX0200", {{}}}));
  if (!spec.Title.empty()) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<disclib xmlns=\"urn:BDA:bdmv;disclib\" xmlns:di=\"urn:BDA:bdmv;discinfo\">\n"
        "  <di:discinfo><di:title><di:name>" +
        spec.Title + "</di:name></di:title></di:discinfo>\n</disclib>\n";
    writeDiscFile(bdmv / "META" / "DL" / "bdmt_eng.xml", Bytes(xml.begin(), xml.end()));
  }
}

}  // namespace pomex::testing
