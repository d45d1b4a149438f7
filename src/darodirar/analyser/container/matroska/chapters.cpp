/*
 * Turns a chapters payload into editions and each edition into a Menu stream. The parsers nest,
 * each walking one level: editions, their atoms, then an atom's displays. Atoms without a readable
 * start time and editions without chapters are dropped on the way up, so the place numbers used in
 * labels count only the chapters that were kept. One time formatter serves both the text rows and
 * the keys of the "extra" node, which keeps the two in step.
 */
#include "darodirar/analyser/container/matroska/chapters.h"

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/report/field_store.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr uint64_t kIDEditionEntry = 0x45B9;
constexpr uint64_t kIDChapterAtom = 0xB6;
constexpr uint64_t kIDChapterTimeStart = 0x91;
constexpr uint64_t kIDChapterDisplay = 0x80;
constexpr uint64_t kIDChapString = 0x85;
constexpr uint64_t kIDChapLanguage = 0x437C;
constexpr uint64_t kIDChapLanguageBCP47 = 0x437D;
constexpr int64_t kNanosPerMs = 1000000;

struct chapterDisplay {
  std::string text;
  std::string lang;
};

// If a child repeats, the last one counts. A BCP 47 language wins over the older language element
// wherever the two stand, and is kept as written apart from trimming, while the older one is
// normalised.
chapterDisplay parseMatroskaChapterDisplay(std::span<const uint8_t> payload) {
  std::string text;
  std::string lang;
  std::string bcp47;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    if (e.id == kIDChapString) text = mkvTextCutNUL(data);
    if (e.id == kIDChapLanguage) lang = normalizeLanguageCode(strings::TrimSpace(mkvText(data)));
    if (e.id == kIDChapLanguageBCP47) bcp47 = std::string(strings::TrimSpace(mkvTextCutNUL(data)));
  }
  std::string language = bcp47.empty() ? lang : bcp47;
  // "und" means undetermined; clearing it keeps an "und:" prefix out of the label.
  if (language == "und") language.clear();
  return {text, language};
}

// place counts from 1. The third chapter is "Chapter 3" if it has no name, and "en:Intro" if it
// has a name and a language.
std::string chapterLabel(const matroskaChapter& c, size_t place) {
  std::string text = c.name.empty() ? Sprintf("Chapter %d", static_cast<int64_t>(place)) : c.name;
  if (!c.lang.empty()) text = c.lang + ":" + text;
  return text;
}

}  // namespace

// ok is set by a readable start time alone, so a chapter without a name is still valid. Atoms
// nested in this one are not read.
matroskaChapterAtom parseMatroskaChapterAtom(std::span<const uint8_t> payload) {
  matroskaChapterAtom out;
  bool language_taken = false;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    if (e.id == kIDChapterTimeStart) {
      if (const ebmlNumber n = readUnsigned(data); n.ok) {
        // Nanoseconds are cut, not rounded, to milliseconds: 1999999 becomes 1.
        out.chapter.startMs = static_cast<int64_t>(n.value) / kNanosPerMs;
        out.ok = true;
      }
    } else if (e.id == kIDChapterDisplay) {
      const chapterDisplay d = parseMatroskaChapterDisplay(data);
      // A display without text is passed over together with its language.
      if (d.text.empty()) continue;
      out.chapter.name = d.text;
      // The first language found is kept, whereas the name is replaced by each later display that
      // has text.
      if (!language_taken && !d.lang.empty()) {
        out.chapter.lang = d.lang;
        language_taken = true;
      }
    }
  }
  return out;
}

matroskaEdition parseMatroskaEditionEntry(std::span<const uint8_t> payload) {
  matroskaEdition out;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id != kIDChapterAtom) continue;
    if (matroskaChapterAtom a = parseMatroskaChapterAtom(walk.Data(e)); a.ok) out.push_back(std::move(a.chapter));
  }
  return out;
}

std::vector<matroskaEdition> parseMatroskaChapterEditions(std::span<const uint8_t> payload) {
  std::vector<matroskaEdition> out;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id != kIDEditionEntry) continue;
    if (matroskaEdition ed = parseMatroskaEditionEntry(walk.Data(e)); !ed.empty()) out.push_back(std::move(ed));
  }
  return out;
}

// Negative times count as zero, and hours are not wrapped at 24. 3723004 gives "01:02:03.004".
std::string formatMatroskaChapterTimeMs(int64_t ms) {
  if (ms < 0) ms = 0;
  return Sprintf("%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

// Keys are the start times with colons and the dot replaced, such as "_01_02_03_004". Chapters
// that start in the same millisecond each get an entry under the same key.
structuredNode matroskaMenuExtraNode(const matroskaEdition& chapters) {
  structuredNode node;
  node.Kind = structuredNodeObject;
  for (size_t i = 0; i < chapters.size(); ++i) {
    std::string key = "_" + formatMatroskaChapterTimeMs(chapters[i].startMs);
    for (char& c : key) {
      if (c == ':' || c == '.') c = '_';
    }
    node.Object.push_back({key, stringNode(chapterLabel(chapters[i], i + 1))});
  }
  return node;
}

// Appends one stream per non-empty edition, in order; what the list already holds is left alone.
void appendMatroskaChapterMenus(std::vector<Stream>* streams, const std::vector<matroskaEdition>& editions) {
  if (streams == nullptr) return;
  for (const matroskaEdition& edition : editions) {
    if (edition.empty()) continue;
    canonicalStreamBuilder b = newCanonicalStreamBuilder("Menu");
    // The rows go straight into the builder's store, so they must be in place before Snapshot is
    // taken below.
    storedStream* stored = b.store->At(b.ref);
    for (size_t i = 0; i < edition.size(); ++i) {
      const std::string time = formatMatroskaChapterTimeMs(edition[i].startMs);
      fieldEntry row;
      row.Name = "Text/" + time;
      row.Value.Text = chapterLabel(edition[i], i + 1);
      row.TextLabel = time;
      row.Dynamic = true;
      row.Options = {true, false, false, valueText};
      b.store->AppendRow(*stored, std::move(row));
    }
    b.StructuredNode("extra", matroskaMenuExtraNode(edition));
    Stream menu = b.Snapshot(true, true, false, false);
    menu.Kind = "Menu";
    streams->push_back(std::move(menu));
  }
}

}  // namespace pomex::darodirar::analyser
