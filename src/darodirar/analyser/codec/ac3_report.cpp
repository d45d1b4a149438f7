/*
 * Turns the merged ac3Info record of an AC-3 or E-AC-3 stream into report names, text lines and
 * members of the "extra" object. Per-container functions fill small option structs and shared
 * writers follow them, so container differences live in the switches and output order lives in the
 * writers. applyAC3CanonicalProbe joins the parts for Matroska: names first, then text lines, then
 * extra members, all edited into a seed that already exists. writeAC3TextLines is the short path,
 * handing default options and a stream builder to the same line writer. Frames must be merged into
 * ac3Info beforehand, because nothing here reads the bit stream.
 */
#include "darodirar/analyser/codec/ac3_report.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/format.h"
#include "darodirar/analyser/codec/eac3_joc.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/codec/probe_seed_writers.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {

namespace {

std::string ac3ChannelsText(uint64_t n) { return n == 1 ? "1 channel" : Sprintf("%d channels", n); }

// Call this after the ChannelPositions value is written: it flags entries already in the seed and
// adds none.
void showAC3PositionsInXML(Stream* stream) {
  for (fieldEntry& e : stream->canonicalSeed) {
    if (isStructuredMatch(e, "ChannelPositions")) e.Options.ShowXML = true;
  }
}

std::string ac3PositionsOf(const ac3Info& info) {
  // The match is on the exact text, so the same speakers listed in another order fall through to
  // the lookup by channel count.
  if (info.layout == "L R Ls Rs LFE") return "Front: L R, Side: L R, LFE";
  return audioProbedChannelPositions(info.channels);
}

void setAC3Structured(Stream* stream, std::string_view key, std::string_view value) {
  replaceCanonicalSeedFill(stream, key, value, "", "");
}

}  // namespace

// Expects the probed format: the reported name "E-AC-3 JOC" would give false here, so callers keep
// the two apart.
bool ac3ObjectAudio(std::string_view format, const ac3Info& info) { return format == "E-AC-3" && ac3HasJOCInfo(info); }

std::string ac3CommercialName(std::string_view format, bool objectAudio) {
  if (format != "E-AC-3") return "Dolby Digital";
  return objectAudio ? "Dolby Digital Plus with Dolby Atmos" : "Dolby Digital Plus";
}

ac3ModeOptions ac3ModeOptionsFor(ac3Container container, std::string_view format, bool dependent) {
  switch (container) {
    case ac3Container::mpegts:
      return {.surroundEX = false};
    case ac3Container::bluRay:
      // Only the core of a pair carries the extended modes a Blu-ray player names.
      return {.surroundEX = dependent};
    // Both modes stay on and surroundWins stays off, so a 2/0 stream with dsurmod 2 and dsurexmod
    // 2 reads "Dolby Surround EX"; the same AC-3 stream in Matroska reads "Dolby Surround".
    case ac3Container::mpegps:
    case ac3Container::dvdVideo:
      return {};
    case ac3Container::matroska:
      // A pair's core is read as AC-3 for its dsurexmod but keeps its E-AC-3 2/0 mark unnamed.
      return {.surroundEX = format == "AC-3" || dependent, .surround = format == "AC-3", .surroundWins = true};
    case ac3Container::avi:
    case ac3Container::mp4:
      break;
  }
  // With both modes off ac3FormatSettingsMode returns an empty string, so AVI and MP4 name no
  // mode.
  return {.surroundEX = false, .surround = false};
}

std::string ac3FormatSettingsMode(const ac3Info& info, const ac3ModeOptions& o) {
  // acmod 2 is the 2/0 layout; a dsurmod left over from any other acmod, or one with a value other
  // than 2, does not count as the mark.
  const bool surround = o.surround && info.acmod == 2 && info.hasDsurmod && info.dsurmod == 2;
  if (surround && o.surroundWins) return "Dolby Surround";
  // A dsurexmod other than 2 or 3 names nothing and falls through to the 2/0 mark, which is why
  // the last return tests surround again.
  if (o.surroundEX && info.hasDsurexmod) {
    if (info.dsurexmod == 2) return "Dolby Surround EX";
    if (info.dsurexmod == 3) return "Dolby Pro Logic IIz";
  }
  return surround ? "Dolby Surround" : "";
}

