// The navigation tables of a VIDEO_TS folder that the menu engine needs: for the video manager
// and every title set, the menu language units with their program chains, and the manager's
// first-play chain. Each file comes from its IFO or, failing that, its BUP copy. Every offset,
// count and length taken from a file is checked before use.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dvdvideo/ifo/layout.h"
#include "dvdvideo/vm/vm.h"

namespace pomex::dvdvideo::videots {
class Folder;
}

namespace pomex::dvdvideo::ifo {

extern const Error ErrInvalidIFO;   // "invalid DVD IFO"
extern const Error ErrIFOTooLarge;  // "DVD IFO exceeds size limit"

inline constexpr int64_t kMaxIFOBytes = 67108864;
inline constexpr size_t kPGCHeaderSize = pgc::kHeaderBytes;
// What a title set can hold: titles in its part-of-title table, parts in one title's list, and
// chains in its title chain table. A table that claims more is read up to these.
inline constexpr int kMaxTitles = 99;
inline constexpr int kMaxTitleParts = 999;
inline constexpr int kMaxTitleChains = 999;

using Kind = uint8_t;
inline constexpr Kind KindManager = 1;
inline constexpr Kind KindTitleSet = 2;

struct DVDTime {
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
  uint8_t Frame = 0;
  bool operator==(const DVDTime&) const = default;
  Result<std::chrono::nanoseconds> Duration() const;
  // Unchecked, at the nominal frame rates: how damaged tables are reported.
  int64_t NominalTicks() const;
};

struct CellPlayback {
  uint16_t Flags = 0;
  uint8_t StillTime = 0;
  uint8_t CommandNumber = 0;
  DVDTime PlaybackTime;
  uint32_t FirstSector = 0;
  uint32_t FirstILVUEndSector = 0;
  uint32_t LastVOBUStartSector = 0;
  uint32_t LastSector = 0;
  bool operator==(const CellPlayback&) const = default;
};

struct CellPosition {
  uint16_t VOBID = 0;
  uint8_t CellID = 0;
  bool operator==(const CellPosition&) const = default;
};

// The tables of a chain. Table entries that point at the same chain share one copy, so a file
// whose entries alias cannot multiply its commands.
struct ChainTables {
  std::vector<vm::Command> PreCommands;
  std::vector<vm::Command> PostCommands;
  std::vector<vm::Command> CellCommands;
  std::vector<uint8_t> ProgramMap;
  std::vector<ifo::CellPlayback> CellPlayback;
  std::vector<CellPosition> CellPositions;
};

struct ProgramChain {
  int Number = 0;  // 1-based place in its table; 0 for first play
  uint8_t EntryID = 0;
  uint8_t MenuID = 0;
  uint8_t Programs = 0;
  uint8_t Cells = 0;
  DVDTime PlaybackTime;
  uint16_t Next = 0;
  uint16_t Previous = 0;
  uint16_t GoUp = 0;
  uint8_t PlaybackMode = 0;
  uint8_t StillTime = 0;
  std::array<uint16_t, header::kAudioStreams> AudioControl{};
  std::array<uint32_t, header::kSubpicStreams> SubpictureControl{};
  std::array<uint32_t, 16> Palette{};
  // Offset of the chain in its file: chains at one offset are one chain.
  int64_t Offset = 0;
  std::shared_ptr<const ChainTables> Tables = std::make_shared<const ChainTables>();

