/*
 * Builds a playlist's clips, chapters and stream lists from its MPLS data and the stream and clip
 * files it names, and derives lengths, sizes and bit rates from them. Scan parses the data,
 * appends clips in playing order and then calls loadStreamClips, which picks one reference clip
 * and merges its streams into the playlist's own. Initialize repeats that merge, so values that
 * have since changed in the stream files reach the playlist, and looks for loops. Clips hold raw
 * pointers into the maps given to Scan, so those maps must outlive the playlist.
 */
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "base/format.h"
#include "bdinfo/bdrom/mpls.h"
#include "bdinfo/bdrom/records.h"

namespace pomex::bdinfo {

namespace {

// Past the end it gives 0, so a short attribute string yields zero codes instead of a read out of
// range. The cast keeps bytes from 0x80 up from turning negative.
uint8_t attr(const std::string& a, size_t i) { return i < a.size() ? static_cast<uint8_t>(a[i]) : 0; }

// Picks the class by coding type and unpacks the attributes, where one byte often holds two codes:
// 0x61 in a video entry is format 6 and frame rate 1. Returns null for a type that no branch
// takes, and Scan skips those entries.
StreamPtr createPlaylistStream(const MPLSStreamEntry& e) {
  StreamPtr out;
  const std::string& a = e.Attributes;
  const uint8_t t = e.CodingType;
  if (IsVideoStreamType(t) && t != 0x20) {
    auto v = std::make_shared<VideoStream>();
    v->SetVideoFormat(attr(a, 0) >> 4);
    v->SetFrameRate(attr(a, 0) & 15);
    v->AspectRatio = attr(a, 1) >> 4;
    out = v;
  } else if (IsAudioStreamType(t)) {
    auto s = std::make_shared<AudioStream>();
    s->ChannelLayout = attr(a, 0) >> 4;
    const int code = attr(a, 0) & 15;
    // Codes 12 and 14 count as 192000 and 96000, the same as 5 and 4. An unlisted code gives 0. An
    // audio byte of 0x61 thus means layout 6 at 48000.
    s->SampleRate = code == 1 ? 48000 : (code == 4 || code == 14) ? 96000 : (code == 5 || code == 12) ? 192000 : 0;
    // Byte 0 holds the layout and rate, so the language starts at 1. The size test matters because
    // substr(1) on an empty string throws.
    s->SetLanguageCode(a.size() > 1 ? a.substr(1, 3) : "");
    out = s;
  } else if (IsGraphicsStreamType(t)) {
    auto g = std::make_shared<GraphicsStream>();
    g->IsVBR = true;
    g->CaptionIDs = std::make_shared<std::map<int, std::any>>();
    // Graphics entries carry no format byte, so the language starts at 0, which substr accepts
    // even for an empty string.
    g->SetLanguageCode(a.substr(0, 3));
    out = g;
  } else if (t == 0x92) {
    auto x = std::make_shared<TextStream>();
    x->IsVBR = true;
    x->IsInitialized = true;
    x->SetLanguageCode(a.size() > 1 ? a.substr(1, 3) : "");
    out = x;
  } else {
    return nullptr;
  }
  out->PID = e.PID;
  out->StreamType = t;
  return out;
}

using clipRefKey = std::tuple<std::string, double, double, int>;

// Adds value(clip) once for each distinct name, in time, out time and angle, so a clip that a
// playlist repeats counts once. The same file played over another time range counts again.
template <class F>
uint64_t sumOnce(const std::vector<std::unique_ptr<StreamClip>>& clips, bool mainOnly, F value) {
  std::set<clipRefKey> seen;
  uint64_t total = 0;
  for (const auto& c : clips) {
    if (mainOnly && c->AngleIndex != 0) continue;
    if (!seen.insert({c->Name, c->TimeIn, c->TimeOut, c->AngleIndex}).second) continue;
    total += value(*c);
  }
  return total;
}

// Negative puts a first. English leads, other languages follow by name, and streams with the same
// language code are ordered by PID.
int compareLanguage(const Stream& a, const Stream& b) {
  const bool ae = a.LanguageCode() == "eng", be = b.LanguageCode() == "eng";
  if (ae && be) return a.PID < b.PID ? -1 : a.PID > b.PID ? 1 : 0;
  if (ae != be) return ae ? -1 : 1;
  if (a.LanguageCode() != b.LanguageCode()) {
    return a.LanguageName < b.LanguageName ? -1 : a.LanguageName > b.LanguageName ? 1 : 0;
  }
  return a.PID < b.PID ? -1 : a.PID > b.PID ? 1 : 0;
}

}  // namespace

// A higher rank sorts earlier, since CompareGraphicsStreams puts the greater index first; an
// unknown type gets 0 and goes last. Ranks are shared between kinds of stream (0x01 and 0x92 are
// both 1), so they only mean something within one kind.
int StreamTypeSortIndex(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x03:
    case 0x92:
      return 1;
    case 0x02:
    case 0x04:
    case 0x91:
      return 2;
    case 0x1B:
    case 0x90:
    case 0xA1:
      return 3;
    case 0xA2:
    case 0xEA:
      return 4;
    case 0x20:
    case 0x81:
      return 5;
    case 0x24:
    case 0x82:
      return 6;
    case 0x84:
      return 7;
    case 0x0F:
      return 8;
    case 0x11:
      return 9;
    case 0x85:
      return 10;
    case 0x83:
      return 11;
    case 0x86:
      return 12;
    case 0x80:
      return 13;
    default:
      return 0;
  }
}

