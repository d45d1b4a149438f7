/*
 * Merges Matroska tag values into the streams' display fields and canonical seed. Encoders,
 * settings and languages arrive as maps keyed by track UID, and the two completeness checks test
 * the same maps without changing a stream. Other tags pass through matroskaTagFieldsForJSON, which
 * splits them into recognised keys and extras; applyMatroskaTrackTags and applyMatroskaGeneralTags
 * then fill recognised keys the stream lacks and merge the rest into its extra object. Values
 * already present mostly win, with exceptions such as the encoder of Opus and Text streams and the
 * General title.
 */
#include "darodirar/analyser/container/matroska/tag_application.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "base/strings.h"
#include "darodirar/analyser/codec/flac_metadata.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/field_order.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace {

// Keys accepted for General besides those isKnownStructuredField knows. They are compared with the
// output of darodIrarJSONName, so entries must be spelled in that form, and the array size must
// grow with the list.
constexpr std::array<std::string_view, 24> kGeneralTagNames{
    "Genre",         "Movie",          "Title",         "BarCode",        "Comment",         "Synopsis",
    "Copyright",     "EncodedBy",      "Performer",     "Movie_More",     "TermsOfUse",      "Title_More",
    "ContentType",   "Description",    "Tagged_Date",   "Encoded_Date",   "Mastered_Date",   "Recorded_Date",
    "Released_Date", "Track_Position", "Encoded_Library", "OriginalSourceForm", "Track_Position_Total",
    "Encoded_Library_Settings"};

// Gives the first field of that name. A missing field and an empty one both give empty text;
// hasDisplayField tells them apart.
std::string display(const Stream& s, std::string_view label) {
  for (const Field& f : s.Fields) {
    if (f.Name == label) return f.Value;
  }
  return {};
}
bool hasDisplayField(const Stream& s, std::string_view label) {
  return std::any_of(s.Fields.begin(), s.Fields.end(), [&](const Field& f) { return f.Name == label; });
}
std::string at(const std::map<uint64_t, std::string>& m, uint64_t uid) {
  auto it = m.find(uid);
  return it == m.end() ? std::string() : it->second;
}
// Skips entries that hold a Node, so a structured value is never returned as plain text.
std::string plainValue(const Stream& s, std::string_view key) {
  for (const fieldEntry& e : s.canonicalSeed) {
    if (isStructuredMatch(e, key) && !e.Node) return e.Value.Text;
  }
  return {};
}

// Changes existing entries only, so it has to follow the fill that creates them.
void showInXML(Stream* s, std::string_view key) {
  for (fieldEntry& e : s->canonicalSeed) {
    if (isStructuredMatch(e, key)) e.Options.ShowXML = true;
  }
}

// The seed is rewritten in either case; replace_display only decides whether a display field
// already there is overwritten. The seed gets the canonical form, the display the encoder text as
// given.
void writeLibrary(Stream* s, const std::string& encoder, bool replace_display) {
  if (replace_display || !hasDisplayField(*s, "Writing library")) setFieldValue(s->Fields, "Writing library", encoder);
  replaceCanonicalSeedFill(s, "Encoded_Library", canonicalEncodedLibrary(encoder), "Writing library", encoder);
}

}  // namespace

// Matches in any letter case but returns the encoder as written. The first match in list order
// wins.
std::string selectEncoder(const std::vector<std::string>& encoders, std::string_view word) {
  const std::string w = strings::ToLower(word);
  for (const std::string& e : encoders) {
    if (strings::ToLower(e).find(w) != std::string::npos) return e;
  }
  return {};
}

