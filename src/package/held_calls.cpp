// Judging the calls made while holding a lock (see held_calls.h).
#include "package/held_calls.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace varnel::package {

namespace {

std::string_view baseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string site(std::span<const PackageFile> files, uint32_t file, int64_t line) {
  return std::string(baseName(files[file].path)) + ":" + std::to_string(line);
}

// " through flushLocked -> write": the calls from the callee to the acquisition.
std::string chainOf(const Acquired& entry, const PackageDeclarations& declarations,
                    const std::vector<FunctionSummary>& summaries) {
  std::string chain;
  const Acquired* at = &entry;
  for (int step = 0; at->via >= 0 && step < kMaxCallDepth; ++step) {
    chain += chain.empty() ? " through " : " -> ";
    chain += declarations.functions[static_cast<size_t>(at->via)].name;
    const std::vector<Acquired>& next = summaries[static_cast<size_t>(at->via)].acquires;
    if (at->viaEntry >= next.size()) break;
    at = &next[at->viaEntry];
  }
  return chain;
}

}  // namespace

void judgeCall(const HeldCall& call, std::span<const PackageFile> files,
               const PackageDeclarations& declarations,
               const std::vector<FunctionSummary>& summaries, std::vector<Finding>& findings,
               std::vector<OrderEdge>& order) {
  const FunctionSummary& callee = summaries[call.target.function];
  // A call on a value made here: its locks are the callee's own.
  if (call.target.freshReceiver) return;
  // The held locks the callee drops while it runs (and takes back): no order through it.
  std::vector<std::string> dropped;
  for (const Acquired& drop : callee.drops) {
    if (std::string text = textAtCall(drop, call.target); !text.empty()) dropped.push_back(text);
  }
  for (const Acquired& entry : callee.acquires) {
    const std::string text = textAtCall(entry, call.target);
    const std::string where = site(files, entry.file, entry.line);
    for (const HeldLock& held : call.held) {
      if (std::find(dropped.begin(), dropped.end(), held.text) != dropped.end()) continue;
      if (!text.empty() && text == held.text) {
        // The name may stand for another value by now; a lock not of package sync may be
        // reentrant.
        if (!held.stable || !held.syncLock) continue;
        const bool bothRead = held.lockType == "RLock" && entry.lockType == "RLock";
        findings.push_back(
            {bothRead ? FindingKind::RecursiveRLock : FindingKind::ReentrantCall, call.file,
             call.line,
             held.text + " is " + (held.lockType == "RLock" ? "read-held" : "held") +
                 " here (taken at line " + std::to_string(held.line) + ") and " + call.callee +
                 (entry.lockType == "RLock" ? " read-locks" : " locks") + " it again" +
                 chainOf(entry, declarations, summaries) + " (" + where + ")" +
                 (bothRead ? ": a writer waiting in between deadlocks both" : ": this deadlocks"),
             {{entry.file, entry.line, "taken again here"},
              {call.file, held.line, "first taken here"}},
             {}});
        continue;
      }
      // An order through a chain of calls (the callee's callee takes it, or deeper) rests on
      // paths the state of the program decides more often than not: crypto/tls's Read holds
      // c.in while handlePostHandshakeMessage -> handleRenegotiation takes handshakeMutex,
      // which Handshake takes before c.in only while the handshake is incomplete. Orders are
      // taken from the callee's own acquisitions only.
      if (held.lockClass.empty() || entry.lockClass.empty() || held.lockClass == entry.lockClass ||
          entry.depth > 0)
        continue;
      order.push_back({held.lockClass, entry.lockClass, call.file, call.line,
                       call.callee + " locks " + entry.lockClass + " (" + where + ") while " +
                           held.text + " is held (line " + std::to_string(held.line) + ")"});
    }
  }
}

void compareOrders(const std::vector<OrderEdge>& order, std::span<const PackageFile> files,
                   std::vector<Finding>& findings) {
  std::map<std::pair<std::string_view, std::string_view>, size_t> first;
  for (size_t i = 0; i < order.size(); ++i) first.try_emplace({order[i].from, order[i].to}, i);
  for (const auto& [classes, index] : first) {
    const auto reverse = first.find({classes.second, classes.first});
    if (reverse == first.end()) continue;
    const OrderEdge& here = order[index];
    const OrderEdge& there = order[reverse->second];
    findings.push_back({FindingKind::LockOrder, here.file, here.line,
                        here.description + "; the opposite order (" + std::string(there.from) +
                            ", then " + std::string(there.to) + ") is at " +
                            site(files, there.file, there.line) + ": the two can deadlock",
                        {{there.file, there.line, "the opposite order"}},
                        {}});
  }
}

}  // namespace varnel::package