int CompareAudioStreams(const AudioStream& a, const AudioStream& b) {
  // Channels outweigh the type: a 6-channel 0x81 (rank 5) comes before a 2-channel 0x83 (rank 11).
  // The type and then the language decide only between equal counts.
  if (a.ChannelCount != b.ChannelCount) return a.ChannelCount > b.ChannelCount ? -1 : 1;
  return CompareGraphicsStreams(a, b);
}

int CompareGraphicsStreams(const Stream& a, const Stream& b) {
  const int ia = StreamTypeSortIndex(a.StreamType), ib = StreamTypeSortIndex(b.StreamType);
  if (ia != ib) return ia > ib ? -1 : 1;
  return compareLanguage(a, b);
}

int CompareTextStreams(const Stream& a, const Stream& b) { return compareLanguage(a, b); }

std::string StreamClip::DisplayName() const {
  if (File && File->Interleaved && Settings.EnableSSIF) return File->Interleaved->Name;
  return Name;
}

uint64_t StreamClip::PacketBitRate() const {
  // Avoids a division by zero while no packet time has been counted. Otherwise each packet counts
  // as 192 bytes: 1000 packets in 2 s give 8 * 1000 * 192 / 2 = 768000 bits per second.
  if (PacketSeconds <= 0) return 0;
  return static_cast<uint64_t>(std::nearbyint(8.0 * double(PacketCount) * 192.0 / PacketSeconds));
}

bool StreamClip::IsCompatible(const StreamClip& other) const {
  if (!File || !other.File) return false;
  // Only PIDs present in both files can conflict, so files with no PID in common are compatible. A
  // clip without a stream file is compatible with none.
  for (const auto& [pid, s] : File->Streams) {
    auto it = other.File->Streams.find(pid);
    if (it != other.File->Streams.end() && it->second->StreamType != s->StreamType) return false;
  }
  return true;
}

PlaylistFile::PlaylistFile(FileInfoPtr file, const bdinfo::Settings& settings)
    : FileInfo(std::move(file)), Settings(settings) {
  // file has been moved from by now, so the test must use the member. A null file leaves Name
  // empty and makes Scan fail.
  if (FileInfo) Name = UpperName(FileInfo->Name());
}

