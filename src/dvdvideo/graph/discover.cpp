/*
 * Walks a disc's menus as a graph and collects the distinct screens it finds. Discover fills in
 * defaults, checks the limits and hands over to a run, whose queue holds states: a menu program
 * plus the registers on arrival. A state taken off the queue runs its pre-commands, is resolved to
 * a live picture, then tries its buttons and post-commands; links found on the way become new
 * states. A second pass resolves inventoried menus the walk did not resolve. Counters, warnings
 * and dedupe sets gather in the run and are not reset, so one run serves one discovery.
 */
#include <deque>
#include <set>

#include "base/format.h"
#include "dvdvideo/graph/graph.h"

namespace pomex::dvdvideo::graph {

const Error ErrDiscoveryFailed = errors::New("DVD menu discovery failed");

namespace {

// The instant a discovery's counters count from when the caller gives no clock.
const Time kFixedClock = Time::FromUnix(946684800);

struct state {
  // The registers are those on arrival, before any pre-command has run. Depth is 0 for a seed and
  // grows by one with each queued step.
  graph::node node;
  vm::Registers registers;
  int64_t depth = 0;
  // Part of the visited identity, so one menu with equal registers can be visited once with
  // pre-commands and once without.
  bool runPre = false;
  // A visible menu in such a state is counted but not stored as a screen. Its coordinate still
  // enters reached_, so the structural pass does not pick it up either.
  bool utility = false;
};

const char* warningMessage(const std::string& code) {
  static const std::map<std::string, const char*> messages = {
      {"depth_limit", "menu branch depth limit reached"},
      {"state_limit", "menu state limit reached"},
      {"pre_command", "menu pre-command failed"},
      {"unsupported_pre_link", "menu pre-command target was not resolved"},
      {"live_state", "menu NAV/SPU state could not be resolved"},
      {"button_limit", "menu button limit reached"},
      {"button_command", "menu button command failed"},
      {"unsupported_button_link", "menu button target was not resolved"},
      {"post_command", "menu post-command failed"},
      {"unsupported_post_link", "menu post-command target was not resolved"},
      {"structural_state", "structural menu candidate could not be classified"},
      {"structural_only", "visible menu was not reached through navigation"},
      {"command_budget", "menu command budget reached"},
      {"inventory_limit", "menu inventory limit reached"},
  };
  auto it = messages.find(code);
  return it == messages.end() ? "DVD menu traversal warning" : it->second;
}

std::string hex(const Identity& id) { return digest::HexDigest(id); }

// Log form of a raw byte string: the first six bytes at most, so up to 12 digits. The casts to
// uint8_t keep bytes of 0x80 and above from becoming negative table indexes; 0xA7 gives "a7".
std::string shortHex(const std::string& fp) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < fp.size() && i < 6; ++i) {
    out.push_back(digits[uint8_t(fp[i]) >> 4]);
    out.push_back(digits[uint8_t(fp[i]) & 15]);
  }
  return out;
}

class run {
 public:
  run(const Context& ctx, Resolver* resolver, Options o) : ctx_(ctx), resolver_(resolver), o_(std::move(o)) {}

  std::pair<DiscoveryResult, Error> discover(const ifo::Disc& disc);