ac3Names ac3NamesFor(ac3Container container, std::string_view format, const ac3Info& info, bool dependent) {
  const bool matroska = container == ac3Container::matroska;
  const bool objects = matroska || container == ac3Container::mpegts || container == ac3Container::bluRay;
  // dependent has no effect on the names outside Matroska and Blu-ray, so a caller may pass it for
  // any container.
  const bool pair = dependent && (matroska || container == ac3Container::bluRay);
  ac3Names n;
  n.objectAudio = objects && ac3ObjectAudio(format, info);
  // The pair test comes first, so a core is "AC-3" even when it has object audio. For an E-AC-3
  // pair with objects, Matroska gives "AC-3", "Audio Coding 3" and "Dep JOC", while Blu-ray gives
  // "AC-3", the JOC info text and plain "Dep".
  n.format = pair ? "AC-3" : n.objectAudio ? std::string(kAC3JOCFormat) : std::string(format);
  // Matroska names a pair by its core; a Blu-ray transport stream keeps the objects' info text.
  if (pair && matroska) {
    n.formatInfo = "Audio Coding 3";
  } else if (n.objectAudio) {
    n.formatInfo = kAC3JOCFormatInfo;
  }
  // Uses the probed format rather than n.format: a pair already renamed "AC-3" must still come out
  // as Dolby Digital Plus, with or without Atmos.
  n.commercialName = ac3CommercialName(format, n.objectAudio);
  if (pair) {
    n.features = n.objectAudio && matroska ? "Dep JOC" : "Dep";
  } else if (n.objectAudio) {
    n.features = "JOC";
  }
  n.mode = ac3FormatSettingsMode(info, ac3ModeOptionsFor(container, format, pair));
  return n;
}

ac3TextOptions ac3TextOptionsFor(ac3Container container, std::string_view format, const ac3Info& info) {
  ac3TextOptions o;
  switch (container) {
    case ac3Container::mpegts:
    case ac3Container::bluRay:
    case ac3Container::matroska:
      o.joc = ac3ObjectAudio(format, info);
      // Drops the line with the first dynrng value; the dynrng statistics depend on the stats
      // passed to ac3TextLines, not on this switch.
      o.dynrng = false;
      o.dmixmod = true;
      o.downmixLevels = true;
      o.dialnormMaximum = ac3ExtraOptions::maximum::always;
      if (container == ac3Container::matroska) {
        // For plain AC-3 in Matroska this stops ac3TextLines after the service kind, as the object
        // lines are off for that format too.
        o.values = format == "E-AC-3";
      } else {
        o.gainCounts = false;
      }
      break;
    case ac3Container::mpegps:
    case ac3Container::dvdVideo: {
      // Under a DVD IFO the parameters show twice: the bare value, then with its unit.
      const bool ifo = container == ac3Container::dvdVideo;
      // A plain program stream gets false for all four, which also turns off the first dynrng that
      // the struct's default would show.
      o.bare = o.bitStream = o.dynrng = o.dialnormCount = ifo;
      o.dmixmod = true;
      // A bsid of 6 shows the downmix levels, 8 does not, and neither does a bsid that was never
      // read and is still 0.
      o.downmixLevels = info.bsid >= 1 && info.bsid <= 6;
      o.mixLevel = true;
      o.dialnormMaximum = ac3ExtraOptions::maximum::always;
      break;
    }
    case ac3Container::avi:
    case ac3Container::mp4:
      break;
  }
  return o;
}

ac3ExtraStats ac3ExtraStatsOf(const ac3Info& info) {
  return {dialnormStats(info), comprStats(info), dynrngStats(info)};
}