// Call it once for each object: clips and chapters are appended without clearing. A failure can
// leave the clips built so far in StreamClips, but returns before IsInitialized is set.
Status PlaylistFile::Scan(const std::map<std::string, std::unique_ptr<StreamFile>>& streamFiles,
                          const std::map<std::string, std::unique_ptr<StreamClipFile>>& clipFiles) {
  if (!FileInfo) return Unexpected(errors::New("playlist file missing"));
  POMEX_ASSIGN_OR_RETURN(std::vector<uint8_t> data, ReadWholeFile(FileInfo));
  // The backup replaces the data only when the main copy shows damage and the backup shows none.
  // If both are damaged, the main copy is parsed for what it still holds.
  if (BackupFileInfo && !MPLSDamage(data).empty()) {
    if (auto copy = ReadWholeFile(BackupFileInfo); copy && MPLSDamage(*copy).empty()) {
      data = std::move(*copy);
      ReadFromBackup = true;
    }
  }
  MPLSParse parse = ParseMPLS(data, MPLSMode::Disc);
  const MPLSFile& f = parse.File;
  FileType = f.FileType;
  if (FileType != "MPLS0100" && FileType != "MPLS0200" && FileType != "MPLS0300") {
    return Unexpected(Errorf("playlist %s has unknown file type %s", Name, FileType));
  }
  MVCBaseViewR = f.MVCBaseViewR;
  std::vector<StreamClip*> mainClips;
  double total = 0;
  for (const MPLSPlayItem& item : f.PlayItems) {
    const std::string clipName = UpperName(TrimClipName(item.ClipName));
    const std::string streamName = clipName + ".M2TS";
    const std::string clipInfoName = clipName + ".CLPI";
    auto sf = streamFiles.find(streamName);
    auto cf = clipFiles.find(clipInfoName);
    // A main clip needs its clip file but not its stream file: without the latter, File stays
    // unset and the sizes are not filled in.
    if (cf == clipFiles.end()) return Unexpected(Errorf("playlist %s missing clip file %s", Name, clipInfoName));
    auto clip = std::make_unique<StreamClip>();
    clip->Settings = Settings;
    if (sf != streamFiles.end()) {
      clip->File = sf->second.get();
      if (clip->File->Size > 0) clip->FileSize = static_cast<uint64_t>(clip->File->Size);
      if (clip->File->Interleaved && clip->File->Interleaved->Size > 0) {
        clip->InterleavedFileSize = static_cast<uint64_t>(clip->File->Interleaved->Size);
      }
    }
    clip->ClipFile = cf->second.get();
    clip->Name = streamName;
    clip->TimeIn = MPLSSeconds(item.InTime);
    clip->TimeOut = MPLSSeconds(item.OutTime);
    clip->Length = clip->TimeOut - clip->TimeIn;
    clip->RelativeTimeIn = total;
    clip->RelativeTimeOut = total + clip->Length;
    // Measured against the time before this clip, not the whole playlist, so the first clip gets
    // 0. Two items of 99 s give 0 and 1; a 5 s clip after 1000 s gives 0.005 and falls under the
    // 0.01 limits used below.
    clip->RelativeLength = total > 0 ? clip->Length / total : 0;
    total += clip->Length;
    // The clip lives on the heap, so this pointer stays valid when StreamClips moves the owning
    // pointer or grows.
    StreamClip* main = clip.get();
    StreamClips.push_back(std::move(clip));
    // Marks name a play item by index. StreamClips has angle clips in between, so its own indexes
    // would not match.
    mainClips.push_back(main);
    if (item.MultiAngle()) {
      for (size_t k = 0; k < item.Angles.size(); ++k) {
        const std::string angleClip = UpperName(TrimClipName(item.Angles[k].ClipName));
        auto asf = streamFiles.find(angleClip + ".M2TS");
        // Unlike a main clip, an angle needs both its stream file and its clip file.
        if (asf == streamFiles.end()) {
          return Unexpected(Errorf("playlist %s missing angle file %s", Name, angleClip + ".M2TS"));
        }
        auto acf = clipFiles.find(angleClip + ".CLPI");
        if (acf == clipFiles.end()) {
          return Unexpected(Errorf("playlist %s missing angle clip %s", Name, angleClip + ".CLPI"));
        }
        auto a = std::make_unique<StreamClip>();
        a->Settings = Settings;
        a->Name = asf->second->Name;
        a->File = asf->second.get();
        if (a->File->Size > 0) a->FileSize = static_cast<uint64_t>(a->File->Size);
        if (a->File->Interleaved && a->File->Interleaved->Size > 0) {
          a->InterleavedFileSize = static_cast<uint64_t>(a->File->Interleaved->Size);
        }
        a->ClipFile = acf->second.get();
        // 0 stands for the main angle, so the extra angles start at 1.
        a->AngleIndex = static_cast<int>(k) + 1;
        // An angle runs in parallel with its main clip and takes over its times. total is not
        // advanced, so angles do not lengthen the playlist.
        a->TimeIn = main->TimeIn;
        a->TimeOut = main->TimeOut;
        a->RelativeTimeIn = main->RelativeTimeIn;
        a->RelativeTimeOut = main->RelativeTimeOut;
        a->Length = main->Length;
        StreamClips.push_back(std::move(a));
      }
      // Keeps the largest number of extra angles over all items: an item with 3 angles in all
      // gives 2.
      if (item.AngleCount > 1 && item.AngleCount - 1 > AngleCount) AngleCount = item.AngleCount - 1;
    }
    for (const MPLSStreamEntry& e : item.Streams) {
      if (e.Kind == MPLSStreamKind::PictureInPictureGraphics) continue;
      StreamPtr s = createPlaylistStream(e);
      if (!s) continue;
      // The first entry for a PID stays unless a later clip with a relative length above 0.01
      // lists the PID again; then the later one replaces it.
      if (!PlaylistStreams.contains(s->PID) || main->RelativeLength > 0.01) PlaylistStreams[s->PID] = s;
    }
  }
  for (const MPLSMark& m : f.Marks) {
    // Drops marks of other types and marks whose item index is past the last play item.
    if (m.Type != kMPLSEntryMark || m.PlayItem >= mainClips.size()) continue;
    StreamClip* c = mainClips[m.PlayItem];
    const double t = double(m.Time) / kMPLSTicksPerSecond;
    // Moves the mark from the clip's clock to the playlist's. A mark at 2 s in a clip that starts
    // at 1 s and is placed at 99 s becomes 100 s. The clip keeps the first form, the playlist the
    // second.
    const double chapter = t - c->TimeIn + c->RelativeTimeIn;
    // A chapter with one second or less left to play is dropped.
    if (total - chapter > 1.0) {
      c->Chapters.push_back(t);
      Chapters.push_back(chapter);
    }
  }
  // Has to wait for the loops above, as it needs all clips, the final AngleCount and
  // PlaylistStreams.
  loadStreamClips();
  IsInitialized = true;
  return OkStatus();
}