  const std::vector<vm::Command>& PreCommands() const { return Tables->PreCommands; }
  const std::vector<vm::Command>& PostCommands() const { return Tables->PostCommands; }
  const std::vector<vm::Command>& CellCommands() const { return Tables->CellCommands; }
  const std::vector<uint8_t>& ProgramMap() const { return Tables->ProgramMap; }
  const std::vector<ifo::CellPlayback>& CellPlayback() const { return Tables->CellPlayback; }
  const std::vector<CellPosition>& CellPositions() const { return Tables->CellPositions; }
};

struct LanguageUnit {
  std::string Code;  // the two code bytes as stored
  uint8_t Extension = 0;
  uint8_t Exists = 0;
  std::vector<ProgramChain> ProgramChains;
};

// A title chain left out of File::TitleChains: its 1-based place in the table and why.
struct SkippedChain {
  int Number = 0;
  Error Err;
};

struct File {
  ifo::Kind Kind = KindManager;
  int VTS = 0;
  bool Recovered = false;
  // When Recovered: the IFO as spelt on disk (or as it should be named, when missing) and what
  // is wrong with it.
  std::string DamagedName;
  Error Damage;
  std::optional<ProgramChain> FirstPlay;
  std::vector<LanguageUnit> Languages;
  std::string SourceName;
  // A title set's title chains, in table order. Menus never need them, so a damaged table leaves
  // them empty with its error here instead of failing the file. A damaged chain in a sound table
  // is left out and listed in SkippedTitleChains; the first such chain's error is the error here,
  // so that a caller that needs every chain still sees the table as damaged.
  std::vector<ProgramChain> TitleChains;
  Error TitleChainsError;
  std::vector<SkippedChain> SkippedTitleChains;
};

// A file of a VIDEO_TS folder that neither its IFO nor its BUP copy could be read from. Its
// message is the two failures, one per line; either's sentinel matches.
class DamagedFileError : public ErrorNode {
 public:
  DamagedFileError(std::string ifoName, Error ifoErr, std::string bupName, Error bupErr);
  std::string Message() const override;
  std::vector<Error> Unwrap() const override;
  // In words, naming the files and what is wrong with each: "VTS_01_0.IFO is damaged (...) and so
  // is its copy VTS_01_0.BUP (...)".
  std::string Sentence() const;

  std::string IFOName, BUPName;
  Error IFOErr, BUPErr;
};

// The inventory's failure as one clause: a damaged file named with what is wrong with it, or the
// failure's own text with its colons made commas.
std::string InventoryFailureSentence(const Error& err);

// One file's bytes judged as the inventory judges them: its parse failure or, for a title set,
// its title tables' failure, each as "parse <name>: ..."; no error when the file reads whole.
Error CheckFile(std::string_view data, Kind kind, int vts, const std::string& name);
// A failure of CheckFile as a sentence naming the file: "VTS_01_0.BUP is damaged (...)".
std::string DamagedFileSentence(const std::string& name, const Error& err);

struct Disc {
  File Manager;
  std::vector<File> TitleSets;  // ascending title-set number
};

// The stream attributes a file header declares, read leniently as the title tables are. The
// fields are the stored codes; what they mean is the reader's business.
struct VideoAttributes {
  uint8_t Coding = 0;      // byte 0 bits 7-6: 0 MPEG-1, 1 MPEG-2
  uint8_t Standard = 0;    // bits 5-4: 0 NTSC, 1 PAL
  uint8_t Aspect = 0;      // bits 3-2: 0 4:3, 3 16:9
  uint8_t Resolution = 0;  // byte 1 bits 5-3: 0 720, 1 704, 2 352, 3 352 at half height
};

struct AudioAttributes {
  uint8_t CodingMode = 0;             // byte 0 bits 7-5: 0 AC-3, 2 MPEG-1, 3 MPEG-2, 4 linear PCM, 6 DTS
  uint8_t SampleRate = 0;             // byte 1 bits 5-4: 0 48 kHz
  uint8_t Channels = 0;               // bits 2-0: the channels less one
  std::array<uint8_t, 2> Language{};  // as stored
  uint8_t CodeExtension = 0;
};

struct SubpictureAttributes {
  std::array<uint8_t, 2> Language{};
  uint8_t CodeExtension = 0;
};

// The video attributes at offset; none when their two bytes are not in the file.
std::optional<VideoAttributes> ReadVideoAttributes(Bytes data, size_t offset);
// The entries after the count word at countOffset, from firstOffset: the count is cut to the
// attribute table's size (kAudioStreams, kSubpicStreams) and to the entries that lie in the file.
std::vector<AudioAttributes> ReadAudioAttributes(Bytes data, size_t countOffset, size_t firstOffset);
std::vector<SubpictureAttributes> ReadSubpictureAttributes(Bytes data, size_t countOffset, size_t firstOffset);

// A title chain as far as a lenient read found its bytes. The header fields, the program map and
// the cell playback entries are decoded where they lie in the file and are zero (or missing) past
// it, and the cell positions are those whose four bytes are there; commands are not read. The
// strict parse reads its chains through the same walk and refuses what did not lie whole.
struct PartialChain {
  ProgramChain Chain;
  int64_t HeaderBytes = 0;  // of the header's kPGCHeaderSize bytes, those in the file
  // Where the program map and the cell playback table lie (0 when the header stops before their
  // offsets), and how many bytes of the cell table, of the Cells entries, are in the file.
  int64_t ProgramMapAt = 0;
  int64_t CellPlaybackAt = 0;
  int64_t CellPlaybackBytes = 0;
};

// One entry of a title's part-of-title list.
struct PartOfTitle {
  uint16_t Chain = 0;
  uint16_t Program = 0;
};

// A title set's title tables (part-of-title lists and title chains) read leniently, for a report
// of what a damaged or cut file still holds: nothing is refused and only the bytes asked for are
// checked. Entries are decoded on request, so a damaged count costs no memory. The view keeps the
// bytes it was given, which must outlive it.
//
// A title's list runs from its offset to the next larger offset of any title (or the table's
// end), so lists never overlap whatever order the offsets come in: each part is read for one
// title at most, and the lists together hold no more than the table does. Of titles that share
// an offset, the last in table order has the list. At most kMaxTitles titles and kMaxTitleParts
// parts per title are read.
class TitleTables {
 public:
  TitleTables() = default;
  // The tables at these file offsets; 0 for none.
  TitleTables(Bytes data, int64_t partTable, int64_t chainTable);
  // The tables at the sectors the title-set header names; a sector outside the file is none.
  static TitleTables Read(Bytes data);

