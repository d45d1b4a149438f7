/*
 * Reads the metadata of a FLAC file and turns it into general facts and one audio stream.
 * parseFLAC walks the blocks in file order, since each header tells where the next one starts, and
 * gathers stream parameters, tags, the vendor text and a cover. Lengths claimed by the file are
 * checked against the block, fixed caps and one shared embeddedAssetBudget before memory is taken
 * for text. The walk may stop early on damage; what was gathered is still reported if the stream
 * parameters were found.
 */
#include "darodirar/analyser/container/flac/flac.h"

#include <array>

#include "base/strings.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::darodirar::analyser {

namespace flacfile {

// Block type numbers of the FLAC format, compared with the low seven bits of a block's first byte.
constexpr uint8_t kBlockStreamInfo = 0;
constexpr uint8_t kBlockVorbisComment = 4;
constexpr uint8_t kBlockPicture = 6;
// Upper limits for lengths that the file itself claims, tested before a buffer of that size is
// allocated.
constexpr uint64_t kCommentCap = 1u << 20;
constexpr uint64_t kMIMECap = 1024;
constexpr uint64_t kDescriptionCap = 4096;
constexpr size_t kLavfMinimum = 4;

uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(bytes::internal::LoadBE<4>(p)); }

// "Lavf" is how FFmpeg's libavformat begins its vendor text; such a vendor is also reported as the
// encoding application.
bool isLavf(std::string_view vendor) { return vendor.size() >= kLavfMinimum && vendor.starts_with("Lavf"); }

// An empty string passes, so a caller that needs digits must check the length as well.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace flacfile

// Joins the values of a repeated key: "A" then "B" gives "A / B", while "A" twice stays "A". Empty
// keys and values are ignored.
void flacTagTable::Add(const std::string& key, const std::string& value) {
  if (key.empty() || value.empty()) return;
  if (auto it = index_.find(key); it != index_.end()) {
    std::string& v = entries_[it->second].second;
    if (v != value) v += " / " + value;
    return;
  }
  // The limit is tested after the lookup, so a full table still extends keys it knows and turns
  // away new ones.
  if (entries_.size() >= kMaxTagKeys) return;
  // The current size is the position the new entry is about to take, so this must come before the
  // entry is appended.
  index_.emplace(key, entries_.size());
  entries_.emplace_back(key, value);
}

// The pointer leads into the table itself, so a later Add can change the text behind it.
const std::string* flacTagTable::Find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// Reads the picture's fields in steps and never loads the description or the image. The fields
// take 32 bytes besides the two texts: 8 at the front, 4 for the description length and 20 after
// it. Neither flag set means a malformed or oversized block, which the caller steps over;
// readFailed makes it stop the walk.
flacPictureHeader readFLACPictureHeader(mediaFile& file, uint64_t offset, uint64_t length,
                                        embeddedAssetBudget* budget) {
  using namespace flacfile;
  flacPictureHeader out;
  if (length < 8) return out;
  std::array<uint8_t, 8> head{};
  if (file.ReadFullAt(offset, head) != head.size()) {
    out.readFailed = true;
    return out;
  }
  const uint32_t type = be32(&head[0]);
  const uint64_t mime_len = be32(&head[4]);
  // The budget comes last in the condition, so a length already refused by the other limits is not
  // charged to it.
  if (mime_len > length - 8 || mime_len > kMIMECap || !budget->reserveString(mime_len)) return out;
  // The four extra bytes fetch the description length, which follows the MIME text directly.
  std::vector<uint8_t> mime(mime_len + 4);
  if (file.ReadFullAt(offset + 8, mime) != mime.size()) {
    out.readFailed = true;
    return out;
  }
  const uint64_t desc_len = be32(&mime[mime_len]);
  // The first test makes sure that the 24 remaining fixed bytes fit, so the unsigned subtraction
  // in the second cannot wrap. With a length of 60 and a MIME text of 9, 43 bytes remain and the
  // description may take up to 19.
  if (length - 8 - mime_len < 24 || desc_len > length - mime_len - 32 || desc_len > kDescriptionCap ||
      !budget->reserveString(desc_len)) {
    return out;
  }
  std::array<uint8_t, 20> fixed{};
  if (file.ReadFullAt(offset + 12 + mime_len + desc_len, fixed) != fixed.size()) {
    out.readFailed = true;
    return out;
  }
  // The last of the five fixed numbers is the size of the image data, which must fit in what is
  // left of the block.
  if (be32(&fixed[16]) > length - mime_len - desc_len - 32) return out;
  out.mime.assign(reinterpret_cast<const char*>(mime.data()), mime_len);
  // Other picture types leave the type empty, but the picture is still accepted.
  if (type == 3) out.type = "Cover (front)";
  if (type == 4) out.type = "Cover (back)";
  out.ok = true;
  return out;
}