// Runs from both Scan and Initialize. Entries already in Streams are kept and updated, while the
// sorted lists and the angle copies are built anew.
void PlaylistFile::loadStreamClips() {
  AngleClips.assign(static_cast<size_t>(std::max(0, AngleCount)), {});
  StreamClip* ref = StreamClips.empty() ? nullptr : StreamClips.front().get();
  for (auto& cp : StreamClips) {
    StreamClip* c = cp.get();
    // The reference starts as the first clip and can change at each step. A clip with a stream
    // file beats one without, then more streams in the clip file win, then greater length. With
    // lengths 10, 100 and 50, the second clip takes over, and the third replaces it only if its
    // clip file lists more streams.
    if (!ref || (!ref->File && c->File)) ref = c;
    if (c->ClipFile && ref->ClipFile && ref->ClipFile->Streams.size() < c->ClipFile->Streams.size() &&
        c->RelativeLength > 0.01) {
      ref = c;
    }
    if (c->Length > ref->Length && c->File) ref = c;
    if (AngleCount > 0) {
      if (c->AngleIndex > 0) {
        if (static_cast<size_t>(c->AngleIndex) <= AngleClips.size())
          AngleClips[c->AngleIndex - 1][c->RelativeTimeIn] = c;
      } else {
        // A main clip fills its start time in each angle's map as the default. Scan places its
        // angle clips after it with the same RelativeTimeIn, so they overwrite the entry for their
        // own angle. This relies on that order.
        for (auto& m : AngleClips) m[c->RelativeTimeIn] = c;
      }
    }
  }
  if (!ref || !ref->ClipFile) return;
  for (auto& [pid, s] : ref->ClipFile->Streams) {
    // A second run keeps the existing object, and with it the counters it has gathered.
    if (Streams.contains(pid)) continue;
    StreamPtr copy = s->Clone();
    // The clip file lists this stream but the playlist does not, so it is kept and marked hidden.
    // Custom playlists skip the marking.
    if (!IsCustom && !PlaylistStreams.contains(pid)) {
      copy->IsHidden = true;
      HasHiddenTracks = true;
    }
    Streams[pid] = copy;
  }
  if (StreamFile* file = ref->File) {
    if (Settings.EnableSSIF && file->Interleaved && file->Streams.contains(0x1012) && !Streams.contains(0x1012)) {
      Streams[0x1012] = file->Streams[0x1012]->Clone();
    }
    for (auto& [pid, fs] : file->Streams) {
      auto it = Streams.find(pid);
      // Details are taken over only when PID and type both agree; a stream found only in the
      // stream file is not added here.
      if (it == Streams.end() || it->second->StreamType != fs->StreamType) continue;
      Stream& ps = *it->second;
      // The rate only rises here, while the VBR flag is taken as it is. updateVBRBitrates may
      // replace the rate of VBR streams at the end.
      if (fs->BitRate > ps.BitRate) ps.BitRate = fs->BitRate;
      ps.IsVBR = fs->IsVBR;
      if (auto* pa = dynamic_cast<AudioStream*>(&ps)) {
        if (auto* fa = dynamic_cast<AudioStream*>(fs.get())) {
          // These four take the larger value, so a zero from the stream file does not erase what
          // the clip file gave. The fields after them are overwritten.
          pa->ChannelCount = std::max(pa->ChannelCount, fa->ChannelCount);
          pa->LFE = std::max(pa->LFE, fa->LFE);
          pa->SampleRate = std::max(pa->SampleRate, fa->SampleRate);
          pa->BitDepth = std::max(pa->BitDepth, fa->BitDepth);
          pa->DialNorm = fa->DialNorm;
          pa->HasExtensions = fa->HasExtensions;
          pa->AudioMode = fa->AudioMode;
          pa->CoreStream = fa->CoreStream;
          pa->ExtendedData = fa->ExtendedData;
          if (!fa->ChannelLayoutText.empty()) pa->ChannelLayoutText = fa->ChannelLayoutText;
        }
      } else if (auto* pg = dynamic_cast<GraphicsStream*>(&ps)) {
        if (auto* fg = dynamic_cast<GraphicsStream*>(fs.get())) {
          pg->Width = fg->Width;
          pg->Height = fg->Height;
          pg->Captions = fg->Captions;
          pg->ForcedCaptions = fg->ForcedCaptions;
          pg->CaptionIDs = fg->CaptionIDs;
          pg->LastFrame = fg->LastFrame;
        }
      } else if (auto* pv = dynamic_cast<VideoStream*>(&ps)) {
        if (auto* fv = dynamic_cast<VideoStream*>(fs.get())) {
          pv->EncodingProfile = fv->EncodingProfile;
          pv->ExtendedData = fv->ExtendedData;
        }
      }
    }
  }
  VideoStreams.clear();
  AudioStreams.clear();
  GraphicsStreams.clear();
  TextStreams.clear();
  SortedStreams.clear();
  // Goes through Streams in its own order, which is also the final order within each list when
  // KeepStreamOrder is set.
  for (auto& [pid, s] : Streams) {
    if (s->IsVideoStream()) VideoStreams.push_back(s);
    if (s->IsAudioStream()) AudioStreams.push_back(s);
    if (s->IsGraphicsStream()) GraphicsStreams.push_back(s);
    if (s->IsTextStream()) TextStreams.push_back(s);
  }
  AngleStreams.assign(static_cast<size_t>(std::max(0, AngleCount)), {});
  if (!Settings.KeepStreamOrder) {
    std::sort(VideoStreams.begin(), VideoStreams.end(), [](const StreamPtr& a, const StreamPtr& b) {
      const int ha = dynamic_cast<VideoStream*>(a.get()) ? static_cast<VideoStream*>(a.get())->Height : 0;
      const int hb = dynamic_cast<VideoStream*>(b.get()) ? static_cast<VideoStream*>(b.get())->Height : 0;
      // Taller video comes first, and the PID settles equal heights.
      return ha != hb ? ha > hb : a->PID < b->PID;
    });
    std::sort(AudioStreams.begin(), AudioStreams.end(), [](const StreamPtr& a, const StreamPtr& b) {
      auto* x = dynamic_cast<AudioStream*>(a.get());
      auto* y = dynamic_cast<AudioStream*>(b.get());
      if (!x || !y) return a->PID < b->PID;
      return CompareAudioStreams(*x, *y) < 0;
    });
    std::sort(GraphicsStreams.begin(), GraphicsStreams.end(),
              [](const StreamPtr& a, const StreamPtr& b) { return CompareGraphicsStreams(*a, *b) < 0; });
    std::sort(TextStreams.begin(), TextStreams.end(),
              [](const StreamPtr& a, const StreamPtr& b) { return CompareTextStreams(*a, *b) < 0; });
  }
  for (auto& v : VideoStreams) {
    SortedStreams.push_back(v);
    // Each video stream is followed by one copy for each extra angle: with AngleCount 2 the order
    // is v, angle 1, angle 2. Other kinds of stream get no copies.
    for (int k = 1; k <= AngleCount; ++k) {
      StreamPtr copy = v->Clone();
      copy->AngleIndex = k;
      AngleStreams[static_cast<size_t>(k) - 1][copy->PID] = copy;
      SortedStreams.push_back(copy);
    }
  }
  for (auto* list : {&AudioStreams, &GraphicsStreams, &TextStreams}) {
    SortedStreams.insert(SortedStreams.end(), list->begin(), list->end());
  }
  // Works on SortedStreams, so it must come after the lists are joined.
  updateVBRBitrates();
}