 private:
  template <class... A>
  void debug(std::string_view f, const A&... a) {
    if (o_.Logger) o_.Logger->Debugf(f, a...);
  }
  template <class... A>
  void trace(std::string_view f, const A&... a) {
    if (o_.Logger) o_.Logger->Tracef(f, a...);
  }
  void progress() {
    if (o_.Progress) {
      o_.Progress(Progress{r_.Inventoried, r_.VisitedStates, r_.VisitedButtons, int64_t(r_.Screens.size()),
                           int64_t(r_.Warnings.size())});
    }
  }
  // Partial is set on each call, but a code is stored and logged only the first time. The logged
  // coordinate is therefore that of the first occurrence, and the warning list cannot grow beyond
  // the number of codes.
  void warn(const std::string& code, const Coordinate& c) {
    r_.Partial = true;
    for (const Warning& w : r_.Warnings) {
      if (w.Code == code) return;
    }
    r_.Warnings.push_back(Warning{code, warningMessage(code)});
    if (o_.Logger) {
      o_.Logger->Warnf(
          "DVD menus: traversal warning code=%s detail=%q domain=%s vts=%d language_unit=%d pgc=%d pg=%d cell=%d", code,
          std::string(warningMessage(code)), DomainLabel(c.Kind), c.VTS, c.LanguageUnit, c.PGC, c.Program, c.Cell);
    }
  }
  // Runs commands within what is left of the discovery's command budget.
  std::pair<vm::Outcome, Error> execute(std::span<const vm::Command> cmds, vm::Registers* regs, const Coordinate& at) {
    vm::Options opts = o_.VM;
    // A per-run budget of 0 stands for the VM's default, so it is replaced by the real figure
    // before being compared with what is left.
    int64_t perRun = opts.CommandBudget == 0 ? vm::kDefaultCommandBudget : opts.CommandBudget;
    int64_t left = o_.MaxCommands - commands_;
    // An empty command list costs nothing and is let through even when the budget is spent.
    if (left <= 0 && !cmds.empty()) {
      warn("command_budget", at);
      exhausted_ = true;
      return {vm::Outcome{}, vm::ErrCommandBudget};
    }
    // With 100,000 per run and 250,000 in all, a third run after two full ones gets min(100000,
    // 50000) = 50,000. The floor of 1 matters for an empty list with nothing left, as 0 would mean
    // the default again.
    if (perRun > 0) opts.CommandBudget = std::min(perRun, std::max<int64_t>(left, 1));
    auto res = vm::Execute(cmds, regs, opts);
    commands_ += res.first.Executed;
    // A run can also stop on its own per-run budget while the shared one has plenty left. Only a
    // spent shared budget ends the walk; otherwise the caller just handles the error.
    if (res.second == vm::ErrCommandBudget && commands_ >= o_.MaxCommands) {
      warn("command_budget", at);
      exhausted_ = true;
    }
    return res;
  }
  void queueLink(const state& s, const vm::Link& link, const vm::Registers& regs, const char* action,
                 const std::string& unsupported, std::optional<uint8_t> button);
  bool select(const Coordinate& c, const vm::Registers& r, const LiveState& live, const char* discovery);

  Context ctx_;
  Resolver* resolver_;
  Options o_;
  DiscoveryResult r_;
  // One node per chain, though the inventory holds one per program.
  byKeyTable byKey_;
  std::deque<state> queue_;
  // visited_ holds traversal identities of states, screensSeen_ semantic identities of stored
  // screens.
  std::set<Identity> visited_, screensSeen_;
  // reached_ holds coordinates resolved during the walk; classified_ adds those resolved by the
  // structural pass. Visible or not makes no difference to either.
  std::set<Coordinate> reached_, classified_;
  // Button layouts of the stored screens, grouped by control identity. One identity can have
  // several layouts that are too far apart to count as the same.
  std::map<Identity, std::vector<std::vector<nav::Button>>> layouts_;
  int64_t commands_ = 0;
  bool exhausted_ = false;
  int64_t utilityCount_ = 0, additional_ = 0;
};

// Builds the state that follows a link. Moving inside a chain, say from program 1 to program 2 of
// one chain, skips the pre-commands and keeps the utility mark; entering another chain runs its
// pre-commands and drops the mark.
state transition(const state& s, const node& target, const vm::Registers& regs) {
  bool sameChain = keyOf(target.coordinate) == keyOf(s.node.coordinate);
  return state{target, regs, s.depth + 1, !sameChain, s.utility && sameChain};
}