// Maps known tags to report fields and puts the others in the extra object. Each lookup that finds
// a tag notes its key as consumed, which keeps the tag from being reported twice.
flacGeneralFacts flacTagsToGeneralFacts(const flacTagTable& tags, std::string_view vendor) {
  flacGeneralFacts out;
  std::vector<std::string> consumed;
  auto tag = [&](std::string_view key) -> std::string {
    const std::string* v = tags.Find(key);
    if (v == nullptr) return {};
    consumed.emplace_back(key);
    return *v;
  };
  auto first = [&](std::initializer_list<std::string_view> keys) {
    std::string found;
    // The loop goes on after a hit so that the other aliases are consumed too. With both
    // TOTALTRACKS and TRACKTOTAL present, the first is reported and the second stays out of the
    // extra object.
    for (std::string_view k : keys) {
      std::string v = tag(k);
      if (found.empty()) found = std::move(v);
    }
    return found;
  };
  auto set = [&](std::string_view name, const std::string& value) {
    if (!value.empty()) out.facts.SetSame(name, value);
  };
  if (flacfile::isLavf(vendor)) set("Encoded_Application", std::string(vendor));
  set("Album", tag("ALBUM"));
  set("Album_Performer", first({"ALBUMARTIST", "ALBUM_ARTIST", "ALBUM ARTIST"}));
  set("Performer", tag("ARTIST"));
  set("Genre", tag("GENRE"));
  set("Composer", tag("COMPOSER"));
  set("Copyright", tag("COPYRIGHT"));
  set("ISRC", tag("ISRC"));
  set("Label", tag("LABEL"));
  const std::string title = tag("TITLE");
  set("Title", title);
  set("Track", title);
  set("Track_Position", tag("TRACKNUMBER"));
  set("Track_Position_Total", first({"TOTALTRACKS", "TRACKTOTAL"}));
  set("Part", tag("DISCNUMBER"));
  set("Part_Position_Total", first({"TOTALDISCS", "DISCTOTAL"}));
  const std::string date = tag("DATE");
  // YEAR is looked up even when DATE wins, so that it counts as consumed.
  const std::string year = tag("YEAR");
  if (!date.empty()) {
    // A dashed date gets its year appended: "2004-05-01" becomes "2004-05-01 / 2004", while a
    // plain "2004" stays as it is.
    const bool dashed = date.size() >= 4 && flacfile::allDigits(std::string_view(date).substr(0, 4)) &&
                        date.find('-') != std::string::npos;
    set("Recorded_Date", dashed ? date + " / " + date.substr(0, 4) : date);
  } else {
    set("Recorded_Date", year);
  }
  std::vector<jsonKV> rest;
  for (const auto& [k, v] : tags.Entries()) {
    if (k == "ENCODER" || std::find(consumed.begin(), consumed.end(), k) != consumed.end()) continue;
    rest.push_back({k, v, false});
  }
  if (!rest.empty()) out.extra = structuredObjectFromKVs(rest);
  return out;
}