void PlaylistFile::updateVBRBitrates() {
  double t = 0;
  for (auto& c : StreamClips) {
    if (c->AngleIndex == 0) t += c->PacketSeconds;
  }
  // With no packet time counted, the rates taken from the stream files stay. Otherwise a VBR
  // stream with 1,000,000 payload bytes over 10 s gets 800000 bits per second. Only main clips add
  // to the time.
  if (t <= 0) return;
  for (auto& s : SortedStreams) {
    if (s->IsVBR) s->BitRate = static_cast<int64_t>(std::nearbyint(8.0 * double(s->PayloadBytes) / t));
  }
}

void PlaylistFile::ClearBitrates() {
  for (auto& c : StreamClips) {
    c->PayloadBytes = c->PacketCount = 0;
    c->PacketSeconds = 0;
    if (c->File) {
      // These streams belong to the stream file, so any other playlist that uses the same file
      // sees them reset as well. BitRate values are left as they are.
      for (auto& [pid, s] : c->File->Streams) {
        s->PayloadBytes = s->PacketCount = 0;
        s->PacketSeconds = 0;
      }
      c->File->Diagnostics.clear();
    }
  }
  for (auto& s : SortedStreams) {
    s->PayloadBytes = s->PacketCount = 0;
    s->PacketSeconds = 0;
  }
}

