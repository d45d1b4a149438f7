// Menu graph discovery: plays a disc's menus the way a player would (pre-commands, the screen
// at that point, every button, post-commands), breadth first from the entry menus, keeps each
// new screen, then adds the visible menus navigation never reached. All disc access is behind
// the Resolver; states and screens are told apart by SHA-256 identities.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "digest/sha256.h"
#include "dvdvideo/ifo/ifo.h"
#include "dvdvideo/nav/nav.h"
#include "dvdvideo/vm/vm.h"

namespace pomex::dvdvideo::graph {

extern const Error ErrDiscoveryFailed;  // "DVD menu discovery failed"

inline constexpr int64_t kDefaultMaxItems = 6;
inline constexpr int64_t kMaxItemsLimit = 32;
inline constexpr int64_t kDefaultMaxStates = 4096;
inline constexpr int64_t kDefaultMaxDepth = 64;
inline constexpr int64_t kDefaultMaxButtons = 16384;
// Commands of all runs of one discovery together, so that many buttons each spending a whole
// per-run budget cannot add up to ~10^9 steps.
inline constexpr int64_t kDefaultMaxCommands = 1000000;
// Inventory nodes kept; a disc that declares more is inventoried partly, with a warning.
inline constexpr int64_t kDefaultMaxNodes = 16384;

struct Coordinate {
  ifo::Kind Kind = 0;
  int64_t VTS = 0;
  int64_t LanguageUnit = 0;
  int64_t PGC = 0;
  int64_t Program = 0;
  int64_t Cell = 0;
  uint8_t MenuID = 0;
  auto operator<=>(const Coordinate&) const = default;
  bool operator==(const Coordinate&) const = default;
};
// "vmg", "vtsm" or "unknown".
const char* DomainLabel(ifo::Kind kind);

struct LiveState {
  bool Visible = false;
  std::vector<nav::Button> Buttons;
  std::string Fingerprint;
  bool HasOverlay = false;
  bool HasHighlight = false;
  bool AuthoredStill = false;
  bool AuthoredEntry = false;
};

using Discovery = std::string;
inline constexpr const char* kReachable = "reachable";
inline constexpr const char* kStructural = "structural";

using Identity = digest::SHA256Digest;

struct Screen {
  graph::Coordinate Coordinate;
  graph::Discovery Discovery;
  graph::Identity Identity{};
  vm::Registers Registers;
  LiveState Live;
};

struct Warning {
  std::string Code;
  std::string Message;
  bool operator==(const Warning&) const = default;
};

struct Progress {
  int64_t Inventoried = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  int64_t Screens = 0;
  int64_t Warnings = 0;
};

class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual Result<LiveState> Resolve(const Context& ctx, const Coordinate& at, const ifo::ProgramChain& pgc,
                                    const vm::Registers& registers) = 0;
};

struct Options {
  std::string Language;
  int64_t MaxItems = 0;
  int64_t MaxStates = 0;
  int64_t MaxDepth = 0;
  int64_t MaxButtons = 0;
  int64_t MaxCommands = 0;  // 0: kDefaultMaxCommands
  int64_t MaxNodes = 0;     // 0: kDefaultMaxNodes
  vm::Registers Registers;
  // Without a clock or random source the run takes a fixed instant and a source that always
  // gives 1, so that equal states have equal identities.
  vm::Options VM;
  std::function<void(const Progress&)> Progress;
  std::shared_ptr<api::Logger> Logger;
};

struct DiscoveryResult {
  std::vector<Screen> Screens;
  int64_t Inventoried = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  bool Complete = false;
  bool Partial = false;
  bool Truncated = false;
  std::vector<Warning> Warnings;
};

// The result is filled also when the error is "no visible menu screens".
std::pair<DiscoveryResult, Error> Discover(const Context& ctx, Resolver* resolver, const ifo::Disc& disc,
                                           Options options);

// Building blocks, exposed for their tests.
struct node {
  graph::Coordinate coordinate;
  ifo::ProgramChain pgc;
};
struct nodeKey {
  ifo::Kind kind = 0;
  int64_t vts = 0, language = 0, pgc = 0;
  auto operator<=>(const nodeKey&) const = default;
};
nodeKey keyOf(const Coordinate& c);

struct inventoryResult {
  std::vector<node> nodes;
  std::vector<node> seeds;
  bool capped = false;
};
inventoryResult inventory(const std::string& language, const ifo::File& manager,
                          const std::vector<ifo::File>& titleSets, int64_t maxNodes = kDefaultMaxNodes);
std::optional<size_t> selectLanguage(const std::vector<ifo::LanguageUnit>& units, const std::string& language);
int64_t cellForProgram(const ifo::ProgramChain& pgc, int64_t program);
int64_t programForCell(const ifo::ProgramChain& pgc, int64_t cell);

using byKeyTable = std::map<nodeKey, node>;
enum class linkOutcome { neither, followed, terminal };
std::pair<node, linkOutcome> resolveLink(const vm::Link& link, const byKeyTable& table, const node& current);

Identity stateIdentity(const Coordinate& c, const vm::Registers& r);
Identity traversalIdentity(const Coordinate& c, bool runPre, const vm::Registers& r);
Identity semanticIdentity(const Coordinate& c, const vm::Registers& r, const LiveState& live);
std::optional<Identity> controlIdentity(const Coordinate& c, const LiveState& live);
bool buttonLayoutsClose(const std::vector<nav::Button>& a, const std::vector<nav::Button>& b);

}  // namespace pomex::dvdvideo::graph