// Zero numbers and an empty rate or MD5 mean unknown, and their fields are left out.
Stream canonicalFLACAudioStream(const flacAudioValues& v) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
  fieldStore& store = *b.store;
  auto fill = [&](std::string_view key, const std::string& value) {
    if (!value.empty()) store.Fill(b.ref, key, value, fillOverwrite);
  };
  fill("Format", "FLAC");
  if (v.duration > 0) fill("Duration", std::to_string(roundHalfAway(v.duration * 1000)));
  fill("BitRate_Mode", "Variable");
  // The rate of the audio part is preferred; the overall rate, which counts the metadata as well,
  // stands in when there is none.
  if (!v.streamBitRate.empty()) {
    fill("BitRate", v.streamBitRate);
    if (v.overallBitRate > 0) fill("BitRate/String", formatBitrate(v.overallBitRate));
  } else if (v.overallBitRate > 0) {
    fill("BitRate", std::to_string(roundHalfAway(v.overallBitRate)));
  }
  if (v.channels != 0) {
    fill("Channels", std::to_string(v.channels));
    const flacChannelTexts table = flacChannelTable(v.channels);
    b.Structured("ChannelPositions", std::string(table.positions));
    fill("ChannelLayout", std::string(table.layout));
  }
  if (v.sampleRate != 0) fill("SamplingRate", std::to_string(v.sampleRate));
  if (v.bitsPerSample != 0) fill("BitDepth", std::to_string(v.bitsPerSample));
  b.Structured("Compression_Mode", "Lossless");
  b.Structured("Encoded_Library", v.vendor);
  b.Structured("Encoded_Library_Date", v.library.date);
  b.Structured("Encoded_Library_Name", v.library.name);
  b.Structured("Encoded_Library_Version", v.library.version);
  if (v.totalSamples != 0) b.Structured("SamplingCount", std::to_string(v.totalSamples));
  if (v.streamSize != 0) b.Structured("StreamSize", std::to_string(v.streamSize));
  if (!v.md5.empty()) b.StructuredNode("extra", structuredObjectFromKVs({{"MD5_Unencoded", v.md5, false}}));
  return b.Snapshot(true, false, false, false);
}