void applyMatroskaEncoders(std::vector<Stream*> streams, const std::map<uint64_t, std::string>& encoders,
                           const std::map<uint64_t, std::string>& settings) {
  if (encoders.empty() && settings.empty()) return;
  // Gathers encoders of all UIDs, 0 included, in ascending UID order, for the AAC fallback after
  // the loop.
  std::vector<std::string> all;
  for (const auto& [uid, e] : encoders) {
    if (!e.empty()) all.push_back(e);
  }
  for (Stream* s : streams) {
    const uint64_t uid = streamTrackUID(*s);
    std::string encoder = at(encoders, uid);
    std::string setting = at(settings, uid);
    const std::string format = display(*s, "Format");
    if (s->Kind == "Video") {
      // Only Video falls back to the entries under UID 0; the other kinds use their own UID alone.
      if (encoder.empty()) encoder = at(encoders, 0);
      if (setting.empty()) setting = at(settings, 0);
      const std::string low = strings::ToLower(encoder);
      const bool known = low.find("x264") != std::string::npos || low.find("x265") != std::string::npos ||
                         low.find("svt-av1") != std::string::npos || low.find("elemental h.264") != std::string::npos ||
                         low.find("avc coding") != std::string::npos;
      // Skips the settings too: without a recognised encoder, a video stream gets neither value.
      if (!known) continue;
      if (!encoder.empty() && display(*s, "Writing library").empty()) writeLibrary(s, encoder, false);
      if (!setting.empty() && display(*s, "Encoding settings").empty()) {
        if (!hasDisplayField(*s, "Encoding settings")) s->Fields.push_back({"Encoding settings", setting});
        replaceCanonicalSeedFill(s, "Encoded_Library_Settings", setting, "Encoding settings", setting);
      }
    } else if (s->Kind == "Audio" && !encoder.empty() && (format == "FLAC" || format == "AC-3" || format == "E-AC-3")) {
      // A library already shown ends the work for this stream, including the bit depth and channel
      // layout below.
      if (!display(*s, "Writing library").empty()) continue;
      replaceCanonicalSeedFill(s, "Encoded_Library", encoder, "Writing library", encoder);
      if (format == "AC-3" && encoder.find("ac3_fixed") != std::string::npos) {
        replaceCanonicalSeedFill(s, "BitDepth", "16", "", "");
      }
      if (format == "FLAC" && encoder.starts_with("Lavc")) {
        clearCanonicalSeedField(s, "BitDepth_Detected", "");
        // Takes the number before the first space, so 6 channels gives 6. Counts other than 1, 2
        // and 6 leave the layout empty and nothing is written.
        const std::optional<int64_t> channels = parseInt(strings::Split(display(*s, "Channel(s)"), " ")[0]);
        const int64_t n = channels.value_or(0);
        std::string layout;
        std::string positions;
        if (n == 1) layout = "M", positions = "Front: C";
        if (n == 2) layout = "L R", positions = "Front: L R";
        if (n == 6) layout = "L R C LFE Ls Rs", positions = "Front: L C R, Side: L R, LFE";
        if (!layout.empty()) {
          replaceCanonicalSeedFill(s, "ChannelLayout", layout, "Channel layout", layout);
          showInXML(s, "ChannelLayout");
          replaceCanonicalSeedFill(s, "ChannelPositions", positions, "", "");
          showInXML(s, "ChannelPositions");
        }
      }
      const flacLibraryParts parts = splitFLACEncodedLibrary(encoder);
      // Version and date are written only along with a name, but then even when they are empty.
      if (!parts.name.empty()) {
        replaceCanonicalSeedFill(s, "Encoded_Library_Name", parts.name, "", "");
        replaceCanonicalSeedFill(s, "Encoded_Library_Version", parts.version, "", "");
        replaceCanonicalSeedFill(s, "Encoded_Library_Date", parts.date, "", "");
      }
    } else if (s->Kind == "Audio" && format == "Opus" && !encoder.empty()) {
      // Opus replaces a library already shown, unlike the formats above.
      writeLibrary(s, encoder, true);
      if (!setting.empty()) {
        setFieldValue(s->Fields, "Encoding settings", setting);
        replaceCanonicalSeedFill(s, "Encoded_Library_Settings", setting, "Encoding settings", setting);
      }
    } else if (s->Kind == "Text" && !encoder.empty() && !strings::ToLower(encoder).starts_with("lavf")) {
      writeLibrary(s, encoder, true);
    }
  }
  // Runs after the loop so that a track's own encoder comes first. The first encoder naming aac,
  // from whichever UID, then goes to the audio streams that still show no library.
  const std::string aac = selectEncoder(all, "aac");
  if (aac.empty()) return;
  for (Stream* s : streams) {
    if (s->Kind == "Audio" && display(*s, "Writing library").empty()) writeLibrary(s, aac, false);
  }
}

