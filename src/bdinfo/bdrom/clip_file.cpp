/*
 * Reads clip information files, which list the elementary streams of a clip. ReadWholeFile loads a
 * navigation file into memory under a size cap; StreamClipFile::Scan then checks the header,
 * follows the index offset to the clip data and turns the entries there into typed Stream objects.
 * Streams holds them by PID, and StreamOrder keeps the order in which the PIDs first appeared.
 */
#include "base/format.h"
#include "bdinfo/bdrom/records.h"

namespace pomex::bdinfo {

namespace {

// Navigation files are small; a larger one is not a clip or playlist file.
constexpr size_t kMaxNavigationFile = 16u << 20;

uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The cap is tested after each append, so a file of exactly 16 MiB passes and a larger one is
// given up at most one 64 KiB buffer past the limit.
Result<std::vector<uint8_t>> ReadWholeFile(const FileInfoPtr& file) {
  POMEX_ASSIGN_OR_RETURN(auto in, file->OpenRead());
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  for (;;) {
    POMEX_ASSIGN_OR_RETURN(size_t n, in->Read(buf));
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
    if (out.size() > kMaxNavigationFile)
      return Unexpected(Errorf("%s is larger than %d bytes", file->Name(), kMaxNavigationFile));
  }
  return out;
}

std::string UpperName(const std::string& s) { return upper(s); }

StreamClipFile::StreamClipFile(FileInfoPtr file) : FileInfo(std::move(file)) {
  if (FileInfo) Name = upper(FileInfo->Name());
}

Status StreamClipFile::Scan() {
  if (!FileInfo) return Unexpected(errors::New("clip info file missing"));
  POMEX_ASSIGN_OR_RETURN(std::vector<uint8_t> data, ReadWholeFile(FileInfo));
  // Twenty bytes cover the eight-byte type and the offset at bytes 12 to 15, which are read below
  // without another check.
  if (data.size() < 20) return Unexpected(Errorf("clip info %s too short", Name));
  FileType.assign(reinterpret_cast<const char*>(data.data()), 8);
  if (FileType != "HDMV0100" && FileType != "HDMV0200" && FileType != "HDMV0300") {
    return Unexpected(Errorf("clip info %s has unknown file type %s", Name, FileType));
  }
  // The offset and the length are widened to 64 bits so that p + 4 + l cannot wrap round and slip
  // past the size checks.
  const uint64_t p = be32(data, 12);
  if (p + 4 > data.size()) return Unexpected(Errorf("clip info %s invalid clip index", Name));
  const uint64_t l = be32(data, p);
  if (p + 4 + l > data.size()) return Unexpected(Errorf("clip info %s invalid clip length", Name));
  if (l < 12) return Unexpected(Errorf("clip info %s invalid clip data", Name));
  std::span<const uint8_t> body(data.data() + p + 4, l);
  const int n = body[8];
  // An entry is two PID bytes, a length byte c and then c bytes that begin with the type, so the
  // next one starts c + 3 further on: with c = 5, from 10 to 18. The loop also ends when fewer
  // than five bytes remain, whatever count n gives.
  size_t at = 10;
  for (int i = 0; i < n && body.size() > at + 4; ++i) {
    const uint16_t pid = static_cast<uint16_t>(body[at] << 8 | body[at + 1]);
    const size_t c = body[at + 2];
    const uint8_t type = body[at + 3];
    StreamPtr s;
    auto lang = [&](size_t from) { return std::string(reinterpret_cast<const char*>(body.data() + from), 3); };
    // In the typed branches an entry too short for its attributes leaves s null and is not
    // recorded, though the walk still moves past it.
    if (IsVideoStreamType(type) && type != 0x20) {
      if (l >= at + 6) {
        auto v = std::make_shared<VideoStream>();
        v->SetVideoFormat(body[at + 4] >> 4);
        v->SetFrameRate(body[at + 4] & 15);
        v->AspectRatio = body[at + 5] >> 4;
        s = v;
      }
    } else if (IsAudioStreamType(type)) {
      if (l >= at + 8) {
        auto a = std::make_shared<AudioStream>();
        a->ChannelLayout = body[at + 4] >> 4;
        const int code = body[at + 4] & 15;
        a->SampleRate = code == 1 ? 48000 : (code == 4 || code == 14) ? 96000 : (code == 5 || code == 12) ? 192000 : 0;
        a->SetLanguageCode(lang(at + 5));
        s = a;
      }
    } else if (IsGraphicsStreamType(type)) {
      if (l >= at + 7) {
        auto g = std::make_shared<GraphicsStream>();
        g->IsVBR = true;
        g->CaptionIDs = std::make_shared<std::map<int, std::any>>();
        g->SetLanguageCode(lang(at + 4));
        s = g;
      }
    } else if (type == 0x92) {
      if (l >= at + 8) {
        auto t = std::make_shared<TextStream>();
        t->IsVBR = true;
        t->IsInitialized = true;
        t->SetLanguageCode(lang(at + 5));
        s = t;
      }
    } else {
      s = std::make_shared<Stream>();
    }
    if (s) {
      s->PID = pid;
      s->StreamType = type;
      // A repeated PID keeps its first place in StreamOrder, while the later entry replaces the
      // stream.
      if (!Streams.contains(pid)) StreamOrder.push_back(pid);
      Streams[pid] = s;
    }
    at += c + 3;
  }
  return OkStatus();
}

}  // namespace pomex::bdinfo