// The order of the calls below is the order of the members, and nothing sorts them later. Moving a
// call changes the report of every container that uses this function.
std::vector<jsonKV> ac3ExtraFields(const ac3Info& info, const ac3ExtraStats& stats, const ac3ExtraOptions& o) {
  using place = ac3ExtraOptions::place;
  std::vector<jsonKV> out;
  // The value is built before the condition is tested, so absent fields are formatted and then
  // dropped. Unlike the helper in ac3TextLines, this one keeps an empty value when its condition
  // holds.
  auto add = [&out](bool when, std::string key, std::string value) {
    if (when) out.push_back({std::move(key), std::move(value), false});
  };
  // With unitStrings a dialnorm of -27 becomes two members, "dialnorm" with "-27" and
  // "dialnorm_String" with "-27 dB"; without it only the first is written.
  auto level = [&](bool when, const std::string& key, const std::string& bare, std::string_view unit) {
    add(when, key, bare);
    add(when && o.unitStrings, key + "_String", bare + std::string(unit));
  };
  // Runs at the start or the end of the object, depending on o.joc, and place::none skips both
  // calls. A bed count of 0 is written as "0" with jocEmptyBed and left out otherwise.
  auto joc = [&] {
    const jocComplexityResult c = ac3JOCComplexity(info);
    add(c.ok, "ComplexityIndex", std::to_string(c.complexity));
    add(info.hasJOCDyn, "NumberOfDynamicObjects", std::to_string(info.jocDynObjects));
    add(info.hasJOCBed && (o.jocEmptyBed || info.jocBedCount != 0), "BedChannelCount",
        std::to_string(info.jocBedCount));
    add(info.hasJOCBed && (o.jocEmptyBed || !info.jocBedLayout.empty()), "BedChannelConfiguration", info.jocBedLayout);
  };
  // The values must come from the first merged frame. One that first turned up in a later frame is
  // present in info but has its First flag unset, and stays out.
  auto mix = [&] {
    level(info.hasMixlevel && info.mixlevelFirst, "mixlevel", std::to_string(info.mixlevel), " dB");
    add(info.hasRoomtyp && info.roomtypFirst && (o.roomtypNotIndicated || info.roomtyp != "Not indicated"), "roomtyp",
        info.roomtyp);
  };
  // Header-only output still writes the object audio members when o.joc asks for them, because
  // joc() is not tied to this flag.
  const bool full = !o.headerOnly;
  if (o.joc == place::first) joc();
  // A pair reports 16 in place of the core's own number, but the core's bsid must still have been
  // read for the member to appear.
  add(info.bsid > 0, "bsid", o.dependent ? std::string("16") : std::to_string(info.bsid));
  level(info.hasDialnorm, "dialnorm", std::to_string(info.dialnorm), " dB");
  level(full && info.hasCompr, "compr", Sprintf("%.2f", info.comprDB), " dB");
  level(full && info.hasDynrng && o.dynrng, "dynrng", Sprintf("%.2f", info.dynrngDB), " dB");
  // hasDsurmod is not tested here, so the presence rule has to be part of o.dsurmod. Setting that
  // option without it writes whatever value the record holds.
  add(full && o.dsurmod, "dsurmod", std::to_string(info.dsurmod));
  add(full && o.dsurmod && o.dsurmodText && info.dsurmod != 0, "dsurmod_String",
      info.dsurmod == 2 ? "Dolby Surround encoded" : "Not Dolby Surround encoded");
  // The flag alone is not enough: without a merged dependent frame there is no second number, and
  // the plain value is written. A core with acmod 7 and a dependent frame with acmod 6 gives "7 /
  // 6".
  const bool with_dependent = o.dependent && info.hasDependentACMod;
  add(info.acmod > 0, "acmod",
      with_dependent ? Sprintf("%d / %d", info.acmod, info.dependentACMod) : std::to_string(info.acmod));
  // Zero is a real answer for lfeon and is written, while an acmod of 0 is left out above; only a
  // negative lfeon drops this member.
  add(info.lfeon >= 0, "lfeon",
      with_dependent ? Sprintf("%d / %d", info.lfeon, info.dependentLFE) : std::to_string(info.lfeon));
  level(full && info.hasCmixlev, "cmixlev", Sprintf("%.1f", info.cmixlevDB), " dB");
  // This member does not go through level() because its bare form may carry the unit itself: -6 is
  // "-6 dB" with surmixlevUnit and "-6" without, and the _String form has the unit either way.
  if (full && info.hasSurmixlev) {
    const std::string db = Sprintf("%.0f dB", info.surmixlevDB);
    add(true, "surmixlev", o.surmixlevUnit ? db : Sprintf("%.0f", info.surmixlevDB));
    add(o.unitStrings, "surmixlev_String", db);
  }
  if (full && o.mixLevel == place::first) mix();
  add(full && info.hasDmixmod, "dmixmod", info.dmixmod);
  const bool levels = full && o.downmixLevels;
  level(levels && info.hasLtrtcmixlev, "ltrtcmixlev", Sprintf("%.1f", info.ltrtcmixlevDB), " dB");
  level(levels && info.hasLtrtsurmixlev, "ltrtsurmixlev", Sprintf("%.1f", info.ltrtsurmixlevDB), " dB");
  level(levels && info.hasLorocmixlev, "lorocmixlev", Sprintf("%.1f", info.lorocmixlevDB), " dB");
  level(levels && info.hasLorosurmixlev, "lorosurmixlev", Sprintf("%.1f", info.lorosurmixlevDB), " dB");
  if (full && o.mixLevel == place::last) mix();
  add(full && o.adconvtyp && info.hasAdconvtyp, "adconvtyp", "HDCD");
  if (const dialnormStatsResult& d = stats.dialnorm; d.ok) {
    using maximum = ac3ExtraOptions::maximum;
    level(true, "dialnorm_Average", std::to_string(d.average), " dB");
    level(true, "dialnorm_Minimum", std::to_string(d.minimum), " dB");
    // With whenDiffers, a minimum and maximum of -31 write no maximum, while -31 and -27 do.
    level(o.dialnormMaximum == maximum::always || (o.dialnormMaximum == maximum::whenDiffers && d.maximum != d.minimum),
          "dialnorm_Maximum", std::to_string(d.maximum), " dB");
    add(o.dialnormCount && info.dialnormCount > 0, "dialnorm_Count", std::to_string(info.dialnormCount));
  }
  auto gains = [&](const gainStatsResult& g, const std::string& name) {
    if (!full || !g.ok) return;
    level(true, name + "_Average", Sprintf("%.2f", g.average), " dB");
    level(true, name + "_Minimum", Sprintf("%.2f", g.minimum), " dB");
    level(true, name + "_Maximum", Sprintf("%.2f", g.maximum), " dB");
    add(true, name + "_Count", std::to_string(g.count));
  };
  // o.dynrng does not reach the statistics: a stream whose first dynrng is hidden can still show
  // its dynrng average, minimum, maximum and count.
  gains(stats.compr, "compr");
  gains(stats.dynrng, "dynrng");
  if (o.joc == place::last) joc();
  return out;
}

ac3ExtraOptions ac3ExtraOptionsFor(ac3Container container, std::string_view format, const ac3Info& info,
                                   bool dependent) {
  using place = ac3ExtraOptions::place;
  const bool objects = ac3ObjectAudio(format, info);
  ac3ExtraOptions o;
  switch (container) {
    case ac3Container::mpegts:
    case ac3Container::bluRay:
      o.joc = objects ? place::last : place::none;
      o.jocEmptyBed = true;
      o.dependent = container == ac3Container::bluRay && dependent;
      // A plain transport stream hides the first dynrng of a 2/0 stream; Blu-ray keeps it for
      // every acmod.
      o.dynrng = container == ac3Container::bluRay || info.acmod != 2;
      // The presence test belongs here because ac3ExtraFields writes dsurmod on the option alone.
      o.dsurmod = info.hasDsurmod;
      o.mixLevel = place::none;
      o.dialnormMaximum = ac3ExtraOptions::maximum::never;
      break;
    case ac3Container::mpegps:
    case ac3Container::dvdVideo: {
      const bool ifo = container == ac3Container::dvdVideo;
      o.dsurmod = info.hasDsurmod;
      o.dsurmodText = o.unitStrings = o.dialnormCount = ifo;
      o.mixLevel = place::last;
      o.roomtypNotIndicated = true;
      o.downmixLevels = info.bsid >= 1 && info.bsid <= 6;
      o.adconvtyp = false;
      o.dialnormMaximum = ifo ? ac3ExtraOptions::maximum::always : ac3ExtraOptions::maximum::whenDiffers;
      break;
    }
    case ac3Container::matroska:
    case ac3Container::avi:
    case ac3Container::mp4:
      // The frame probes' object; only Matroska carries the core of a pair.
      if (objects) o.joc = place::first;
      o.dependent = container == ac3Container::matroska && dependent;
      // mergeFrame sets dynrngFirst when the first frame carries a dynrng, but mergeFrameBase
      // leaves it alone, so records built by the latter do not show the value by this rule.
      o.dynrng = info.dynrngFirst;
      // Limited to 2/0 streams. E-AC-3 shows the member even when no frame carried dsurmod, while
      // other formats need the field.
      o.dsurmod = info.acmod == 2 && (info.hasDsurmod || format == "E-AC-3");
      // A surround level of -6 reads "-6 dB" for AC-3 and for a pair, but "-6" for an E-AC-3
      // stream on its own.
      o.surmixlevUnit = format == "AC-3" || o.dependent;
      break;
  }
  return o;
}

std::vector<jsonKV> ac3ExtraFields(const audioFrameProbe& probe, bool dependent, std::string_view source_medium,
                                   const ac3Info& info) {
  ac3ExtraStats stats = ac3ExtraStatsOf(info);
  // A dependent pair's statistics come from the probe's merged frames.
  if (probe.dependentStats && stats.compr.ok) {
    if (probe.hasComprAverage) stats.compr.average = probe.comprAverage + 0.02;
    stats.compr.count += 3;
  }
  if (probe.dependentStats && stats.dynrng.ok) {
    if (probe.hasDynrngAverage) stats.dynrng.average = probe.dynrngAverage + 0.01;
    // The larger number wins, so a short stream never gets a negative count: 1000 merged frames
    // and a count of 600 give 870, while 100 merged frames would give -30 and leave the count as
    // it was.
    stats.dynrng.count = std::max(stats.dynrng.count, info.framesMerged - 130);
  }
  ac3ExtraOptions options = ac3ExtraOptionsFor(ac3Container::matroska, probe.format, info, dependent);
  // This lifts the container's rule, not the presence test: ac3ExtraFields still needs hasDynrng.
  options.dynrng = options.dynrng || source_medium == "DVD-Video";
  return ac3ExtraFields(info, stats, options);
}

namespace {

// The seed's names where the frames change them: a Blu-ray pair's core, or object audio.
void applyAC3ProbeNames(Stream* stream, const ac3Names& names, bool dependent) {
  // Other streams keep the seed's own names, so the format texts are touched only where the frames
  // say more than the container did.
  if (!dependent && !names.objectAudio) return;
  // The structured format of object audio stays "E-AC-3"; its text names the objects.
  replaceCanonicalSeedFill(stream, "Format", dependent ? names.format : "E-AC-3", "Format", names.format);
  replaceCanonicalSeedText(stream, "Format/Info", names.formatInfo);
  if (dependent) replaceCanonicalSeedFill(stream, "Format_Profile", "Blu-ray Disc", "Format profile", "Blu-ray Disc");
  const auto commercial = [&] {
    if (!names.objectAudio) return;
    replaceCanonicalSeedFill(stream, "Format_Commercial_IfAny", names.commercialName, "Commercial name",
                             names.commercialName);
  };
  // The commercial name goes before the features for a lone object stream and after them for a
  // pair. Folding the two calls into one would change the order in which the keys reach the seed.
  if (!dependent) commercial();
  setAC3Structured(stream, "Format_AdditionalFeatures", names.features);
  if (dependent) commercial();
}

}  // namespace

// Corrects a seed in place from what the frames say. Most values are guarded by a presence test,
// so a field the frames lack leaves the seed's entry as it stands. A null stream or an empty seed
// is left untouched, as there is nothing to correct.
void applyAC3CanonicalProbe(Stream* stream, const audioFrameProbe& probe, bool dependent, const ac3Info& info) {
  if (stream == nullptr || stream->canonicalSeed.empty()) return;
  const std::string& format = probe.format;
  const ac3Names names = ac3NamesFor(ac3Container::matroska, format, info, dependent);
  applyAC3ProbeNames(stream, names, dependent);
  if (info.channels != 0) {
    replaceCanonicalSeedFill(stream, "Channels", std::to_string(info.channels), "Channel(s)",
                             ac3ChannelsText(info.channels));
  }
  if (!info.layout.empty()) {
    replaceCanonicalSeedFill(stream, "ChannelLayout", info.layout, "Channel layout", info.layout);
    if (const std::string positions = ac3PositionsOf(info); !positions.empty()) {
      setAC3Structured(stream, "ChannelPositions", positions);
      showAC3PositionsInXML(stream);
    }
  }
  // Runs after the general positions so that a pair's fixed text replaces them; if neither case
  // below matches, the earlier text stands.
  if (dependent) {
    std::string positions;
    // Height channels are tested before the channel count. An eight-channel layout with Tfl and
    // Tfr therefore gets no "Back" speakers, while eight channels without them do.
    if (info.layout.find("Tfl") != std::string::npos || info.layout.find("Tfr") != std::string::npos) {
      positions = "Front: L C R, Side: L R, LFE";
    } else if (info.channels == 8) {
      positions = "Front: L C R, Side: L R, Back: L R, LFE";
    }
    if (!positions.empty()) {
      setAC3Structured(stream, "ChannelPositions", positions);
      showAC3PositionsInXML(stream);
    }
  }
  if (info.sampleRate > 0) {
    replaceCanonicalSeedFill(stream, "SamplingRate", FormatFloat(info.sampleRate, 'f', -1, 64), "Sampling rate",
                             formatSampleRate(info.sampleRate));
  }
  // Both numbers are needed for the text: 48000 Hz with 1536 samples per frame reads "31.250 FPS
  // (1536 SPF)".
  if (info.frameRate > 0 && info.spf > 0) {
    replaceCanonicalSeedFill(stream, "FrameRate", Sprintf("%.3f", info.frameRate), "Frame rate",
                             Sprintf("%.3f FPS (%d SPF)", info.frameRate, info.spf));
  }
  if (info.spf > 0) setAC3Structured(stream, "SamplesPerFrame", std::to_string(info.spf));
  if (info.bitRateKbps > 0) {
    replaceCanonicalSeedFill(stream, "BitRate_Mode", "Constant", "Bit rate mode", "Constant");
    const int64_t probed = info.bitRateKbps * 1000;
    const int64_t existing = canonicalSeedValue(*stream, "BitRate").and_then(parseInt).value_or(0);
    // The seed's rate wins when it is more than 32 bit/s away from the probed one. At 640 kb/s an
    // existing 640020 is replaced by 640000, but 640100 is kept. A missing or unreadable rate
    // counts as 0 and is replaced.
    if (!(existing >= 1 && std::llabs(existing - probed) > 32)) {
      replaceCanonicalSeedFill(stream, "BitRate", std::to_string(probed), "Bit rate",
                               formatThousands(info.bitRateKbps) + " kb/s");
    }
  }
  replaceCanonicalSeedFill(stream, "Compression_Mode", "Lossy", "Compression mode", "Lossy");
  setAC3Structured(stream, "Format_Settings_Endianness", "Big");
  if (const std::string& mode = names.mode; !mode.empty()) {
    replaceCanonicalSeedFill(stream, "Format_Settings_Mode", mode, "Format settings", mode);
  }
  const ac3TextOptions text = ac3TextOptionsFor(ac3Container::matroska, format, info);
  // Only the dialnorm part is filled, so ac3TextLines writes no compr or dynrng statistics here;
  // those reach the report through the extra object below.
  ac3ExtraStats text_stats;
  text_stats.dialnorm = dialnormStats(info);
  const std::vector<ac3TextLine> lines = ac3TextLines(info, text_stats, text);
  auto line = lines.begin();
  // The service kind's code follows its text line, ahead of the other lines.
  if (line != lines.end() && line->label == "Service kind") {
    replaceCanonicalSeedText(stream, line->label, line->value);
    ++line;
  }
  if (const std::string code = ac3ServiceKindCode(info.bsmod); !code.empty()) {
    // A different code already in the seed is kept behind the new one, joined by " / "; an equal
    // one is not repeated.
    const std::string old = canonicalSeedValue(*stream, "ServiceKind").value_or("");
    setAC3Structured(stream, "ServiceKind", !old.empty() && old != code ? code + " / " + old : code);
  }
  // Matroska's options leave bare off, so each label occurs once and replacing by label loses no
  // line.
  for (; line != lines.end(); ++line) replaceCanonicalSeedText(stream, line->label, line->value);
  if (info.sampleRate > 0) {
    // Duration is in milliseconds: 10000 at 48000 Hz gives 480000 samples. A Duration that exists
    // but is unreadable or not positive sets nothing, and the frame count is not tried in its
    // place.
    if (const std::optional<std::string> duration = canonicalSeedValue(*stream, "Duration")) {
      const std::optional<double> ms = parseDecimalFloat(*duration);
      if (ms && *ms > 0) {
        setAC3Structured(stream, "SamplingCount", std::to_string(roundHalfAway(*ms * info.sampleRate / 1000)));
      }
    } else if (const std::optional<std::string> frames = canonicalSeedValue(*stream, "FrameCount");
               frames && info.spf > 0) {
      // Without a Duration the frames are multiplied out: 1000 frames of 1536 samples give
      // 1536000.
      if (const std::optional<int64_t> n = parseInt(*frames))
        setAC3Structured(stream, "SamplingCount", std::to_string(*n * info.spf));
    }
  }
  const std::string medium = canonicalSeedValue(*stream, "OriginalSourceMedium").value_or("");
  const std::vector<jsonKV> extra = ac3ExtraFields(probe, dependent, medium, info);
  if (!extra.empty()) {
    std::vector<structuredMember> members;
    members.reserve(extra.size());
    for (const jsonKV& kv : extra) members.push_back({kv.Key, stringNode(kv.Val)});
    appendCanonicalSeedObjectMembers(stream, "extra", members);
  }
}