// Turns the link a command run ended with into a queued state. A terminal link ends the branch
// quietly, while one that cannot be resolved raises the caller's warning code and so makes the
// result partial. The button number serves the log only.
void run::queueLink(const state& s, const vm::Link& link, const vm::Registers& regs, const char* action,
                    const std::string& unsupported, std::optional<uint8_t> button) {
  auto [target, outcome] = resolveLink(link, byKey_, s.node);
  std::string prefix = button ? Sprintf("action=%s button=%d", action, *button) : Sprintf("action=%s", action);
  if (outcome == linkOutcome::followed) {
    const Coordinate& t = target.coordinate;
    debug(
        "DVD menus: branch queued %s decision=follow link=%d target_domain=%s target_vts=%d target_pgc=%d "
        "target_pg=%d",
        prefix, link.Command, DomainLabel(t.Kind), t.VTS, t.PGC, t.Program);
    queue_.push_back(transition(s, target, regs));
  } else if (outcome == linkOutcome::terminal) {
    debug("DVD menus: branch stopped %s decision=terminal link=%d", prefix, link.Command);
  } else {
    warn(unsupported, s.node.coordinate);
  }
}

// Adds a screen unless it repeats one; false when nothing was added.
bool run::select(const Coordinate& c, const vm::Registers& r, const LiveState& live, const char* discovery) {
  Identity sem = semanticIdentity(c, r, live);
  std::optional<Identity> ctl = controlIdentity(c, live);
  // Both repeat checks come before the item limit, so a repeated screen never marks the result as
  // truncated.
  if (screensSeen_.count(sem)) {
    debug("DVD menus: screen skipped decision=dedupe reason=semantic_identity domain=%s vts=%d pgc=%d pg=%d screen=%s",
          DomainLabel(c.Kind), c.VTS, c.PGC, c.Program, hex(sem));
    return false;
  }
  if (ctl) {
    auto it = layouts_.find(*ctl);
    if (it != layouts_.end()) {
      // A layout that is skipped here is not stored, so later ones are compared with the stored
      // screens and not with a skipped neighbour.
      for (const auto& l : it->second) {
        if (buttonLayoutsClose(l, live.Buttons)) {
          debug(
              "DVD menus: screen skipped decision=dedupe reason=control_identity domain=%s vts=%d pgc=%d pg=%d "
              "controls=%s",
              DomainLabel(c.Kind), c.VTS, c.PGC, c.Program, hex(*ctl));
          return false;
        }
      }
    }
  }
  if (int64_t(r_.Screens.size()) >= o_.MaxItems) {
    r_.Truncated = true;
    ++additional_;
    return false;
  }
  // Identities are recorded only for screens that are really stored; a screen turned away by the
  // limit leaves no trace in these sets.
  screensSeen_.insert(sem);
  if (ctl) layouts_[*ctl].push_back(live.Buttons);
  r_.Screens.push_back(Screen{c, discovery, sem, r, live});
  debug(
      "DVD menus: screen selected discovery=%s domain=%s vts=%d language_unit=%d menu_id=%d pgc=%d pg=%d cell=%d "
      "buttons=%d screen=%s stored=%d",
      discovery, DomainLabel(c.Kind), c.VTS, c.LanguageUnit, c.MenuID, c.PGC, c.Program, c.Cell, live.Buttons.size(),
      hex(sem), r_.Screens.size());
  return true;
}

// Runs the breadth-first walk from the seeds, then the structural pass, then settles Complete.
// Cancellation and an empty inventory return an empty result; other trouble becomes a warning and
// the work goes on.
std::pair<DiscoveryResult, Error> run::discover(const ifo::Disc& disc) {
  inventoryResult inv = inventory(o_.Language, disc.Manager, disc.TitleSets, o_.MaxNodes);
  r_.Inventoried = int64_t(inv.nodes.size());
  debug(
      "DVD menus: discovery started language=%s inventoried=%d seeds=%d max_items=%d max_states=%d max_depth=%d "
      "max_buttons=%d",
      o_.Language, r_.Inventoried, inv.seeds.size(), o_.MaxItems, o_.MaxStates, o_.MaxDepth, o_.MaxButtons);
  progress();
  if (inv.nodes.empty()) return {DiscoveryResult{}, Errorf("%w: no menu program chains", ErrDiscoveryFailed)};
  if (inv.capped) warn("inventory_limit", inv.nodes.back().coordinate);
  // emplace keeps the first entry for a key, so a chain with several programs is represented by
  // the first of them in inventory order.
  for (const node& n : inv.nodes) byKey_.emplace(keyOf(n.coordinate), n);
  // True when the only seed is a chain whose entry bit 0x80 is not set. If that seed is also a
  // manager chain with menu ID 0, its state starts out as utility.
  bool fallback = inv.seeds.size() == 1 && !(inv.seeds[0].pgc.EntryID & 0x80);
  for (const node& seed : inv.seeds) {
    queue_.push_back(state{seed, o_.Registers, 0, true,
                           fallback && seed.coordinate.Kind == ifo::KindManager && seed.coordinate.MenuID == 0});
  }

  while (!queue_.empty() && !exhausted_) {
    // Screens found so far are dropped on cancellation. Both errors are wrapped, so a caller can
    // test for either.
    if (ctx_.Done()) return {DiscoveryResult{}, Errorf("%w: %w", ErrDiscoveryFailed, ctx_.Err())};
    state s = std::move(queue_.front());
    queue_.pop_front();
    const Coordinate& c = s.node.coordinate;
    // A depth equal to the limit is still visited: MaxDepth 3 allows depths 0 to 3. This check
    // comes before the dedupe, so a repeated state that is too deep also raises the warning.
    if (s.depth > o_.MaxDepth) {
      warn("depth_limit", c);
      continue;
    }
    Identity tid = traversalIdentity(c, s.runPre, s.registers);
    if (visited_.count(tid)) {
      debug(
          "DVD menus: state skipped decision=dedupe reason=state_identity domain=%s vts=%d language_unit=%d "
          "menu_id=%d pgc=%d pg=%d cell=%d state=%s",
          DomainLabel(c.Kind), c.VTS, c.LanguageUnit, c.MenuID, c.PGC, c.Program, c.Cell, hex(tid));
      continue;
    }
    // Repeats were dropped above, so only a new state can hit this limit. The rest of the queue is
    // abandoned, but the structural pass still runs.
    if (int64_t(visited_.size()) >= o_.MaxStates) {
      warn("state_limit", c);
      break;
    }
    visited_.insert(tid);
    ++r_.VisitedStates;
    trace(
        "DVD menus: state visiting domain=%s vts=%d language_unit=%d menu_id=%d pgc=%d pg=%d cell=%d depth=%d "
        "run_pre=%t state=%s queue=%d",
        DomainLabel(c.Kind), c.VTS, c.LanguageUnit, c.MenuID, c.PGC, c.Program, c.Cell, s.depth, s.runPre, hex(tid),
        queue_.size());
    progress();
    // Pre-commands work on a copy. The buttons and post-commands below all start from this R, not
    // from the registers on arrival.
    vm::Registers R = s.registers;
    if (s.runPre) {
      const auto& pre = s.node.pgc.PreCommands();
      auto [out, err] = execute(pre, &R, c);
      if (err) {
        warn("pre_command", c);
        continue;
      }
      trace("DVD menus: action evaluated action=pre commands=%d executed=%d has_link=%t link=%d", pre.size(),
            out.Executed, out.HasLink, out.Link.Command);
      // A link in the pre-commands leaves before the menu is shown, so nothing is resolved here.
      // The coordinate stays out of reached_ and the structural pass looks at it later.
      if (out.HasLink) {
        queueLink(s, out.Link, R, "pre", "unsupported_pre_link", std::nullopt);
        continue;
      }
    }
    Result<LiveState> live = resolver_->Resolve(ctx_, c, s.node.pgc, R);
    // Not marked as reached, so the structural pass tries this coordinate again with the starting
    // registers.
    if (!live) {
      warn("live_state", c);
      continue;
    }
    debug(
        "DVD menus: state resolved domain=%s vts=%d language_unit=%d menu_id=%d pgc=%d pg=%d cell=%d visible=%t "
        "buttons=%d overlay=%t highlight=%t authored_still=%t authored_entry=%t fingerprint=%s",
        DomainLabel(c.Kind), c.VTS, c.LanguageUnit, c.MenuID, c.PGC, c.Program, c.Cell, live->Visible,
        live->Buttons.size(), live->HasOverlay, live->HasHighlight, live->AuthoredStill, live->AuthoredEntry,
        shortHex(live->Fingerprint));
    reached_.insert(c);
    classified_.insert(c);
    if (live->Visible && s.utility) {
      ++utilityCount_;
    } else if (live->Visible) {
      select(c, R, *live, kReachable);
    }
    for (const nav::Button& b : live->Buttons) {
      if (exhausted_) break;
      // The limit covers the whole discovery, not one menu. Post-commands of this menu still run
      // after it is hit.
      if (r_.VisitedButtons >= o_.MaxButtons) {
        warn("button_limit", c);
        break;
      }
      ++r_.VisitedButtons;
      // A fresh copy per button, so that pressing one has no effect on the next.
      vm::Registers B = R;
      std::array<vm::Command, 1> one{b.Command};
      auto [out, err] = execute(one, &B, c);
      if (err) {
        warn("button_command", c);
        continue;
      }
      bool changed = !(B == R);
      trace(
          "DVD menus: action evaluated action=button button=%d executed=%d has_link=%t link=%d "
          "registers_changed=%t",
          b.Number, out.Executed, out.HasLink, out.Link.Command, changed);
      // Without a link the menu stays on screen. If the press changed a register, the same menu is
      // queued again without pre-commands, since it may now behave differently; if nothing changed
      // there is nothing new to explore.
      if (out.HasLink) {
        queueLink(s, out.Link, B, "button", "unsupported_button_link", b.Number);
      } else if (changed) {
        queue_.push_back(state{s.node, B, s.depth + 1, false, s.utility});
      }
    }
    progress();
    if (exhausted_) break;
    // Post-commands follow the menu as if no button had been pressed.
    vm::Registers P = R;
    const auto& post = s.node.pgc.PostCommands();
    auto [out, err] = execute(post, &P, c);
    if (err) {
      warn("post_command", c);
      continue;
    }
    trace("DVD menus: action evaluated action=post commands=%d executed=%d has_link=%t link=%d", post.size(),
          out.Executed, out.HasLink, out.Link.Command);
    if (out.HasLink) {
      queueLink(s, out.Link, P, "post", "unsupported_post_link", std::nullopt);
    } else if (s.node.pgc.Next != 0) {
      // The next chain is looked up in the same domain, title set and language unit. It counts as
      // a new entry, so its pre-commands run and the utility mark ends.
      auto it = byKey_.find(nodeKey{c.Kind, c.VTS, c.LanguageUnit, s.node.pgc.Next});
      if (it != byKey_.end()) {
        const Coordinate& t = it->second.coordinate;
        debug("DVD menus: branch queued action=next_pgc decision=follow target_domain=%s target_vts=%d target_pgc=%d",
              DomainLabel(t.Kind), t.VTS, t.PGC);
        queue_.push_back(state{it->second, P, s.depth + 1, true, false});
      }
    }
  }

  // Tallies for the closing log line only; they do not affect the result.
  int64_t transitions = 0, noninteractive = 0, duplicates = 0, unreached = 0, failures = 0;
  for (const node& n : inv.nodes) {
    const Coordinate& c = n.coordinate;
    if (reached_.count(c)) continue;
    // Each candidate reads the disc: a cancelled run stops here too.
    if (ctx_.Done()) return {DiscoveryResult{}, Errorf("%w: %w", ErrDiscoveryFailed, ctx_.Err())};
    // No commands run in this pass: the menu is resolved with the caller's starting registers.
    // That is why it can still work after the command budget is spent.
    Result<LiveState> live = resolver_->Resolve(ctx_, c, n.pgc, o_.Registers);
    if (!live) {
      warn("structural_state", c);
      ++failures;
      continue;
    }
    classified_.insert(c);
    if (!live->Visible) {
      ++transitions;
      continue;
    }
    // The walk stores visible screens without buttons too, but here they are only counted.
    if (live->Buttons.empty()) {
      ++noninteractive;
      continue;
    }
    // The same repeat checks as in select, made early so that a duplicate does not raise the
    // structural_only warning and turn the result partial.
    Identity sem = semanticIdentity(c, o_.Registers, *live);
    if (screensSeen_.count(sem)) {
      ++duplicates;
      continue;
    }
    std::optional<Identity> ctl = controlIdentity(c, *live);
    bool close = false;
    if (ctl && layouts_.count(*ctl)) {
      for (const auto& l : layouts_[*ctl]) close = close || buttonLayoutsClose(l, live->Buttons);
    }
    if (close) {
      debug(
          "DVD menus: screen skipped decision=dedupe reason=control_identity domain=%s vts=%d pgc=%d pg=%d "
          "controls=%s",
          DomainLabel(c.Kind), c.VTS, c.PGC, c.Program, hex(*ctl));
      ++duplicates;
      continue;
    }
    warn("structural_only", c);
    ++unreached;
    // Duplicates are already ruled out, so select can refuse only because of the item limit.
    if (select(c, o_.Registers, *live, kStructural)) progress();
  }
  // One warning of any kind is enough to rule out Complete, and so is a menu found only by the
  // structural pass.
  r_.Complete = !r_.Partial && !r_.Truncated && int64_t(classified_.size()) == r_.Inventoried;
  debug(
      "DVD menus: structural reconciliation complete classified=%d transitions=%d noninteractive=%d utility=%d "
      "duplicates=%d visible_unreached=%d failures=%d",
      classified_.size(), transitions, noninteractive, utilityCount_, duplicates, unreached, failures);
  if (additional_ > 0) {
    debug("DVD menus: storage limit applied max_items=%d additional_menu_candidates=%d", o_.MaxItems, additional_);
  }
  debug(
      "DVD menus: discovery complete inventoried=%d classified=%d reached=%d states=%d buttons=%d screens=%d "
      "partial=%t truncated=%t warnings=%d",
      r_.Inventoried, classified_.size(), reached_.size(), r_.VisitedStates, r_.VisitedButtons, r_.Screens.size(),
      r_.Partial, r_.Truncated, r_.Warnings.size());
  progress();
  if (r_.Screens.empty()) return {r_, Errorf("%w: no visible menu screens", ErrDiscoveryFailed)};
  return {r_, Error()};
}

}  // namespace