// Fills gaps only: a Language already in the seed wins, and a stream without a UID is skipped.
void applyMatroskaTagLanguages(std::vector<Stream*> streams, const std::map<uint64_t, std::string>& languages) {
  if (languages.empty()) return;
  for (Stream* s : streams) {
    if (s->Kind == "Video" || s->Kind == "Text") continue;
    const uint64_t uid = streamTrackUID(*s);
    const std::string tag(strings::TrimSpace(at(languages, uid)));
    if (uid == 0 || tag.empty()) continue;
    if (!plainValue(*s, "Language").empty() || !canonicalSeedTextValue(*s, "Language").value_or("").empty()) continue;
    // The tag is tried as written and then in lower case; if neither gives a code, nothing is
    // written. The display text is made from the tag itself, not from the code.
    std::string code = normalizeLanguageCode(tag);
    if (code.empty()) code = normalizeLanguageCode(strings::ToLower(tag));
    if (!code.empty()) replaceCanonicalSeedFill(s, "Language", code, "Language", formatLanguage(tag));
  }
}

// An audio stream passes if it has a Language or if its UID has a tag. With no audio streams the
// result is true.
bool matroskaHasCompleteTagLanguages(const std::vector<Stream*>& streams,
                                     const std::map<uint64_t, std::string>& languages) {
  for (const Stream* s : streams) {
    if (s->Kind != "Audio" || !plainValue(*s, "Language").empty()) continue;
    const uint64_t uid = streamTrackUID(*s);
    if (uid == 0 || at(languages, uid).empty()) return false;
  }
  return true;
}

// AVC video needs both a library and settings, the four audio formats only a library; other
// streams are not checked. Entries under UID 0 do not count here, although applyMatroskaEncoders
// uses them for video.
bool matroskaHasCompleteTagEncoders(const std::vector<Stream*>& streams, const std::map<uint64_t, std::string>& encoders,
                                    const std::map<uint64_t, std::string>& settings) {
  for (const Stream* s : streams) {
    const uint64_t uid = streamTrackUID(*s);
    const std::string format = display(*s, "Format");
    const bool library = !display(*s, "Writing library").empty();
    if (s->Kind == "Video" && format == "AVC") {
      if (!library && (uid == 0 || at(encoders, uid).empty())) return false;
      if (display(*s, "Encoding settings").empty() && (uid == 0 || at(settings, uid).empty())) return false;
    }
    if (s->Kind == "Audio" && (format == "AC-3" || format == "E-AC-3" || format == "FLAC" || format == "Opus") &&
        !library && (uid == 0 || at(encoders, uid).empty())) {
      return false;
    }
  }
  return true;
}

matroskaTagJSON matroskaTagFieldsForJSON(const std::vector<matroskaTagField>& fields, std::string_view kind) {
  matroskaTagJSON out;
  std::set<std::string> used;
  std::vector<matroskaTagField> sorted = fields;
  // Sorting makes the order of the extras, and of the calls that share the used set, follow the
  // names and not the order of the input.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const matroskaTagField& f : sorted) {
    if (matroskaTagIsInternal(f.rawName, kind)) continue;
    std::string name = f.name;
    if (kind == "General") {
      if (name == "INTERNAL") name = "Internal";
      if (name == "WRITING_LIBRARY") name = "Writing_Library";
      if (name == "SOURCE") name = "Source";
    }
    const std::string key = darodIrarJSONName(name);
    const bool general_name =
        kind == "General" && std::find(kGeneralTagNames.begin(), kGeneralTagNames.end(), key) != kGeneralTagNames.end();
    // A recognised key holds one value, so a later field with the same key overwrites the earlier
    // one, while extras get a member for each field.
    if (isKnownStructuredField(kind, key) || general_name) {
      out.recognised[key] = f.value;
    } else {
      out.extras.push_back({matroskaDynamicJSONName(name, &used), stringNode(f.value)});
    }
  }
  return out;
}

// An entry counts even with empty text or a Node, so such a key is not filled from tags.
bool streamHasCanonicalStructuredField(std::string_view key, const Stream& stream) {
  return std::any_of(stream.canonicalSeed.begin(), stream.canonicalSeed.end(),
                     [&](const fieldEntry& e) { return isStructuredMatch(e, key); });
}