// Merges the streams again, then sets HasLoops if a main clip starts twice at the same in time.
// The out time plays no part, and angle clips are skipped. HasLoops is not set back to false here.
void PlaylistFile::Initialize() {
  loadStreamClips();
  std::map<std::string, std::vector<double>> seen;
  for (auto& c : StreamClips) {
    if (c->AngleIndex != 0 || c->Name.empty()) continue;
    auto& times = seen[c->Name];
    if (std::find(times.begin(), times.end(), c->TimeIn) != times.end()) HasLoops = true;
    times.push_back(c->TimeIn);
  }
  IsInitialized = true;
}

bool PlaylistFile::IsValid() const {
  if (!IsInitialized) return false;
  // Only Initialize sets HasLoops in this code, so a playlist that has merely been scanned is
  // judged without its loops.
  return ReportSummarisesPlaylist(Settings, TotalLength(), HasLoops);
}

double PlaylistFile::TotalLength() const {
  double t = 0;
  // Angles run alongside the main clip, so counting them would make the playlist longer than it
  // plays. TotalAngleLength adds them on purpose of measuring all angles together.
  for (auto& c : StreamClips) {
    if (c->AngleIndex == 0) t += c->Length;
  }
  return t;
}

double PlaylistFile::TotalAngleLength() const {
  double t = 0;
  for (auto& c : StreamClips) t += c->Length;
  return t;
}

uint64_t PlaylistFile::FileSize() const {
  // The size of the files on disc for all angles, whereas TotalSize and TotalAngleSize count the
  // packets recorded for the clips.
  return sumOnce(StreamClips, false, [](const StreamClip& c) { return c.FileSize; });
}
uint64_t PlaylistFile::MainAngleFileSize() const {
  return sumOnce(StreamClips, true, [](const StreamClip& c) { return c.FileSize; });
}
uint64_t PlaylistFile::InterleavedFileSize() const {
  return sumOnce(StreamClips, false, [](const StreamClip& c) { return c.InterleavedFileSize; });
}
uint64_t PlaylistFile::TotalSize() const {
  return sumOnce(StreamClips, true, [](const StreamClip& c) { return c.PacketCount * 192; });
}
uint64_t PlaylistFile::TotalAngleSize() const {
  return sumOnce(StreamClips, false, [](const StreamClip& c) { return c.PacketCount * 192; });
}
uint64_t PlaylistFile::TotalBitRate() const {
  const double l = TotalLength();
  // An empty playlist or a negative length gives 0. Otherwise 1,000,000 packets over 100 s are
  // 192,000,000 bytes, or 15,360,000 bits per second; a fraction is cut off.
  return l <= 0 ? 0 : static_cast<uint64_t>(double(TotalSize()) * 8.0 / l);
}
uint64_t PlaylistFile::TotalAngleBitRate() const {
  const double l = TotalAngleLength();
  return l <= 0 ? 0 : static_cast<uint64_t>(double(TotalAngleSize()) * 8.0 / l);
}

}  // namespace pomex::bdinfo
