#include "dvdvideo/ifo/ifo.h"

#include <exception>
#include <map>
#include <set>

#include "base/format.h"
#include "dvdvideo/videots/folder.h"

namespace pomex::dvdvideo::ifo {

const Error ErrInvalidIFO = errors::New("invalid DVD IFO");
const Error ErrIFOTooLarge = errors::New("DVD IFO exceeds size limit");

namespace {

constexpr int64_t kSector = 2048;
constexpr uint32_t kMaxPGCISector = 32768;
constexpr uint16_t kMaxLanguageUnits = 99;
constexpr uint16_t kMaxProgramChains = 999;
constexpr size_t kCellPlaybackSize = 24;
constexpr size_t kCellPositionSize = 4;

class boundedReader {
 public:
  explicit boundedReader(std::string_view data) : d_(data) {}

  int64_t size() const { return int64_t(d_.size()); }

  Result<std::string_view> bytes(int64_t offset, int64_t length, std::string_view field) const {
    if (offset < 0 || length < 0 || offset > size() || length > size() - offset) {
      return Unexpected(Errorf("%w: %s outside file", ErrInvalidIFO, field));
    }
    return d_.substr(size_t(offset), size_t(length));
  }
  Result<uint16_t> u16(int64_t offset, std::string_view field) const {
    POMEX_ASSIGN_OR_RETURN(std::string_view b, bytes(offset, 2, field));
    return uint16_t((uint8_t(b[0]) << 8) | uint8_t(b[1]));
  }
  Result<uint32_t> u32(int64_t offset, std::string_view field) const {
    POMEX_ASSIGN_OR_RETURN(std::string_view b, bytes(offset, 4, field));
    return be32(b, 0);
  }

  Result<std::vector<LanguageUnit>> languageUnits(int64_t a);
  Result<std::vector<ProgramChain>> programChainTable(int64_t p, int64_t end);
  Result<ProgramChain> programChain(int64_t c, int number, uint8_t entry);

  static uint32_t be32(std::string_view b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
  }
  static uint16_t be16(std::string_view b, size_t at) { return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1])); }

 private:
  Status commandTable(int64_t t, ChainTables& out);
  std::string_view d_;
  // Chains already parsed, by their offset in the file.
  std::map<int64_t, ProgramChain> chains_;
};

Result<uint32_t> boundedUint32(uint32_t v, std::string_view field) {
  if (int64_t(v) > kMaxIFOBytes) return Unexpected(Errorf("%w: %s exceeds bounded file size", ErrInvalidIFO, field));
  return v;
}

DVDTime timeAt(std::string_view b, size_t at) {
  return DVDTime{uint8_t(b[at]), uint8_t(b[at + 1]), uint8_t(b[at + 2]), uint8_t(b[at + 3])};
}

Result<std::vector<LanguageUnit>> boundedReader::languageUnits(int64_t a) {
  POMEX_ASSIGN_OR_RETURN(uint16_t count, u16(a, "language-unit count"));
  if (count > kMaxLanguageUnits) return Unexpected(Errorf("%w: language-unit count %d", ErrInvalidIFO, count));
  POMEX_ASSIGN_OR_RETURN(uint32_t rawLast, u32(a + 4, "PGCI last byte"));
  POMEX_ASSIGN_OR_RETURN(uint32_t last, boundedUint32(rawLast, "PGCI last byte"));
  if (last < 7 || a > size() || a + int64_t(last) >= size()) {
    return Unexpected(Errorf("%w: language-unit table bounds", ErrInvalidIFO));
  }
  int64_t end = a + int64_t(last) + 1;
  if (a + 8 + 8 * int64_t(count) > end) return Unexpected(Errorf("%w: language-unit table bounds", ErrInvalidIFO));
  std::vector<LanguageUnit> units;
  for (int i = 1; i <= count; ++i) {
    int64_t e = a + 8 + 8 * int64_t(i - 1);
    POMEX_ASSIGN_OR_RETURN(std::string_view code, bytes(e, 2, "language code"));
    POMEX_ASSIGN_OR_RETURN(uint32_t rawOffset, u32(e + 4, "language PGCIT offset"));
    POMEX_ASSIGN_OR_RETURN(uint32_t offset, boundedUint32(rawOffset, "language PGCIT offset"));
    if (offset < 8 || a + int64_t(offset) >= end) return Unexpected(Errorf("%w: language PGCIT offset", ErrInvalidIFO));
    Result<std::vector<ProgramChain>> chains = programChainTable(a + offset, end);
    if (!chains) return Unexpected(Errorf("language unit %d: %w", i, chains.error()));
    LanguageUnit unit;
    unit.Code = std::string(code);
    unit.Extension = uint8_t(d_[size_t(e + 2)]);
    unit.Exists = uint8_t(d_[size_t(e + 3)]);
    unit.ProgramChains = std::move(*chains);
    units.push_back(std::move(unit));
  }
  return units;
}

Result<std::vector<ProgramChain>> boundedReader::programChainTable(int64_t p, int64_t end) {
  POMEX_ASSIGN_OR_RETURN(uint16_t count, u16(p, "PGC count"));
  if (count > kMaxProgramChains) return Unexpected(Errorf("%w: PGC count %d", ErrInvalidIFO, count));
  POMEX_ASSIGN_OR_RETURN(uint32_t rawLast, u32(p + 4, "PGCIT last byte"));
  POMEX_ASSIGN_OR_RETURN(uint32_t last, boundedUint32(rawLast, "PGCIT last byte"));
  if (last < 7 || end < p || int64_t(last) >= end - p) return Unexpected(Errorf("%w: PGC table bounds", ErrInvalidIFO));
  int64_t tend = p + int64_t(last) + 1;
  if (p + 8 + 8 * int64_t(count) > tend) return Unexpected(Errorf("%w: PGC table bounds", ErrInvalidIFO));
  std::vector<ProgramChain> out;
  out.reserve(count);
  for (int i = 1; i <= count; ++i) {
    int64_t q = p + 8 + 8 * int64_t(i - 1);
    POMEX_ASSIGN_OR_RETURN(std::string_view entry, bytes(q, 1, "PGC entry"));
    POMEX_ASSIGN_OR_RETURN(uint32_t rawOffset, u32(q + 4, "PGC offset"));
    POMEX_ASSIGN_OR_RETURN(uint32_t offset, boundedUint32(rawOffset, "PGC offset"));
    if (offset < 8 || p + int64_t(offset) > tend || int64_t(last) - int64_t(offset) + 1 < int64_t(kPGCHeaderSize)) {
      return Unexpected(Errorf("%w: PGC %d offset", ErrInvalidIFO, i));
    }
    Result<ProgramChain> chain = programChain(p + offset, i, uint8_t(entry[0]));
    if (!chain) return Unexpected(Errorf("PGC %d: %w", i, chain.error()));
    out.push_back(std::move(*chain));
  }
  return out;
}

Status boundedReader::commandTable(int64_t t, ChainTables& out) {
  POMEX_ASSIGN_OR_RETURN(std::string_view h, bytes(t, 8, "command table"));
  uint16_t pre = be16(h, 0), post = be16(h, 2), cell = be16(h, 4), last = be16(h, 6);
  int64_t total = int64_t(pre) + post + cell;
  if (last < 7 || (int64_t(last) - 7) / 8 < total) return Unexpected(Errorf("%w: command table bounds", ErrInvalidIFO));
  POMEX_ASSIGN_OR_RETURN(std::string_view body, bytes(t + 8, 8 * total, "VM commands"));
  auto take = [&](size_t first, size_t n, std::vector<vm::Command>& into) {
    into.resize(n);
    for (size_t k = 0; k < n; ++k) {
      for (size_t j = 0; j < 8; ++j) into[k][j] = uint8_t(body[(first + k) * 8 + j]);
    }
  };
  take(0, pre, out.PreCommands);
  take(pre, post, out.PostCommands);
  take(size_t(pre) + post, cell, out.CellCommands);
  return {};
}

Result<ProgramChain> boundedReader::programChain(int64_t c, int number, uint8_t entry) {
  auto shared = chains_.find(c);
  if (shared != chains_.end()) {
    ProgramChain pgc = shared->second;
    pgc.Number = number;
    pgc.EntryID = entry;
    pgc.MenuID = entry & 0x0F;
    return pgc;
  }
  POMEX_ASSIGN_OR_RETURN(std::string_view h, bytes(c, int64_t(kPGCHeaderSize), "PGC header"));
  ProgramChain pgc;
  pgc.Number = number;
  pgc.EntryID = entry;
  pgc.MenuID = entry & 0x0F;
  pgc.Offset = c;
  pgc.Programs = uint8_t(h[2]);
  pgc.Cells = uint8_t(h[3]);
  if (pgc.Cells < pgc.Programs) {
    return Unexpected(Errorf("%w: programs=%d cells=%d", ErrInvalidIFO, pgc.Programs, pgc.Cells));
  }
  pgc.PlaybackTime = timeAt(h, 4);
  for (size_t i = 0; i < 8; ++i) pgc.AudioControl[i] = be16(h, 12 + 2 * i);
  for (size_t i = 0; i < 32; ++i) pgc.SubpictureControl[i] = be32(h, 28 + 4 * i);
  pgc.Next = be16(h, 156);
  pgc.Previous = be16(h, 158);
  pgc.GoUp = be16(h, 160);
  pgc.PlaybackMode = uint8_t(h[162]);
  pgc.StillTime = uint8_t(h[163]);
  for (size_t i = 0; i < 16; ++i) pgc.Palette[i] = be32(h, 164 + 4 * i);
  uint16_t commandOffset = be16(h, 228), mapOffset = be16(h, 230), playbackOffset = be16(h, 232),
           positionOffset = be16(h, 234);
  auto tables = std::make_shared<ChainTables>();
  if (commandOffset != 0) {
    POMEX_RETURN_IF_ERROR(commandTable(c + commandOffset, *tables));
  }
  if (pgc.Programs > 0) {
    if (mapOffset < kPGCHeaderSize) return Unexpected(Errorf("%w: program map offset", ErrInvalidIFO));
    POMEX_ASSIGN_OR_RETURN(std::string_view map, bytes(c + mapOffset, pgc.Programs, "program map"));
    uint8_t prev = 0;
    for (size_t i = 0; i < map.size(); ++i) {
      auto v = uint8_t(map[i]);
      if (v < 1 || v > pgc.Cells || v < prev) {
        return Unexpected(Errorf("%w: program %d cell mapping", ErrInvalidIFO, int(i) + 1));
      }
      prev = v;
      tables->ProgramMap.push_back(v);
    }
  }
  if (pgc.Cells > 0) {
    if (playbackOffset < kPGCHeaderSize || positionOffset < kPGCHeaderSize) {
      return Unexpected(Errorf("%w: cell table offset", ErrInvalidIFO));
    }
    POMEX_ASSIGN_OR_RETURN(std::string_view pb,
                           bytes(c + playbackOffset, int64_t(kCellPlaybackSize) * pgc.Cells, "cell playback table"));
    POMEX_ASSIGN_OR_RETURN(std::string_view pos,
                           bytes(c + positionOffset, int64_t(kCellPositionSize) * pgc.Cells, "cell position table"));
    for (size_t i = 0; i < pgc.Cells; ++i) {
      size_t e = i * kCellPlaybackSize;
      ifo::CellPlayback cell;
      cell.Flags = be16(pb, e);
      cell.StillTime = uint8_t(pb[e + 2]);
      cell.CommandNumber = uint8_t(pb[e + 3]);
      cell.PlaybackTime = timeAt(pb, e + 4);
      cell.FirstSector = be32(pb, e + 8);
      cell.FirstILVUEndSector = be32(pb, e + 12);
      cell.LastVOBUStartSector = be32(pb, e + 16);
      cell.LastSector = be32(pb, e + 20);
      if (cell.FirstSector > cell.LastSector || cell.LastVOBUStartSector > cell.LastSector) {
        return Unexpected(Errorf("%w: cell %d sector bounds", ErrInvalidIFO, int(i) + 1));
      }
      tables->CellPlayback.push_back(cell);
      size_t p = i * kCellPositionSize;
      tables->CellPositions.push_back(CellPosition{be16(pos, p), uint8_t(pos[p + 3])});
    }
  }
  pgc.Tables = std::move(tables);
  chains_.emplace(c, pgc);
  return pgc;
}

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
    identifier = "DVDVIDEO-VMG";
    POMEX_ASSIGN_OR_RETURN(sector, r.u32(200, "VMGM PGCI sector"));
    POMEX_ASSIGN_OR_RETURN(uint32_t fp, r.u32(132, "first-play PGC offset"));
    if (fp != 0) {
      POMEX_ASSIGN_OR_RETURN(ProgramChain chain, r.programChain(fp, 0, 0));
      f.FirstPlay = std::move(chain);
    }
  } else if (kind == KindTitleSet) {
    if (vts < 1 || vts > 99) return Unexpected(Errorf("%w: VTS number %d", ErrInvalidIFO, vts));
    identifier = "DVDVIDEO-VTS";
    POMEX_ASSIGN_OR_RETURN(sector, r.u32(208, "VTSM PGCI sector"));
    POMEX_ASSIGN_OR_RETURN(titleSector, r.u32(204, "VTS PGCIT sector"));
  } else {
    return Unexpected(Errorf("%w: unknown IFO kind %d", ErrInvalidIFO, kind));
  }
  if (data.size() < identifier.size() || data.substr(0, identifier.size()) != identifier) {
    return Unexpected(Errorf("%w: identifier", ErrInvalidIFO));
  }
  if (titleSector != 0) {
    Result<std::vector<ProgramChain>> titles =
        titleSector > kMaxPGCISector ? Unexpected(Errorf("%w: VTS PGCIT sector outside file", ErrInvalidIFO))
                                     : r.programChainTable(int64_t(titleSector) * kSector, r.size());
    if (titles) {
      f.TitleChains = std::move(*titles);
    } else {
      f.TitleChainsError = Errorf("title chains: %w", titles.error());
    }
  }
  if (sector == 0) return f;
  if (sector > kMaxPGCISector || int64_t(sector) * kSector > r.size()) {
    return Unexpected(Errorf("%w: PGCI sector outside file", ErrInvalidIFO));
  }
  POMEX_ASSIGN_OR_RETURN(f.Languages, r.languageUnits(int64_t(sector) * kSector));
  return f;
}

}  // namespace