void mergeMatroskaDynamicCanonicalExtras(Stream* stream, const std::vector<structuredMember>& members) {
  if (stream == nullptr || members.empty()) return;
  fieldEntry* extra = nullptr;
  for (fieldEntry& e : stream->canonicalSeed) {
    if (isStructuredMatch(e, "extra")) {
      extra = &e;
      break;
    }
  }
  // With no extra entry yet, the members are handed over as they are; the filtering and joining
  // below apply only to a merge.
  if (extra == nullptr) {
    appendCanonicalSeedObjectMembers(stream, "extra", members);
    return;
  }
  // An extra that is not an object cannot take members and is left alone.
  if (!extra->Node || extra->Node->Kind != structuredNodeObject) return;
  // The node is held as a shared pointer to const, so the merge works on a copy and swaps the
  // pointer at the end.
  structuredNode node = *extra->Node;
  for (const structuredMember& m : members) {
    if (m.Key.empty() || m.Value.Kind != structuredNodeString || m.Value.Text.empty()) continue;
    auto it = std::find_if(node.Object.begin(), node.Object.end(), [&](const auto& o) { return o.Key == m.Key; });
    if (it == node.Object.end()) {
      node.Object.push_back(m);
    } else if (it->Value.Kind == structuredNodeString && it->Value.Text != m.Value.Text) {
      // Differing texts under one key are joined, so A and B become A / B; equal text is not
      // repeated.
      it->Value.Text += " / " + m.Value.Text;
    }
  }
  extra->Node = std::make_shared<const structuredNode>(node);
  // The text is rendered from the same node, so the entry's two forms stay in step.
  extra->Value.Text = renderStructuredNode(node);
}

void applyMatroskaTrackTags(std::vector<Stream*> streams, const matroskaScopedTags& tags) {
  if (tags.tracks.empty()) return;
  for (Stream* s : streams) {
    auto it = tags.tracks.find(streamTrackUID(*s));
    if (it == tags.tracks.end()) continue;
    const matroskaTagJSON j = matroskaTagFieldsForJSON(it->second.sorted(), s->Kind);
    for (const auto& [key, value] : j.recognised) {
      // Recognised tags only fill keys the stream lacks, whereas extras are merged with those
      // present.
      if (!streamHasCanonicalStructuredField(key, *s)) replaceCanonicalSeedFill(s, key, value, "", "");
    }
    mergeMatroskaDynamicCanonicalExtras(s, j.extras);
  }
}

void applyMatroskaGeneralTags(Stream* general, const std::vector<matroskaTag>& tags) {
  if (general == nullptr || tags.empty()) return;
  std::vector<matroskaTagField> fields;
  for (const matroskaTag& t : tags) fields.push_back({t.name, t.name, t.value, 0});
  matroskaTagJSON j = matroskaTagFieldsForJSON(fields, "General");
  if (auto it = j.recognised.find("Title"); it != j.recognised.end() && !it->second.empty()) {
    const std::string tag = it->second;
    const std::string existing = plainValue(*general, "Title");
    // Joins the titles unless one begins with the other, in which case the longer stays: Film and
    // Film Part One give Film Part One, while Film and Show give Film / Show. An empty existing
    // title takes the tag.
    std::string title = existing + " / " + tag;
    if (existing.empty() || tag.starts_with(existing)) {
      title = tag;
    } else if (existing.starts_with(tag)) {
      title = existing;
    }
    replaceCanonicalSeedFill(general, "Title", title, "", "");
    // Movie follows the merged title, replacing any earlier value. The Title is then erased so
    // that the loop below handles only the remaining keys.
    replaceCanonicalSeedFill(general, "Movie", title, "", "");
    j.recognised.erase(it);
  }
  for (const auto& [key, value] : j.recognised) {
    if (!streamHasCanonicalStructuredField(key, *general)) replaceCanonicalSeedFill(general, key, value, "", "");
  }
  // Placed after the loop so that a Movie tag can fill the key first; only a Movie still empty
  // copies the Title. Movie_More follows Title_More in the same way.
  if (std::string t = plainValue(*general, "Title"); !t.empty() && plainValue(*general, "Movie").empty()) {
    replaceCanonicalSeedFill(general, "Movie", t, "", "");
  }
  if (std::string t = plainValue(*general, "Title_More"); !t.empty() && plainValue(*general, "Movie_More").empty()) {
    replaceCanonicalSeedFill(general, "Movie_More", t, "", "");
  }
  mergeMatroskaDynamicCanonicalExtras(general, j.extras);
}

}  // namespace pomex::darodirar::analyser
