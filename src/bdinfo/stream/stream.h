// One elementary stream of a disc's transport streams: its PID and coding type, what the clip
// information and playlists declare, what the scan counts and what the codec probes learn, with
// the codec names and one-line descriptions the reports print.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pomex::bdinfo {

enum StreamTypeCode : uint8_t {
  kMPEG1Video = 0x01,
  kMPEG2Video = 0x02,
  kMPEG1Audio = 0x03,
  kMPEG2Audio = 0x04,
  kMPEG2AAC = 0x0F,
  kMPEG4AAC = 0x11,
  kAVCVideo = 0x1B,
  kMVCVideo = 0x20,
  kHEVCVideo = 0x24,
  kLPCMAudio = 0x80,
  kAC3Audio = 0x81,
  kDTSAudio = 0x82,
  kTrueHDAudio = 0x83,
  kAC3PlusAudio = 0x84,
  kDTSHDAudio = 0x85,
  kDTSHDMasterAudio = 0x86,
  kPresentationGraphics = 0x90,
  kInteractiveGraphics = 0x91,
  kSubtitle = 0x92,
  kAC3PlusSecondaryAudio = 0xA1,
  kDTSHDSecondaryAudio = 0xA2,
  kVC1Video = 0xEA,
};

bool IsVideoStreamType(uint8_t t);
bool IsAudioStreamType(uint8_t t);
bool IsGraphicsStreamType(uint8_t t);
bool IsTextStreamType(uint8_t t);

struct Descriptor {
  uint8_t Name = 0;
  std::vector<uint8_t> Value;
};

class Stream;
using StreamPtr = std::shared_ptr<Stream>;

class Stream {
 public:
  virtual ~Stream() = default;

  uint16_t PID = 0;
  uint8_t StreamType = 0;
  std::optional<std::vector<Descriptor>> Descriptors;
  int64_t BitRate = 0;
  int64_t ActiveBitRate = 0;
  bool IsVBR = false;
  bool IsInitialized = false;
  std::string LanguageName;
  bool IsHidden = false;
  uint64_t PayloadBytes = 0;
  uint64_t PacketCount = 0;
  double PacketSeconds = 0;
  int AngleIndex = 0;
  std::optional<bool> BaseView;

  bool IsVideoStream() const { return IsVideoStreamType(StreamType); }
  bool IsAudioStream() const { return IsAudioStreamType(StreamType); }
  bool IsGraphicsStream() const { return IsGraphicsStreamType(StreamType); }
  bool IsTextStream() const { return IsTextStreamType(StreamType); }

  std::string CodecName() const;
  std::string CodecAltName() const;
  std::string CodecShortName() const;
  std::string String() const;

  const std::string& LanguageCode() const { return languageCode_; }
  void SetLanguageCode(std::string code);
  uint64_t PacketSize() const { return PacketCount * 192; }

  virtual StreamPtr Clone() const { return std::make_shared<Stream>(*this); }
  virtual std::string Description() const { return ""; }

 private:
  std::string languageCode_;
};

struct HEVCExtendedData {
  std::vector<std::string> ExtendedFormatInfo;
};

class VideoStream : public Stream {
 public:
  int Width = 0;
  int Height = 0;
  bool IsInterlaced = false;
  int FrameRateEnum = 0;
  int FrameRateDen = 0;
  int AspectRatio = 0;
  std::string EncodingProfile;
  std::shared_ptr<std::any> ExtendedData;  // HEVC: HEVCExtendedData; shared by clones

  int VideoFormat() const { return videoFormat_; }
  int FrameRate() const { return frameRate_; }
  void SetVideoFormat(int code);
  void SetFrameRate(int code);

  StreamPtr Clone() const override;
  std::string Description() const override;

 private:
  int videoFormat_ = 0;
  int frameRate_ = 0;
};

class AudioStream : public Stream {
 public:
  int SampleRate = 0;
  int ChannelCount = 0;
  int BitDepth = 0;
  int LFE = 0;
  int DialNorm = 0;
  bool HasExtensions = false;
  std::shared_ptr<std::any> ExtendedData;
  int AudioMode = 0;  // 0 unset, 1 dual mono, 2 stereo, 3 Dolby Surround, 4 extended, 5 joint stereo
  std::shared_ptr<AudioStream> CoreStream;  // owned: Clone copies it
  int ChannelLayout = 0;
  std::string ChannelLayoutText;

  std::string ChannelDescription() const;
  StreamPtr Clone() const override;
  std::string Description() const override;
};

class GraphicsStream : public Stream {
 public:
  int Width = 0;
  int Height = 0;
  int Captions = 0;
  int ForcedCaptions = 0;
  std::shared_ptr<std::map<int, std::any>> CaptionIDs;
  std::shared_ptr<std::any> LastFrame;

  StreamPtr Clone() const override;
  std::string Description() const override;
};

class TextStream : public Stream {
 public:
  StreamPtr Clone() const override;
};

// Codec names of a stream, with the audio facts (EX, ES, Atmos, DTS:X) that change them;
// "UNKNOWN" for no stream.
std::string CodecNameForInfo(const Stream* s);
std::string CodecAltNameForInfo(const Stream* s);
std::string CodecShortNameForInfo(const Stream* s);
// "7.1.4" when the layout names height channels, else empty.
std::string ImmersiveChannelDescription(const std::string& layout);

template <class T>
T* As(const StreamPtr& s) {
  return dynamic_cast<T*>(s.get());
}

}  // namespace pomex::bdinfo
