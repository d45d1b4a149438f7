/*
 * Turns one audio sample entry, box header included, into display fields, a format name and a
 * canonical seed. The fixed part gives a first channel count and rate; for mp4a the esds can
 * replace the channels, and for Opus the dOps box replaces the channels and the rate. Bit rates
 * come from the esds first, then from btrt. The seed is built last from the same fields and
 * locals, so a new override has to come before it.
 */
#include <cstdint>

#include "base/format.h"
#include "darodirar/analyser/container/mp4/mp4_box.h"
#include "darodirar/analyser/container/mp4/mp4_canonical.h"
#include "darodirar/analyser/container/mp4/mp4_entry_boxes.h"
#include "darodirar/analyser/container/mp4/mp4_sample_entry.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"

namespace pomex::darodirar::analyser {

namespace {

// Child boxes start after the 8-byte box header and the 28 fixed bytes of an audio entry.
constexpr int64_t kMP4AudioChildOffset = 36;

std::string mp4AudioDecimal(uint64_t n) { return Sprintf("%d", n); }

}  // namespace

mp4SampleEntryInfo parseAudioSampleEntry(std::span<const uint8_t> entry, std::string_view entryType) {
  // Covers the fixed reads below, the last of which ends at byte 36; a shorter entry gives an
  // empty result.
  if (entry.size() < 36) return {};
  uint16_t channels = mp4U16(entry, 24);
  // 16.16 fixed point: 48000 Hz is stored as 48000 * 65536, hence the divisions by 65536.
  uint32_t rate = mp4U32(entry, 32);
  const bool aac = entryType == "mp4a";
  const bool opus = entryType == "Opus" || entryType == "opus";
  std::vector<Field> fields;
  canonicalStructuredFacts facts;
  std::string format;
  std::string codecID(entryType);
  const mp4ESDSProfile esds = aac ? parseESDSProfile(entry) : mp4ESDSProfile{};
  // Writers put 2 in the entry of every MP4 AAC track; the decoder configuration knows better.
  if (esds.channels != 0) channels = esds.channels;
  appendChannelFields(fields, channels);
  if (rate != 0) {
    appendSampleRateField(fields, rate / 65536.0);
    // An AAC frame is taken as 1024 samples, so 48000 Hz gives 46.875 frames a second.
    if (aac) fields.push_back({"Frame rate", Sprintf("%.3f FPS (1024 SPF)", rate / 65536.0 / 1024)});
  }
  if (aac) {
    if (!esds.profile.empty()) {
      if (!esds.formatInfo.empty()) fields.push_back({"Format/Info", esds.formatInfo});
      format = "AAC " + esds.profile;
      if (esds.explicitNoSBR) facts.SetSame("Format_Settings_SBR", "No (Explicit)");
      if (!esds.codecID.empty()) codecID = esds.codecID;
    } else {
      fields.push_back({"Format/Info", mapAudioFormatInfo(entryType)});
    }
  } else if (const std::string info = mapAudioFormatInfo(entryType); !info.empty()) {
    fields.push_back({"Format/Info", info});
  }
  if (opus) {
    addMP4FieldUnlessPresent(fields, "Compression mode", "Lossy");
    // dOps carries the output layout; Opus always decodes at 48 kHz whatever the entry says.
    if (const auto dops = findMP4BoxByName(entry, "dOps"); dops && dops->size() >= 8) {
      if (const uint8_t out = (*dops)[1]; out != 0) {
        putMP4Field(fields, "Channel(s)", out == 1 ? std::string("1 channel") : Sprintf("%d channels", out));
        channels = out;
      }
      putMP4Field(fields, "Sampling rate", formatSampleRate(48000));
      // Scaled back to 16.16 because the seed divides by 65536; 3145728000 still fits 32 bits.
      rate = 48000u * 65536u;
    }
    codecID = "Opus";
    format = "Opus";
  }
  if (aac || entryType == "ac-3" || entryType == "ec-3") fields.push_back({"Compression mode", "Lossy"});
  std::string bitRateText;
  if (aac) {
    if (const mp4ESDSBitrates rates = parseESDSBitrates(entry); rates.ok) {
      uint64_t t = rates.average != 0 ? rates.average : rates.maximum;
      if (t != 0) {
        std::string mode;
        if (rates.average != 0 && rates.average < rates.maximum) {
          addMP4FieldUnlessPresent(fields, "Maximum bit rate", formatBitrate(rates.maximum));
          facts.SetSame("BitRate_Maximum", mp4AudioDecimal(rates.maximum));
          mode = "Variable";
        } else {
          // Rounded down to whole thousands, so 128051 becomes 128000; a rate known only by its
          // maximum also lands here.
          t = t / 1000 * 1000;
          mode = "Constant";
        }
        addMP4FieldUnlessPresent(fields, "Bit rate mode", mode);
        addMP4FieldUnlessPresent(fields, "Bit rate", formatBitrate(static_cast<double>(t)));
        bitRateText = mp4AudioDecimal(t);
      }
    }
  }
  // For AAC, btrt counts only when the esds left no bit rate.
  if (const mp4Btrt btrt = parseBtrt(entry, kMP4AudioChildOffset);
      btrt.found && !(aac && !mp4FieldValue(fields, "Bit rate").empty())) {
    const uint32_t t = btrt.avgBitrate != 0 ? btrt.avgBitrate : btrt.maxBitrate;
    if (t != 0) {
      addMP4FieldUnlessPresent(fields, "Bit rate mode", "Constant");
      addMP4FieldUnlessPresent(fields, "Bit rate", formatBitrate(t));
      facts.SetSame("BitRate", mp4AudioDecimal(t));
      if (btrt.avgBitrate != 0 && btrt.avgBitrate < btrt.maxBitrate) {
        addMP4FieldUnlessPresent(fields, "Maximum bit rate", formatBitrate(btrt.maxBitrate));
        facts.SetSame("BitRate_Maximum", mp4AudioDecimal(btrt.maxBitrate));
      }
    }
  }
  fields.push_back({"Codec ID", codecID});
  mp4SampleEntryInfo out;
  out.canonicalSeed =
      canonicalMP4AudioSampleSeed(fields, facts, entryType, codecID, channels, bitRateText, rate / 65536.0);
  // Moved only now, since the seed call above still reads the fields.
  out.Fields = std::move(fields);
  out.Format = std::move(format);
  return out;
}

}  // namespace pomex::darodirar::analyser