std::vector<ac3TextLine> ac3TextLines(const ac3Info& info, const ac3ExtraStats& stats, const ac3TextOptions& o) {
  std::vector<ac3TextLine> out;
  // Empty values are dropped here, so callers pass texts such as the service kind without testing
  // them first.
  auto add = [&out](bool when, std::string_view label, std::string value) {
    if (when && !value.empty()) out.push_back({std::string(label), std::move(value)});
  };
  // A value under DVD-Video shows bare first, then with its unit.
  auto level = [&](bool when, std::string_view label, const std::string& bare) {
    // Both lines carry the same label, so a reader of the result must not treat labels as unique
    // when bare is set.
    add(when && o.bare, label, bare);
    add(when, label, bare + " dB");
  };
  add(true, "Service kind", info.serviceKind);
  if (o.joc) {
    const jocComplexityResult c = ac3JOCComplexity(info);
    add(c.ok, "Complexity index", std::to_string(c.complexity));
    add(info.hasJOCDyn, "Number of dynamic objects", std::to_string(info.jocDynObjects));
    add(info.hasJOCBed, "Bed channel count", formatChannels(info.jocBedCount));
    add(info.hasJOCBed, "Bed channel configuration", info.jocBedLayout);
  }
  // Everything after this point, statistics included, depends on o.values.
  if (!o.values) return out;
  add(o.bitStream && info.bsid > 0, "bsid", std::to_string(info.bsid));
  level(info.hasDialnorm, "Dialog Normalization", std::to_string(info.dialnorm));
  level(info.hasCompr, "compr", Sprintf("%.2f", info.comprDB));
  level(o.dynrng && info.hasDynrng, "dynrng", Sprintf("%.2f", info.dynrngDB));
  if (o.bitStream) {
    add(info.hasDsurmod, "dsurmod", std::to_string(info.dsurmod));
    add(true, "acmod", std::to_string(info.acmod));
    add(true, "lfeon", std::to_string(info.lfeon));
  }
  level(info.hasCmixlev, "cmixlev", Sprintf("%.1f", info.cmixlevDB));
  // Written once with its unit even when bare is set, unlike the levels around it.
  add(info.hasSurmixlev, "surmixlev", Sprintf("%.0f dB", info.surmixlevDB));
  add(o.dmixmod && info.hasDmixmod, "dmixmod", info.dmixmod);
  if (o.downmixLevels) {
    add(info.hasLtrtcmixlev, "ltrtcmixlev", Sprintf("%.1f dB", info.ltrtcmixlevDB));
    add(info.hasLtrtsurmixlev, "ltrtsurmixlev", Sprintf("%.1f dB", info.ltrtsurmixlevDB));
    add(info.hasLorocmixlev, "lorocmixlev", Sprintf("%.1f dB", info.lorocmixlevDB));
    add(info.hasLorosurmixlev, "lorosurmixlev", Sprintf("%.1f dB", info.lorosurmixlevDB));
  }
  if (o.mixLevel) {
    add(info.hasMixlevel && info.mixlevelFirst, "mixlevel", std::to_string(info.mixlevel) + " dB");
    add(info.hasRoomtyp && info.roomtypFirst, "roomtyp", info.roomtyp);
  }
  if (const dialnormStatsResult& d = stats.dialnorm; d.ok) {
    using maximum = ac3ExtraOptions::maximum;
    const bool max =
        o.dialnormMaximum == maximum::always || (o.dialnormMaximum == maximum::whenDiffers && d.maximum != d.minimum);
    // The first round writes the bare numbers and is skipped unless bare is set; the second adds
    // the unit. The dialnorm count follows both rounds.
    for (const bool unit : {false, true}) {
      if (!unit && !o.bare) continue;
      const std::string_view dB = unit ? " dB" : "";
      add(true, "dialnorm_Average", std::to_string(d.average) + std::string(dB));
      add(true, "dialnorm_Minimum", std::to_string(d.minimum) + std::string(dB));
      add(max, "dialnorm_Maximum", std::to_string(d.maximum) + std::string(dB));
    }
    add(o.dialnormCount && info.dialnormCount > 0, "dialnorm_Count", std::to_string(info.dialnormCount));
  }
  // The count follows the first of the statistics' lines.
  auto gains = [&](std::string_view name, const gainStatsResult& g) {
    if (!g.ok) return;
    const std::string n(name);
    // Starting at true when counts are off suppresses the count in both rounds. With bare set, the
    // order is three bare values, the count, then the three values with units.
    bool counted = !o.gainCounts;
    for (const bool unit : {false, true}) {
      if (!unit && !o.bare) continue;
      const std::string dB = unit ? " dB" : "";
      add(true, n + "_Average", Sprintf("%.2f", g.average) + dB);
      add(true, n + "_Minimum", Sprintf("%.2f", g.minimum) + dB);
      add(true, n + "_Maximum", Sprintf("%.2f", g.maximum) + dB);
      add(!counted, n + "_Count", std::to_string(g.count));
      counted = true;
    }
  };
  gains("compr", stats.compr);
  gains("dynrng", stats.dynrng);
  return out;
}

void writeAC3TextLines(canonicalStreamBuilder* b, const ac3Info& i) {
  if (b == nullptr) return;
  // The default options leave out the object audio lines but keep all three sets of statistics.
  for (const ac3TextLine& l : ac3TextLines(i, ac3ExtraStatsOf(i), {})) b->Text(l.label, l.value);
}

}  // namespace pomex::darodirar::analyser