  int64_t Size() const { return int64_t(data_.size()); }
  int64_t PartTable() const { return partTable_; }
  int64_t ChainTable() const { return chainTable_; }

  // The titles of the part-of-title table: 0 when its count, offsets or end are not whole.
  int Titles() const { return int(lists_.size()); }
  // The parts of 0-based title i with both numbers set; none when its list lies outside the table.
  std::vector<PartOfTitle> Title(int i) const;
  // For every title, the parts of Title(i) that name the chain its first part names, in list
  // order.
  std::vector<std::vector<PartOfTitle>> TitleChainParts() const;
  // The chain named by the first title's first part, read where its offset points even when the
  // table's count or end would not reach it; 0 when those bytes are not in the file.
  uint16_t FirstPartChain() const;

  // The title chains' search pointers in the file, up to the table's count, and of those the ones
  // inside the table's declared end; at most kMaxTitleChains.
  int Chains() const { return chains_; }
  int DeclaredChains() const { return declaredChains_; }
  // Chain number (1-based, at most Chains()).
  PartialChain Chain(int number) const;

 private:
  // Where a title's list lies in the data: [start, stop).
  struct list {
    int64_t start = 0;
    int64_t stop = 0;
  };
  Bytes data_;
  int64_t partTable_ = 0;
  int64_t chainTable_ = 0;
  std::vector<list> lists_;
  int chains_ = 0;
  int declaredChains_ = 0;
};

Result<Disc> InspectDirectory(const std::string& path);
Result<Disc> InspectFolder(const videots::Folder& folder);
// One information file of the folder (named VIDEO_TS.IFO, VTS_nn_0.IFO or their BUP), read as the
// inventory reads it: from its IFO, or from its BUP copy where the IFO is missing or damaged (its
// title tables included) and the copy is sound.
Result<File> InspectInfoFile(const videots::Folder& folder, std::string_view name);
Result<File> Parse(std::string_view data, Kind kind, int vts);

}  // namespace pomex::dvdvideo::ifo