flacResult parseFLAC(mediaFile& file, int64_t size) {
  using namespace flacfile;
  std::array<uint8_t, 4> magic{};
  if (file.ReadFullAt(0, magic) != magic.size() ||
      std::string_view(reinterpret_cast<const char*>(magic.data()), 4) != "fLaC") {
    return {};
  }
  flacTagTable tags;
  embeddedAssetBudget budget;
  flacStreamInfo info;
  std::string vendor;
  std::string cover_mime;
  std::string cover_type;
  uint64_t audio_start = 0;
  // A size of zero or less becomes 0, so the first block fails the bounds check and the result is
  // empty.
  const uint64_t file_size = size > 0 ? static_cast<uint64_t>(size) : 0;
  uint64_t at = magic.size();
  for (;;) {
    std::array<uint8_t, 4> header{};
    if (file.ReadFullAt(at, header) != header.size()) break;
    // The top bit marks the last metadata block and the other seven hold the type: 0x84 is a final
    // comment block.
    const uint8_t type = header[0] & 0x7F;
    const bool last = (header[0] & 0x80) != 0;
    const uint64_t length = bytes::internal::LoadBE<3>(&header[1]);
    const uint64_t body = at + 4;
    // Testing body first keeps the subtraction from wrapping. A block that runs past the end of
    // the file ends the walk.
    if (body > file_size || length > file_size - body) break;
    bool failed = false;
    // The first good STREAMINFO holds: a later copy is damage, not a correction.
    if (type == kBlockStreamInfo && length >= kFLACStreamInfoBytes && info.sampleRate == 0) {
      std::array<uint8_t, kFLACStreamInfoBytes> raw{};
      if (file.ReadFullAt(body, raw) != raw.size()) {
        failed = true;
      } else {
        info = parseFLACStreamInfoDetails(raw);
        // Clearing the values keeps sampleRate at 0, so a later STREAMINFO block can still be
        // taken.
        if (!info.ok) info = {};
      }
    } else if (type == kBlockVorbisComment && length <= kCommentCap && budget.reserveString(length)) {
      std::vector<uint8_t> raw(length);
      if (file.ReadFullAt(body, raw) != raw.size()) {
        failed = true;
      } else {
        flacVorbisComment c = parseFLACVorbisComment(raw);
        // Several comment blocks feed one table, and the first vendor text that is not empty is
        // kept.
        for (const flacTagKV& kv : c.tags) tags.Add(kv.Key, kv.Val);
        if (vendor.empty()) vendor = std::move(c.vendor);
      }
    } else if (type == kBlockPicture && budget.reserveItem() && cover_mime.empty()) {
      const flacPictureHeader picture = readFLACPictureHeader(file, body, length, &budget);
      failed = picture.readFailed;
      // A refused picture leaves cover_mime empty, so the next picture block gets its turn.
      if (picture.ok) {
        cover_mime = picture.mime;
        cover_type = picture.type;
      }
    }
    if (failed) break;
    at = body + length;
    // Only here is audio_start set. If the walk ends in another way it stays 0, and no stream size
    // or stream bit rate is reported.
    if (last) {
      audio_start = at;
      break;
    }
  }
  if (info.sampleRate == 0 || info.channels == 0) return {};

  flacResult out;
  double duration = 0;
  // The duration is rounded to whole milliseconds: 100000 samples at 44100 Hz are 2267.57 ms,
  // which gives 2.268 s.
  if (info.totalSamples != 0) {
    duration =
        static_cast<double>(roundHalfAway(static_cast<double>(info.totalSamples) / info.sampleRate * 1000)) / 1000;
  }
  int64_t stream_size = 0;
  if (audio_start > 0 && audio_start < file_size) stream_size = size - static_cast<int64_t>(audio_start);
  std::string stream_rate;
  if (stream_size > 0 && info.totalSamples != 0) {
    // Adding half the divisor rounds the integer division to the nearest value. The 8000 below
    // turns bytes per millisecond into bits per second: 250000 bytes in 2268 ms give 881834.
    const uint64_t ms = (info.totalSamples * 1000 + info.sampleRate / 2) / info.sampleRate;
    if (ms > 0) {
      const uint64_t rate = (static_cast<uint64_t>(stream_size) * 8000 + ms / 2) / ms;
      if (rate > 0) stream_rate = std::to_string(rate);
    }
  }
  // Uses the whole file, metadata included, and stays 0 without a duration to divide by.
  const double overall = duration > 0 ? 8.0 * static_cast<double>(size) / duration : 0;
  const flacLibraryParts library = vendor.empty() ? flacLibraryParts{} : splitFLACEncodedLibrary(vendor);
  flacGeneralFacts general = flacTagsToGeneralFacts(tags, vendor);
  // The cover is reported only alongside at least one other general fact.
  if (!cover_mime.empty() && !general.facts.values.empty()) {
    general.facts.SetSame("Cover", "Yes");
    general.facts.SetSame("Cover_Mime", cover_mime);
    if (!cover_type.empty()) general.facts.SetSame("Cover_Type", cover_type);
  }
  out.facts = std::move(general.facts);
  out.extra = std::move(general.extra);
  // The values are matched to the fields of flacAudioValues by position, so their order here must
  // follow the struct.
  out.streams.push_back(
      canonicalFLACAudioStream({info.channels, info.sampleRate, info.bitsPerSample, info.totalSamples, stream_rate,
                                stream_size, vendor, duration, overall, library, info.md5}));
  out.info.DurationSeconds = duration;
  out.info.OverallBitRateMode = "Variable";
  out.info.OverheadBytes = static_cast<int64_t>(audio_start);
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser
