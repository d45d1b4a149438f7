/*
 * Turns the information files of a DVD folder into menu chains, title chains and the first-play
 * chain. A folder inspection lists the names, then reads each IFO and turns to its BUP copy when
 * the IFO fails or has damaged title tables. The strict parse checks offsets and counts before
 * using them and reports failures wrapped around one sentinel error. TitleTables reads the title
 * tables leniently instead and keeps whatever a cut file still holds. Both ways share the same
 * pointer-table and chain decoding, and the sentence functions at the end reword the errors for
 * display.
 */
#include "dvdvideo/ifo/ifo.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "dvdvideo/videots/folder.h"

namespace pomex::dvdvideo::ifo {

// problemWords removes this text from messages by searching for it with a colon and a space behind
// it, so wrapping errors must keep that form.
const Error ErrInvalidIFO = errors::New("invalid DVD IFO");
const Error ErrIFOTooLarge = errors::New("DVD IFO exceeds size limit");

namespace {

constexpr uint32_t kMaxPGCISector = 32768;
constexpr uint16_t kMaxLanguageUnits = 99;
constexpr uint16_t kMaxProgramChains = 999;
constexpr size_t kCellPositionSize = 4;

// Strict reader over one file's bytes. It works on a view, so the data must outlive it, and it
// remembers the chains it has parsed for as long as it lives.
class boundedReader {
 public:
  explicit boundedReader(std::string_view data) : d_(AsBytes(data)) {}

  int64_t size() const { return int64_t(d_.size()); }

  static Error outside(std::string_view field) { return Errorf("%w: %s outside file", ErrInvalidIFO, field); }
  // The range is tested before the view is cut, and a failure names the field, so callers need no
  // check of their own.
  Result<Bytes> bytes(int64_t offset, int64_t length, std::string_view field) const {
    if (!Has(d_, offset, length)) return Unexpected(outside(field));
    return d_.subspan(size_t(offset), size_t(length));
  }
  Result<uint32_t> u32(int64_t offset, std::string_view field) const {
    POMEX_ASSIGN_OR_RETURN(Bytes b, bytes(offset, 4, field));
    return U32(b, 0);
  }

  Result<std::vector<LanguageUnit>> languageUnits(int64_t a);
  // With skipped, a damaged chain is recorded there and left out; without, it fails the table.
  Result<std::vector<ProgramChain>> programChainTable(int64_t p, int64_t end,
                                                      std::vector<SkippedChain>* skipped = nullptr);
  Result<ProgramChain> programChain(int64_t c, int number, uint8_t entry);
  // Entry number i of the table at p, whose last byte is at p + last and which ends at tend.
  Result<ProgramChain> chainEntry(int64_t p, int i, uint8_t entry, uint32_t rawOffset, uint32_t last, int64_t tend);

 private:
  Status commandTable(int64_t t, ChainTables& out);
  Bytes d_;
  // Chains already parsed, by their offset in the file.
  std::map<int64_t, ProgramChain> chains_;
};

// Refuses offsets beyond the largest permitted file before they enter any position arithmetic.
Result<uint32_t> boundedUint32(uint32_t v, std::string_view field) {
  if (int64_t(v) > kMaxIFOBytes) return Unexpected(Errorf("%w: %s exceeds bounded file size", ErrInvalidIFO, field));
  return v;
}

// Reads four bytes without a check; the caller must know that they lie in b.
DVDTime timeAt(Bytes b, size_t at) { return DVDTime{b[at], b[at + 1], b[at + 2], b[at + 3]}; }

// The fields of a chain header that lie inside h: the whole header, or the part of it a cut file
// holds. Fields past h stay zero.
void decodeHeader(Bytes h, ProgramChain& pgc) {
  auto has = [&](size_t at, size_t n) { return at + n <= h.size(); };
  if (has(pgc::kPrograms, 1)) pgc.Programs = h[pgc::kPrograms];
  if (has(pgc::kCells, 1)) pgc.Cells = h[pgc::kCells];
  if (has(pgc::kTime, 4)) pgc.PlaybackTime = timeAt(h, pgc::kTime);
  for (size_t i = 0; i < pgc.AudioControl.size() && has(pgc::kAudioControl + 2 * i, 2); ++i) {
    pgc.AudioControl[i] = U16(h, pgc::kAudioControl + 2 * i);
  }
  for (size_t i = 0; i < pgc.SubpictureControl.size() && has(pgc::kSubpicControl + 4 * i, 4); ++i) {
    pgc.SubpictureControl[i] = U32(h, pgc::kSubpicControl + 4 * i);
  }
  if (has(pgc::kNext, 2)) pgc.Next = U16(h, pgc::kNext);
  if (has(pgc::kPrevious, 2)) pgc.Previous = U16(h, pgc::kPrevious);
  if (has(pgc::kGoUp, 2)) pgc.GoUp = U16(h, pgc::kGoUp);
  if (has(pgc::kPlaybackMode, 1)) pgc.PlaybackMode = h[pgc::kPlaybackMode];
  if (has(pgc::kStillTime, 1)) pgc.StillTime = h[pgc::kStillTime];
  for (size_t i = 0; i < pgc.Palette.size() && has(pgc::kPalette + 4 * i, 4); ++i) {
    pgc.Palette[i] = U32(h, pgc::kPalette + 4 * i);
  }
}

// A cell playback entry from the bytes of it in e (all kCellBytes, or fewer in a cut file).
CellPlayback decodeCell(Bytes e) {
  auto has = [&](size_t at, size_t n) { return at + n <= e.size(); };
  CellPlayback cell;
  if (has(0, 2)) cell.Flags = U16(e, 0);
  if (has(2, 1)) cell.StillTime = e[2];
  if (has(3, 1)) cell.CommandNumber = e[3];
  if (has(pgc::kCellTime, 4)) cell.PlaybackTime = timeAt(e, pgc::kCellTime);
  if (has(pgc::kCellFirstSector, 4)) cell.FirstSector = U32(e, pgc::kCellFirstSector);
  if (has(12, 4)) cell.FirstILVUEndSector = U32(e, 12);
  if (has(16, 4)) cell.LastVOBUStartSector = U32(e, 16);
  if (has(pgc::kCellLastSector, 4)) cell.LastSector = U32(e, pgc::kCellLastSector);
  return cell;
}

// Bytes [at, at + n) of d as far as they lie in it; empty when at is outside.
Bytes within(Bytes d, int64_t at, int64_t n) {
  // Cuts the length by the room left instead of computing at + n, which could overflow. With 100
  // bytes, at 90 and n 20, the last 10 come back.
  if (at < 0 || at >= int64_t(d.size()) || n <= 0) return {};
  return d.subspan(size_t(at), size_t(std::min<int64_t>(n, int64_t(d.size()) - at)));
}

// A table of search pointers as far as the file holds its count and last-byte words. The strict
// parse checks them; the lenient reader takes the entries that lie in the file.
struct pointerTable {
  // A count or last-byte word outside the file stays 0, and its flag tells that apart from a
  // stored 0.
  pointerTable(Bytes d, int64_t at)
      : d(d), at(at), hasCount(Has(d, at, 2)), hasLast(Has(d, at + int64_t(table::kLastByte), 4)) {
    if (hasCount) count = U16(d, size_t(at));
    if (hasLast) last = U32(d, size_t(at) + table::kLastByte);
  }
  // Entries whose 8 bytes lie before end, up to the count.
  int64_t entriesBefore(int64_t end) const {
    // The division drops an entry cut in half, and the clamp turns negative room into 0.
    return std::clamp<int64_t>((end - at - table::kEntries) / table::kEntryBytes, 0, count);
  }
  // Entry 1-based number, which must lie in the file.
  int64_t entry(int number) const { return table::Entry(at, number); }
  // The value is relative to the table's start; callers add that start to get a file position.
  uint32_t target(int number) const { return U32(d, size_t(entry(number)) + table::kEntryTarget); }

  Bytes d;
  int64_t at;
  bool hasCount, hasLast;
  uint16_t count = 0;
  uint32_t last = 0;
};

// The chain at c as far as its bytes lie in d: the header fields, the program map, the cell
// playback entries and the whole cell position entries. The lenient title tables keep what this
// finds; the strict parse checks it and adds the commands.
PartialChain readChain(Bytes d, int64_t c, ChainTables& tables) {
  PartialChain out;
  ProgramChain& pgc = out.Chain;
  pgc.Offset = c;
  const Bytes h = within(d, c, int64_t(kPGCHeaderSize));
  out.HeaderBytes = int64_t(h.size());
  decodeHeader(h, pgc);
  if (Has(h, int64_t(pgc::kProgramMap), 2)) {
    out.ProgramMapAt = c + U16(h, pgc::kProgramMap);
    // A cut file gives fewer entries than Programs, which is how the strict parse notices the
    // loss.
    const Bytes map = within(d, out.ProgramMapAt, pgc.Programs);
    tables.ProgramMap.assign(map.begin(), map.end());
  }
  if (Has(h, int64_t(pgc::kCellPlayback), 2)) {
    out.CellPlaybackAt = c + U16(h, pgc::kCellPlayback);
    const Bytes cells = within(d, out.CellPlaybackAt, pgc::kCellBytes * pgc.Cells);
    // The byte count is kept because the number of entries cannot show a cut: the last cell may be
    // decoded from a part of its bytes, with the rest left zero.
    out.CellPlaybackBytes = int64_t(cells.size());
    for (size_t at = 0; at < cells.size(); at += size_t(pgc::kCellBytes)) {
      tables.CellPlayback.push_back(
          decodeCell(cells.subspan(at, std::min(cells.size() - at, size_t(pgc::kCellBytes)))));
    }
  }
  if (Has(h, int64_t(pgc::kCellPosition), 2)) {
    const Bytes pos = within(d, c + U16(h, pgc::kCellPosition), int64_t(kCellPositionSize) * pgc.Cells);
    // Unlike playback entries, a position entry cut short is dropped, so here the number of
    // entries does show a loss. The third byte of each entry is skipped.
    for (size_t at = 0; at + kCellPositionSize <= pos.size(); at += kCellPositionSize) {
      tables.CellPositions.push_back(CellPosition{U16(pos, at), pos[at + 3]});
    }
  }
  return out;
}

// Reads the menu table at a: a list of languages, each pointing to its own chain table. One bad
// unit fails them all.
Result<std::vector<LanguageUnit>> boundedReader::languageUnits(int64_t a) {
  const pointerTable t(d_, a);
  if (!t.hasCount) return Unexpected(outside("language-unit count"));
  const uint16_t count = t.count;
  if (count > kMaxLanguageUnits) return Unexpected(Errorf("%w: language-unit count %d", ErrInvalidIFO, count));
  if (!t.hasLast) return Unexpected(outside("PGCI last byte"));
  POMEX_ASSIGN_OR_RETURN(uint32_t last, boundedUint32(t.last, "PGCI last byte"));
  // The stored value is the offset of the table's last byte, so the table is one byte longer than
  // it says. Less than 7 could not even cover the 8-byte table header.
  if (last < 7 || a > size() || a + int64_t(last) >= size()) {
    return Unexpected(Errorf("%w: language-unit table bounds", ErrInvalidIFO));
  }
  int64_t end = a + int64_t(last) + 1;
  // The place one past the last entry stands for the end of the list, so one comparison covers
  // every entry.
  if (t.entry(count + 1) > end) return Unexpected(Errorf("%w: language-unit table bounds", ErrInvalidIFO));
  std::vector<LanguageUnit> units;
  // The bounds above put every entry inside the file.
  for (int i = 1; i <= count; ++i) {
    const int64_t e = t.entry(i);
    const Bytes code = d_.subspan(size_t(e), 2);
    POMEX_ASSIGN_OR_RETURN(uint32_t offset, boundedUint32(t.target(i), "language PGCIT offset"));
    // Offsets count from the table's start. One below 8 would point into the table's own header.
    if (offset < 8 || a + int64_t(offset) >= end) return Unexpected(Errorf("%w: language PGCIT offset", ErrInvalidIFO));
    // No list for skipped chains is passed, so a damaged menu chain fails its whole unit.
    Result<std::vector<ProgramChain>> chains = programChainTable(a + offset, end);
    if (!chains) return Unexpected(Errorf("language unit %d: %w", i, chains.error()));
    LanguageUnit unit;
    unit.Code = std::string(code.begin(), code.end());
    unit.Extension = d_[size_t(e + 2)];
    unit.Exists = d_[size_t(e + 3)];
    unit.ProgramChains = std::move(*chains);
    units.push_back(std::move(unit));
  }
  return units;
}

Result<std::vector<ProgramChain>> boundedReader::programChainTable(int64_t p, int64_t end,
                                                                   std::vector<SkippedChain>* skipped) {
  const pointerTable t(d_, p);
  if (!t.hasCount) return Unexpected(outside("PGC count"));
  const uint16_t count = t.count;
  if (count > kMaxProgramChains) return Unexpected(Errorf("%w: PGC count %d", ErrInvalidIFO, count));
  if (!t.hasLast) return Unexpected(outside("PGCIT last byte"));
  POMEX_ASSIGN_OR_RETURN(uint32_t last, boundedUint32(t.last, "PGCIT last byte"));
  // The last byte must lie before end. With p 2048 and last 99 the table fills 2048 to 2147, so
  // end must be at least 2148.
  if (last < 7 || end < p || int64_t(last) >= end - p) return Unexpected(Errorf("%w: PGC table bounds", ErrInvalidIFO));
  int64_t tend = p + int64_t(last) + 1;
  if (t.entry(count + 1) > tend) return Unexpected(Errorf("%w: PGC table bounds", ErrInvalidIFO));
  std::vector<ProgramChain> out;
  out.reserve(count);
  // The table's end lies inside the file, and every entry before it.
  for (int i = 1; i <= count; ++i) {
    Result<ProgramChain> chain = chainEntry(p, i, d_[size_t(t.entry(i))], t.target(i), last, tend);
    if (chain) {
      out.push_back(std::move(*chain));
    } else if (skipped) {
      // The skipped number leaves a gap, so a chain's place in out may differ from its number; use
      // its Number field.
      skipped->push_back(SkippedChain{i, chain.error()});
    } else {
      return Unexpected(chain.error());
    }
  }
  return out;
}

Result<ProgramChain> boundedReader::chainEntry(int64_t p, int i, uint8_t entry, uint32_t rawOffset, uint32_t last,
                                               int64_t tend) {
  POMEX_ASSIGN_OR_RETURN(uint32_t offset, boundedUint32(rawOffset, "PGC offset"));
  // The whole header must fit between the offset and the table's last byte: with last 499 and
  // offset 300, 200 bytes remain for it. Only the header is held to the table; the chain's own
  // tables are bounded by the file.
  if (offset < 8 || p + int64_t(offset) > tend || int64_t(last) - int64_t(offset) + 1 < int64_t(kPGCHeaderSize)) {
    return Unexpected(Errorf("%w: PGC %d offset", ErrInvalidIFO, i));
  }
  Result<ProgramChain> chain = programChain(p + offset, i, entry);
  if (!chain) return Unexpected(Errorf("PGC %d: %w", i, chain.error()));
  return chain;
}

// Reads the three command lists, which lie one after another behind an 8-byte header: pre, post,
// then cell commands.
Status boundedReader::commandTable(int64_t t, ChainTables& out) {
  POMEX_ASSIGN_OR_RETURN(Bytes h, bytes(t, 8, "command table"));
  uint16_t pre = U16(h, 0), post = U16(h, 2), cell = U16(h, 4), last = U16(h, 6);
  int64_t total = int64_t(pre) + post + cell;
  // Byte 7 ends the header and each command takes 8 more. Two pre, one post and one cell command
  // need a last byte of at least 7 + 4 * 8 = 39; with 38 the division gives 3 and the table is
  // refused.
  if (last < 7 || (int64_t(last) - 7) / 8 < total) return Unexpected(Errorf("%w: command table bounds", ErrInvalidIFO));
  POMEX_ASSIGN_OR_RETURN(Bytes body, bytes(t + 8, 8 * total, "VM commands"));
  // The first argument counts commands, not bytes: after two pre and one post command the cell
  // commands start at 3, which is byte 24.
  auto take = [&](size_t first, size_t n, std::vector<vm::Command>& into) {
    into.resize(n);
    for (size_t k = 0; k < n; ++k) {
      for (size_t j = 0; j < 8; ++j) into[k][j] = body[(first + k) * 8 + j];
    }
  };
  take(0, pre, out.PreCommands);
  take(pre, post, out.PostCommands);
  take(size_t(pre) + post, cell, out.CellCommands);
  return {};
}

// Reads the chain with the lenient reader, then checks what it found. The chain is returned only
// when its header, commands, program map and cell tables all hold together.
Result<ProgramChain> boundedReader::programChain(int64_t c, int number, uint8_t entry) {
  // Several table entries may point to one chain. The copy takes the number and entry byte of the
  // entry asked for, while the decoded tables come from the first parse.
  auto shared = chains_.find(c);
  if (shared != chains_.end()) {
    ProgramChain pgc = shared->second;
    pgc.Number = number;
    pgc.EntryID = entry;
    // The low four bits are the menu number: entry 0x83 gives menu 3.
    pgc.MenuID = entry & 0x0F;
    return pgc;
  }
  auto tables = std::make_shared<ChainTables>();
  PartialChain read = readChain(d_, c, *tables);
  // Must come before the other checks: fields missing from a cut header read as zero, and a chain
  // with no programs and no cells would pass.
  if (read.HeaderBytes < int64_t(kPGCHeaderSize)) return Unexpected(outside("PGC header"));
  ProgramChain pgc = std::move(read.Chain);
  pgc.Number = number;
  pgc.EntryID = entry;
  pgc.MenuID = entry & 0x0F;
  if (pgc.Cells < pgc.Programs) {
    return Unexpected(Errorf("%w: programs=%d cells=%d", ErrInvalidIFO, pgc.Programs, pgc.Cells));
  }
  const Bytes h = d_.subspan(size_t(c), kPGCHeaderSize);
  // Offset 0 means that the chain has no commands.
  if (const uint16_t commandOffset = U16(h, pgc::kCommandTable); commandOffset != 0) {
    POMEX_RETURN_IF_ERROR(commandTable(c + commandOffset, *tables));
  }
  if (pgc.Programs > 0) {
    // An offset smaller than the header would make the header's own bytes pass for a program map.
    if (U16(h, pgc::kProgramMap) < kPGCHeaderSize) return Unexpected(Errorf("%w: program map offset", ErrInvalidIFO));
    if (tables->ProgramMap.size() < pgc.Programs) return Unexpected(outside("program map"));
    uint8_t prev = 0;
    for (size_t i = 0; i < tables->ProgramMap.size(); ++i) {
      const uint8_t v = tables->ProgramMap[i];
      // First cells must lie in 1 to Cells and never go down, since searches for the program of a
      // cell rely on that order. With 6 cells, {1, 4, 3} fails at program 3; equal neighbours
      // pass.
      if (v < 1 || v > pgc.Cells || v < prev) {
        return Unexpected(Errorf("%w: program %d cell mapping", ErrInvalidIFO, int(i) + 1));
      }
      prev = v;
    }
  }
  if (pgc.Cells > 0) {
    if (U16(h, pgc::kCellPlayback) < kPGCHeaderSize || U16(h, pgc::kCellPosition) < kPGCHeaderSize) {
      return Unexpected(Errorf("%w: cell table offset", ErrInvalidIFO));
    }
    if (read.CellPlaybackBytes < pgc::kCellBytes * pgc.Cells) return Unexpected(outside("cell playback table"));
    if (tables->CellPositions.size() < pgc.Cells) return Unexpected(outside("cell position table"));
    for (size_t i = 0; i < tables->CellPlayback.size(); ++i) {
      const ifo::CellPlayback& cell = tables->CellPlayback[i];
      if (cell.FirstSector > cell.LastSector || cell.LastVOBUStartSector > cell.LastSector) {
        return Unexpected(Errorf("%w: cell %d sector bounds", ErrInvalidIFO, int(i) + 1));
      }
    }
  }
  // Only a chain that passed every check is remembered. A damaged one is parsed and refused again
  // for each entry that points to it.
  pgc.Tables = std::move(tables);
  chains_.emplace(c, pgc);
  return pgc;
}

// The header words, and in a manager the first-play chain, are read before the identifier is
// compared. A file cut inside its header thus fails as ending early and not as a wrong identifier.
Result<File> parseBytes(std::string_view data, Kind kind, int vts) {
  if (int64_t(data.size()) > kMaxIFOBytes) return Unexpected(ErrIFOTooLarge);
  boundedReader r(data);
  File f;
  f.Kind = kind;
  f.VTS = vts;
  std::string_view identifier;
  uint32_t sector = 0;
  uint32_t titleSector = 0;
  if (kind == KindManager) {
    identifier = kManagerIdentifier;
    POMEX_ASSIGN_OR_RETURN(sector, r.u32(header::kManagerMenuSector, "VMGM PGCI sector"));
    POMEX_ASSIGN_OR_RETURN(uint32_t fp, r.u32(header::kManagerFirstPlay, "first-play PGC offset"));
    if (fp != 0) {
      // This offset counts bytes from the start of the file, not sectors. The chain has no table
      // entry, so its number and entry byte are 0.
      POMEX_ASSIGN_OR_RETURN(ProgramChain chain, r.programChain(fp, 0, 0));
      f.FirstPlay = std::move(chain);
    }
  } else if (kind == KindTitleSet) {
    if (vts < 1 || vts > 99) return Unexpected(Errorf("%w: VTS number %d", ErrInvalidIFO, vts));
    identifier = kTitleSetIdentifier;
    POMEX_ASSIGN_OR_RETURN(sector, r.u32(header::kTitleMenuSector, "VTSM PGCI sector"));
    POMEX_ASSIGN_OR_RETURN(titleSector, r.u32(header::kTitleChainSector, "VTS PGCIT sector"));
  } else {
    return Unexpected(Errorf("%w: unknown IFO kind %d", ErrInvalidIFO, kind));
  }
  if (!HasIdentifier(AsBytes(data), identifier)) {
    return Unexpected(Errorf("%w: identifier", ErrInvalidIFO));
  }
  // Damage in the title chains is recorded in the file instead of failing it, so that the menus
  // stay usable. inspectPair reads the recorded error to decide whether to try the copy.
  if (titleSector != 0) {
    Result<std::vector<ProgramChain>> titles =
        titleSector > kMaxPGCISector
            ? Unexpected(Errorf("%w: VTS PGCIT sector outside file", ErrInvalidIFO))
            : r.programChainTable(int64_t(titleSector) * kSectorBytes, r.size(), &f.SkippedTitleChains);
    if (titles) {
      f.TitleChains = std::move(*titles);
      // The sound chains are kept, and the first skipped one supplies the error.
      if (!f.SkippedTitleChains.empty()) {
        f.TitleChainsError = Errorf("title chains: %w", f.SkippedTitleChains.front().Err);
      }
    } else {
      f.SkippedTitleChains.clear();
      f.TitleChainsError = Errorf("title chains: %w", titles.error());
    }
  }
  // A file without a menu table is valid and has no languages.
  if (sector == 0) return f;
  if (sector > kMaxPGCISector || int64_t(sector) * kSectorBytes > r.size()) {
    return Unexpected(Errorf("%w: PGCI sector outside file", ErrInvalidIFO));
  }
  POMEX_ASSIGN_OR_RETURN(f.Languages, r.languageUnits(int64_t(sector) * kSectorBytes));
  return f;
}

}  // namespace

int64_t DVDTime::NominalTicks() const {
  const uint8_t raw[] = {Hour, Minute, Second, Frame};
  return ifo::NominalTicks(raw);
}

// Checks the fields as packed decimal digits before converting, so a damaged time gives an error
// instead of a wrong length. The frame count is then scaled by the rate stored with it.
Result<std::chrono::nanoseconds> DVDTime::Duration() const {
  auto digits = [](uint8_t v) { return (v >> 4) <= 9 && (v & 0x0F) <= 9; };
  if (!digits(Hour)) return Unexpected(Errorf("%w: playback hour", ErrInvalidIFO));
  // Both digits are at most 9 by now, so comparing with 0x59 is the same as comparing with 59.
  if (!digits(Minute) || Minute > 0x59) return Unexpected(Errorf("%w: playback minute", ErrInvalidIFO));
  if (!digits(Second) || Second > 0x59) return Unexpected(Errorf("%w: playback second", ErrInvalidIFO));
  if ((Frame & 0x0F) > 9) return Unexpected(Errorf("%w: playback frame", ErrInvalidIFO));
  const DVDTimeDigits t = TimeDigits(Hour, Minute, Second, Frame);
  const int frames = t.frames;
  const std::chrono::nanoseconds base = std::chrono::seconds(t.seconds);
  switch (t.rate) {
    // A time without a frame rate is accepted only when it has no frames to convert.
    case 0:
      if (frames == 0) return base;
      return Unexpected(Errorf("%w: playback frame rate", ErrInvalidIFO));
    case 1:
      if (frames >= 25) return Unexpected(Errorf("%w: PAL playback frame", ErrInvalidIFO));
      return base + std::chrono::milliseconds(40) * frames;
    case 3:
      if (frames >= 30) return Unexpected(Errorf("%w: NTSC playback frame", ErrInvalidIFO));
      // A frame lasts 1001/30000 of a second, so 15 frames give 500,500,000 ns. Multiplying before
      // dividing keeps the rounding loss under one nanosecond.
      return base + std::chrono::nanoseconds(int64_t(frames) * 1001000000000LL / 30000);
    default:
      return Unexpected(Errorf("%w: playback frame rate", ErrInvalidIFO));
  }
}

namespace {

// The table at the sector stored at field, 0 when absent or outside the data.
int64_t sectorTable(Bytes data, size_t field) {
  if (!Has(data, int64_t(field), 4)) return 0;
  // Widened before the multiplication, so a large sector cannot wrap round and land inside the
  // data.
  const int64_t at = int64_t(U32(data, field)) * kSectorBytes;
  return at < int64_t(data.size()) ? at : 0;
}

}  // namespace

// Unpacks bit fields of two bytes: 0x4C and 0x10 give 1, 0, 3 and 2. Gives nullopt when the two
// bytes are not both in the data.
std::optional<VideoAttributes> ReadVideoAttributes(Bytes data, size_t offset) {
  if (!Has(data, int64_t(offset), 2)) return std::nullopt;
  const uint8_t b0 = data[offset], b1 = data[offset + 1];
  return VideoAttributes{uint8_t(b0 >> 6), uint8_t((b0 >> 4) & 3), uint8_t((b0 >> 2) & 3), uint8_t((b1 >> 3) & 7)};
}

namespace {

// The places of the entries a count word declares: at most max, and only those whose bytes lie
// in the file.
std::vector<size_t> attributeEntries(Bytes data, size_t countOffset, size_t firstOffset, size_t entryBytes, int max) {
  std::vector<size_t> out;
  if (!Has(data, int64_t(countOffset), 2) || firstOffset >= data.size()) return out;
  const int count = std::min<int>(U16(data, countOffset), max);
  for (int i = 0; i < count; ++i) {
    const size_t at = firstOffset + size_t(i) * entryBytes;
    // Places only rise, so once one entry does not fit, none after it can.
    if (!Has(data, int64_t(at), int64_t(entryBytes))) break;
    out.push_back(at);
  }
  return out;
}

}  // namespace

// Each place returned holds a whole entry inside the file, so the fixed offsets need no further
// check as long as the entry size stays above 5. A first byte of 0x80 gives 4, and a second of
// 0x11 gives 1 and 1.
std::vector<AudioAttributes> ReadAudioAttributes(Bytes data, size_t countOffset, size_t firstOffset) {
  std::vector<AudioAttributes> out;
  for (size_t at : attributeEntries(data, countOffset, firstOffset, header::kAudioEntryBytes, header::kAudioStreams)) {
    out.push_back(AudioAttributes{uint8_t(data[at] >> 5),
                                  uint8_t((data[at + 1] >> 4) & 3),
                                  uint8_t(data[at + 1] & 7),
                                  {data[at + 2], data[at + 3]},
                                  data[at + 5]});
  }
  return out;
}

// Same walk as for audio; bytes 0, 1 and 4 of an entry are not used.
std::vector<SubpictureAttributes> ReadSubpictureAttributes(Bytes data, size_t countOffset, size_t firstOffset) {
  std::vector<SubpictureAttributes> out;
  for (size_t at :
       attributeEntries(data, countOffset, firstOffset, header::kSubpicEntryBytes, header::kSubpicStreams)) {
    out.push_back(SubpictureAttributes{{data[at + 2], data[at + 3]}, data[at + 5]});
  }
  return out;
}

// Works out the bounds of all part lists and the number of reachable chains once; the other
// methods rely on them. A table offset of 0 or less means that the table is absent, which leaves
// its lists or counts empty and is no error.
TitleTables::TitleTables(Bytes data, int64_t partTable, int64_t chainTable)
    : data_(data), partTable_(std::max<int64_t>(partTable, 0)), chainTable_(std::max<int64_t>(chainTable, 0)) {
  const Bytes d = data_;
  // The part-of-title table: a count, the offset of its last byte, and a list offset per title.
  const int64_t t = partTable_;
  // Twelve bytes are the 8-byte table header and the first title's offset.
  if (t > 0 && Has(d, t, 12)) {
    const int n = U16(d, size_t(t));
    const uint32_t last = U32(d, size_t(t) + table::kLastByte);
    if (n > 0 && Has(d, t + 8, 4 * int64_t(n)) && last >= 8) {
      const int64_t end = std::min<int64_t>(Size(), t + int64_t(last) + 1);
      // Every title's offset bounds the list before it in offset order, kept titles or not.
      std::vector<std::pair<int64_t, int>> starts(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) starts[size_t(i)] = {t + U32(d, size_t(t + 8 + 4 * int64_t(i))), i};
      // The table stores where a list starts but not where it ends. With titles 1, 2 and 3
      // starting at 100, 140 and 120, title 1 ends at 120, title 3 at 140 and title 2 at the
      // table's end.
      std::sort(starts.begin(), starts.end());
      lists_.resize(size_t(std::min(n, kMaxTitles)));
      for (size_t k = 0; k < starts.size(); ++k) {
        const auto [start, i] = starts[k];
        if (i >= kMaxTitles) continue;
        const int64_t next = k + 1 < starts.size() ? starts[k + 1].first : end;
        // The stop is the nearest of three limits. A start beyond the table's end gets a stop
        // before it, so that title reads as having no parts.
        lists_[size_t(i)] = list{start, std::min({next, end, start + 4 * int64_t(kMaxTitleParts)})};
      }
    }
  }
  const int64_t p = chainTable_;
  if (const pointerTable chains(d, p); p > 0 && chains.hasCount && chains.hasLast) {
    // chains_ counts the entries that lie in the file, while declaredChains_ also stops at the
    // table's own stated end, so it is never the larger. A stated end below 7 is ignored.
    chains_ = int(std::min<int64_t>(chains.entriesBefore(Size()), kMaxTitleChains));
    int64_t end = Size();
    if (chains.last >= 7) end = std::min(end, p + int64_t(chains.last) + 1);
    declaredChains_ = int(std::min<int64_t>(chains.entriesBefore(end), kMaxTitleChains));
  }
}

// A table that sectorTable cannot place comes as 0, so this gives empty tables instead of failing.
TitleTables TitleTables::Read(Bytes data) {
  return TitleTables(data, sectorTable(data, header::kTitlePartSector), sectorTable(data, header::kTitleChainSector));
}

// Takes an index from 0 and gives no parts when it is out of range. Entries with a zero chain or
// program are dropped, so a place in the result may differ from the part's place in the table.
std::vector<PartOfTitle> TitleTables::Title(int i) const {
  std::vector<PartOfTitle> out;
  if (i < 0 || i >= Titles()) return out;
  const Bytes d = data_;
  const auto [start, stop] = lists_[size_t(i)];
  for (int64_t at = start; at + 4 <= stop; at += 4) {
    const PartOfTitle part{U16(d, size_t(at)), U16(d, size_t(at) + 2)};
    if (part.Chain > 0 && part.Program > 0) out.push_back(part);
  }
  return out;
}

// Keeps, for each title, only the parts in the chain of its first part: (1,1), (1,2), (2,1)
// becomes the first two. The result has one slot per title, empty where a title has no parts.
std::vector<std::vector<PartOfTitle>> TitleTables::TitleChainParts() const {
  std::vector<std::vector<PartOfTitle>> out(lists_.size());
  for (int i = 0; i < Titles(); ++i) {
    std::vector<PartOfTitle> parts = Title(i);
    if (parts.empty()) continue;
    const uint16_t chain = parts.front().Chain;
    std::erase_if(parts, [&](const PartOfTitle& p) { return p.Chain != chain; });
    out[size_t(i)] = std::move(parts);
  }
  return out;
}

// Reads the first title's first entry straight from the table, without the list bounds or the zero
// filter. The answer 0 covers both a missing table and a stored 0.
uint16_t TitleTables::FirstPartChain() const {
  const Bytes d = data_;
  if (partTable_ <= 0 || !Has(d, partTable_, 12)) return 0;
  const int64_t list = partTable_ + U32(d, size_t(partTable_) + 8);
  return Has(d, list, 2) ? U16(d, size_t(list)) : 0;
}

// Numbers count from 1, and one out of range gives an empty result. The range test also keeps the
// table entry inside the file. Damage is not refused here as in the strict parse: callers must
// look at the byte counts to see how much was read.
PartialChain TitleTables::Chain(int number) const {
  if (number < 1 || number > chains_) return {};
  const pointerTable chains(data_, chainTable_);
  auto tables = std::make_shared<ChainTables>();
  PartialChain out = readChain(data_, chainTable_ + chains.target(number), *tables);
  ProgramChain& pgc = out.Chain;
  pgc.Number = number;
  pgc.EntryID = data_[size_t(chains.entry(number))];
  pgc.MenuID = pgc.EntryID & 0x0F;
  pgc.Tables = std::move(tables);
  return out;
}

// Turns an exception from the parse into an ordinary error, so callers have one kind of failure to
// handle.
Result<File> Parse(std::string_view data, Kind kind, int vts) {
  try {
    return parseBytes(data, kind, vts);
  } catch (const std::exception&) {
    return Unexpected(Errorf("%w: parser panic", ErrInvalidIFO));
  }
}

namespace {

// A title-set number from an upper-cased VTS_nn_0.IFO or VTS_nn_0.BUP name, else 0.
int titleSetNumber(std::string_view upper) {
  // The length test comes first because the later lines index into the name. VTS_07_0.IFO gives 7,
  // while VTS_00_0.IFO gives 0 and so does not count as a title set.
  if (upper.size() != 12 || upper.substr(0, 4) != "VTS_") return 0;
  if (upper.substr(6) != "_0.IFO" && upper.substr(6) != "_0.BUP") return 0;
  char a = upper[4], b = upper[5];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  int n = (a - '0') * 10 + (b - '0');
  return n >= 1 && n <= 99 ? n : 0;
}

Result<File> parseNamed(const videots::Folder& folder, const std::string& name, Kind kind, int vts) {
  Result<videots::File> file = folder.OpenFile(name);
  if (!file) return Unexpected(Errorf("open DVD IFO: %w", file.error()));
  Result<std::string> data = file->ReadAll(kMaxIFOBytes);
  if (!data) {
    if (errors::Is(data.error(), videots::ErrTooLarge)) return Unexpected(ErrIFOTooLarge);
    return Unexpected(Errorf("read DVD IFO: %w", data.error()));
  }
  Result<File> parsed = Parse(*data, kind, vts);
  // problemWords strips this prefix again and needs the same spelling of the name, here the one on
  // disk.
  if (!parsed) return Unexpected(Errorf("parse %s: %w", name, parsed.error()));
  parsed->SourceName = name;
  return parsed;
}

// What is wrong with one file, from its parse failure: the tables' own words without the
// layers that name the file and the sentinel.
// One clause, so that a reader splitting a failure at its colons keeps it whole.
std::string oneClause(std::string m) {
  for (size_t at = m.find(": "); at != std::string::npos; at = m.find(": ", at)) m.replace(at, 2, ", ");
  return m;
}

// Turns "parse VIDEO_TS.IFO: invalid DVD IFO: VMGM PGCI sector outside file" into "the file ends
// early, VMGM PGCI sector outside file". It matches the literal wording of errors made elsewhere
// in the parser, so changing one means changing the other.
std::string problemWords(const Error& err, const std::string& name) {
  std::string m = err.Message();
  const std::string parsed = "parse " + name + ": ";
  if (m.starts_with(parsed)) m = m.substr(parsed.size());
  // Nested errors can carry the sentinel more than once and in the middle, so it is removed
  // wherever it stands.
  for (const std::string sentinel = ErrInvalidIFO.Message() + ": ";;) {
    const size_t at = m.find(sentinel);
    if (at == std::string::npos) break;
    m.erase(at, sentinel.size());
  }
  // The sentence builders compare against this exact text.
  if (m.starts_with("missing ")) return "it is missing";
  if (m == "identifier") return "it does not begin as an IFO file does";
  m = oneClause(std::move(m));
  if (m.ends_with(" outside file")) return "the file ends early, " + m;
  return m;
}

// Picks the best of the two files in a fixed order: an IFO without damage, then the copy, then the
// IFO with damaged title tables, then an error naming both.
Result<File> inspectPair(const videots::Folder& folder, const std::map<std::string, std::string>& names,
                         const std::string& ifoName, const std::string& bupName, Kind kind, int vts) {
  Error ifoErr;
  // The IFO read with its title tables damaged: its menus serve when the copy is no better.
  std::optional<File> own;
  auto ifo = names.find(ifoName);
  if (ifo != names.end()) {
    Result<File> f = parseNamed(folder, ifo->second, kind, vts);
    if (f && !f->TitleChainsError) return f;
    if (f) {
      ifoErr = Errorf("parse %s: %w", ifo->second, f->TitleChainsError);
      own = std::move(*f);
    } else {
      ifoErr = f.error();
    }
  } else {
    ifoErr = Errorf("%w: missing %s", ErrInvalidIFO, ifoName);
  }
  const std::string ifoShown = ifo != names.end() ? ifo->second : ifoName;
  auto bup = names.find(bupName);
  // Without a copy the IFO's own failure stands as it is.
  if (bup == names.end()) {
    if (own) return std::move(*own);
    return Unexpected(ifoErr);
  }
  Result<File> f = parseNamed(folder, bup->second, kind, vts);
  // When the IFO gave usable menus, the copy replaces it only if its title tables are whole. When
  // the IFO gave nothing, a copy with damaged title tables is taken too.
  if (f && (!own || !f->TitleChainsError)) {
    f->Recovered = true;
    f->DamagedName = ifoShown;
    f->Damage = ifoErr;
    return f;
  }
  if (own) return std::move(*own);
  // Reached only when neither file parsed, so the copy's result does hold an error here.
  return Unexpected(errors::Make<DamagedFileError>(ifoShown, ifoErr, bup->second, f.error()));
}

// The information files of a folder by upper-cased name, as spelt on disk; the folder's own
// faults (a linked or doubled information file) fail it.
Result<std::map<std::string, std::string>> infoFileNames(const videots::Folder& folder, std::set<int>* titleSets) {
  Result<std::vector<videots::Entry>> entries = folder.List();
  if (!entries) return Unexpected(Errorf("read VIDEO_TS directory: %w", entries.error()));
  std::map<std::string, std::string> names;  // upper-cased -> as on disk
  for (const videots::Entry& e : *entries) {
    if (e.Type == videots::EntryType::Directory) continue;
    int n = titleSetNumber(e.Upper);
    if (e.Type == videots::EntryType::Symlink) {
      if (e.Upper == "VIDEO_TS.IFO" || e.Upper == "VIDEO_TS.BUP") {
        return Unexpected(Errorf("%w: manager IFO/BUP symlink", ErrInvalidIFO));
      }
      if (n != 0) return Unexpected(Errorf("%w: title-set IFO/BUP symlink", ErrInvalidIFO));
      continue;
    }
    // Names that differ only in case fall on the same key; the second one fails the listing,
    // because which file was meant would be unclear.
    if (!names.emplace(e.Upper, e.Name).second) return Unexpected(Errorf("%w: duplicate %s", ErrInvalidIFO, e.Upper));
    // A BUP name counts as well, so a title set whose IFO is gone is still found and read from its
    // copy.
    if (n != 0 && titleSets) titleSets->insert(n);
  }
  return names;
}

}  // namespace

DamagedFileError::DamagedFileError(std::string ifoName, Error ifoErr, std::string bupName, Error bupErr)
    : IFOName(std::move(ifoName)), BUPName(std::move(bupName)), IFOErr(std::move(ifoErr)), BUPErr(std::move(bupErr)) {}

std::string DamagedFileError::Message() const { return IFOErr.Message() + "\n" + BUPErr.Message(); }

// Gives both causes, so that an error search can match either file's failure.
std::vector<Error> DamagedFileError::Unwrap() const { return {IFOErr, BUPErr}; }

// A missing IFO and a damaged one need different wording, since "and so is its copy" fits only
// when both are damaged.
std::string DamagedFileError::Sentence() const {
  const std::string own = problemWords(IFOErr, IFOName);
  const std::string first = own == "it is missing" ? IFOName + " is missing" : IFOName + " is damaged (" + own + ")";
  const std::string copy = problemWords(BUPErr, BUPName);
  if (own == "it is missing") return first + " and its copy " + BUPName + " is damaged (" + copy + ")";
  return first + " and so is its copy " + BUPName + " (" + copy + ")";
}

// Looks for the two-file error through any wrapping; other errors keep their own message, joined
// into one clause.
std::string InventoryFailureSentence(const Error& err) {
  if (const auto* damaged = errors::As<DamagedFileError>(err)) return damaged->Sentence();
  return oneClause(err.Message());
}

// Stricter than Parse: damage in the title chains, which Parse only records, counts as a failure
// here. An empty Error means that the file passed.
Error CheckFile(std::string_view data, Kind kind, int vts, const std::string& name) {
  try {
    Result<File> f = Parse(data, kind, vts);
    if (!f) return Errorf("parse %s: %w", name, f.error());
    if (f->TitleChainsError) return Errorf("parse %s: %w", name, f->TitleChainsError);
  } catch (const std::exception&) {
    return Errorf("parse %s: %w", name, Errorf("%w: parser panic", ErrInvalidIFO));
  }
  return Error();
}

// Pass the name given to CheckFile, or the prefix with the file name stays in the text.
std::string DamagedFileSentence(const std::string& name, const Error& err) {
  const std::string words = problemWords(err, name);
  return words == "it is missing" ? name + " is missing" : name + " is damaged (" + words + ")";
}

// Any file that cannot be read from either of its pair fails the whole disc, the manager first.
Result<Disc> InspectFolder(const videots::Folder& folder) {
  std::set<int> titleSets;
  POMEX_ASSIGN_OR_RETURN(auto names, infoFileNames(folder, &titleSets));
  Disc disc;
  POMEX_ASSIGN_OR_RETURN(disc.Manager, inspectPair(folder, names, "VIDEO_TS.IFO", "VIDEO_TS.BUP", KindManager, 0));
  // Ascending, so that of several failing title sets the lowest is the one reported.
  for (int n : titleSets) {
    POMEX_ASSIGN_OR_RETURN(File f, inspectPair(folder, names, Sprintf("VTS_%02d_0.IFO", n),
                                               Sprintf("VTS_%02d_0.BUP", n), KindTitleSet, n));
    disc.TitleSets.push_back(std::move(f));
  }
  return disc;
}

// Accepts the IFO or the BUP name in any case, but both lead to the same pair, starting with the
// IFO. Asking for the BUP can therefore return the IFO's contents.
Result<File> InspectInfoFile(const videots::Folder& folder, std::string_view name) {
  const std::string upper = strings::ToUpper(name);
  const int vts = titleSetNumber(upper);
  const bool manager = upper == "VIDEO_TS.IFO" || upper == "VIDEO_TS.BUP";
  if (vts == 0 && !manager) return Unexpected(Errorf("%w: not an information file: %s", ErrInvalidIFO, name));
  POMEX_ASSIGN_OR_RETURN(auto names, infoFileNames(folder, nullptr));
  try {
    if (manager) return inspectPair(folder, names, "VIDEO_TS.IFO", "VIDEO_TS.BUP", KindManager, 0);
    return inspectPair(folder, names, Sprintf("VTS_%02d_0.IFO", vts), Sprintf("VTS_%02d_0.BUP", vts), KindTitleSet,
                       vts);
  } catch (const std::exception&) {
    return Unexpected(Errorf("%w: parser panic", ErrInvalidIFO));
  }
}

// InspectFolder lets exceptions through, so they become errors here.
Result<Disc> InspectDirectory(const std::string& path) {
  Result<videots::Folder> folder = videots::Folder::Open(path);
  if (!folder) return Unexpected(Errorf("read VIDEO_TS directory: %w", folder.error()));
  try {
    return InspectFolder(*folder);
  } catch (const std::exception&) {
    return Unexpected(Errorf("%w: parser panic", ErrInvalidIFO));
  }
}

}  // namespace pomex::dvdvideo::ifo