Result<std::chrono::nanoseconds> DVDTime::Duration() const {
  auto bcd = [](uint8_t v, int& out) {
    if ((v >> 4) > 9 || (v & 0x0F) > 9) return false;
    out = (v >> 4) * 10 + (v & 0x0F);
    return true;
  };
  int h = 0, m = 0, s = 0;
  if (!bcd(Hour, h)) return Unexpected(Errorf("%w: playback hour", ErrInvalidIFO));
  if (!bcd(Minute, m) || m > 59) return Unexpected(Errorf("%w: playback minute", ErrInvalidIFO));
  if (!bcd(Second, s) || s > 59) return Unexpected(Errorf("%w: playback second", ErrInvalidIFO));
  if ((Frame & 0x0F) > 9) return Unexpected(Errorf("%w: playback frame", ErrInvalidIFO));
  int frames = 10 * ((Frame >> 4) & 3) + (Frame & 0x0F);
  std::chrono::nanoseconds base = std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(s);
  switch (Frame >> 6) {
    case 0:
      if (frames == 0) return base;
      return Unexpected(Errorf("%w: playback frame rate", ErrInvalidIFO));
    case 1:
      if (frames >= 25) return Unexpected(Errorf("%w: PAL playback frame", ErrInvalidIFO));
      return base + std::chrono::milliseconds(40) * frames;
    case 3:
      if (frames >= 30) return Unexpected(Errorf("%w: NTSC playback frame", ErrInvalidIFO));
      return base + std::chrono::nanoseconds(int64_t(frames) * 1001000000000LL / 30000);
    default:
      return Unexpected(Errorf("%w: playback frame rate", ErrInvalidIFO));
  }
}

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
  if (!parsed) return Unexpected(Errorf("parse %s: %w", name, parsed.error()));
  parsed->SourceName = name;
  return parsed;
}

Result<File> inspectPair(const videots::Folder& folder, const std::map<std::string, std::string>& names,
                         const std::string& ifoName, const std::string& bupName, Kind kind, int vts) {
  Error ifoErr;
  auto ifo = names.find(ifoName);
  if (ifo != names.end()) {
    Result<File> f = parseNamed(folder, ifo->second, kind, vts);
    if (f) return f;
    ifoErr = f.error();
  } else {
    ifoErr = Errorf("%w: missing %s", ErrInvalidIFO, ifoName);
  }
  auto bup = names.find(bupName);
  if (bup == names.end()) return Unexpected(ifoErr);
  Result<File> f = parseNamed(folder, bup->second, kind, vts);
  if (f) {
    f->Recovered = true;
    return f;
  }
  return Unexpected(errors::Join({ifoErr, f.error()}));
}

}  // namespace

Result<Disc> InspectFolder(const videots::Folder& folder) {
  Result<std::vector<videots::Entry>> entries = folder.List();
  if (!entries) return Unexpected(Errorf("read VIDEO_TS directory: %w", entries.error()));
  std::map<std::string, std::string> names;  // upper-cased -> as on disk
  std::set<int> titleSets;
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
    if (!names.emplace(e.Upper, e.Name).second) return Unexpected(Errorf("%w: duplicate %s", ErrInvalidIFO, e.Upper));
    if (n != 0) titleSets.insert(n);
  }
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