std::pair<DiscoveryResult, Error> Discover(const Context& ctx, Resolver* resolver, const ifo::Disc& disc, Options o) {
  if (resolver == nullptr) return {DiscoveryResult{}, Errorf("%w: nil live-state resolver", ErrDiscoveryFailed)};
  // Zero means the default for each limit, so the replacements must precede the range checks.
  // After them MaxItems is 1 to 32 and the other limits are positive.
  if (o.MaxItems == 0) o.MaxItems = kDefaultMaxItems;
  if (o.MaxItems < 1 || o.MaxItems > kMaxItemsLimit) {
    return {DiscoveryResult{}, Errorf("%w: item limit must be between 1 and %d", ErrDiscoveryFailed, kMaxItemsLimit)};
  }
  if (o.MaxStates == 0) o.MaxStates = kDefaultMaxStates;
  if (o.MaxDepth == 0) o.MaxDepth = kDefaultMaxDepth;
  if (o.MaxButtons == 0) o.MaxButtons = kDefaultMaxButtons;
  if (o.MaxCommands == 0) o.MaxCommands = kDefaultMaxCommands;
  if (o.MaxNodes == 0) o.MaxNodes = kDefaultMaxNodes;
  if (o.MaxStates < 0 || o.MaxDepth < 0 || o.MaxButtons < 0 || o.MaxCommands < 0 || o.MaxNodes < 0) {
    return {DiscoveryResult{}, Errorf("%w: negative traversal limit", ErrDiscoveryFailed)};
  }
  if (!o.VM.Now) o.VM.Now = [] { return kFixedClock; };
  if (!o.VM.Random) o.VM.Random = [](uint16_t) { return uint16_t(1); };
  run r(ctx, resolver, std::move(o));
  return r.discover(disc);
}

}  // namespace pomex::dvdvideo::graph
