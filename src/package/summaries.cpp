// Function summaries to a bounded fixed point (see summaries.h).
#include "package/summaries.h"

#include <deque>
#include <tuple>

namespace varnel::package {

namespace {

bool sameLock(const Acquired& a, const Acquired& b) {
  const bool byRoot = a.root != Root::Local;
  return a.root == b.root && a.lockClass == b.lockClass && a.lockType == b.lockType &&
         (!byRoot || (a.parameter == b.parameter && a.rest == b.rest && a.shared == b.shared));
}

// Adds `entry` unless the list holds it or is full; whether it was added.
bool addAcquired(std::vector<Acquired>& list, Acquired&& entry) {
  if (list.size() >= kMaxAcquired) return false;
  for (const Acquired& held : list) {
    if (sameLock(held, entry)) return false;
  }
  list.push_back(std::move(entry));
  return true;
}

}  // namespace

Binding bindingOf(const FunctionScope& scope, std::string_view text) {
  Binding binding;
  if (text.empty()) return binding;
  const LockName name = scope.nameLock(text);
  binding.fresh = name.fresh && name.rest.empty();
  if (name.root == Root::Local) return binding;
  binding.plain = true;
  binding.root = name.root;
  binding.parameter = name.parameter;
  binding.rest = name.root == Root::Variable ? std::string(text) : name.rest;
  binding.shared = name.shared;
  return binding;
}

std::string textAtCall(const Acquired& entry, const CallTarget& target) {
  if (!entry.shared && entry.root != Root::Variable) return {};
  switch (entry.root) {
    case Root::Receiver:
      return target.receiver.empty() ? std::string() : target.receiver + entry.rest;
    case Root::Parameter:
      if (entry.parameter >= target.arguments.size() || target.arguments[entry.parameter].empty())
        return {};
      return target.arguments[entry.parameter] + entry.rest;
    case Root::Variable:
      return entry.rest;
    case Root::Local:
      return {};
  }
  return {};
}

std::optional<Acquired> throughCall(const Acquired& entry, const CallEdge& edge, uint32_t callee,
                                    uint32_t entryIndex) {
  if (entry.depth >= kMaxCallDepth) return std::nullopt;
  Acquired through = entry;
  through.via = static_cast<int32_t>(callee);
  through.viaEntry = entryIndex;
  through.depth = static_cast<uint8_t>(entry.depth + 1);
  const Binding* binding = nullptr;
  if (entry.root == Root::Receiver) binding = &edge.receiver;
  if (entry.root == Root::Parameter && entry.parameter < edge.arguments.size())
    binding = &edge.arguments[entry.parameter];
  if (binding && binding->fresh) return std::nullopt;
  if (entry.root == Root::Receiver || entry.root == Root::Parameter) {
    if (binding && binding->plain && entry.shared) {
      through.root = binding->root;
      through.parameter = binding->parameter;
      through.rest = binding->rest + entry.rest;
      through.shared = binding->shared;
    } else {
      through.root = Root::Local;  // the caller knows it by its class only
      through.rest.clear();
    }
  }
  if (through.root == Root::Local && through.lockClass.empty()) return std::nullopt;
  if (through.rest.size() > kMaxPathBytes) return std::nullopt;
  return through;
}

namespace {

// One list of every summary to its fixed point: `all` starts as `own` and takes in what the
// callees' `all` hold through each call.
void complete(std::vector<FunctionSummary>& summaries, std::vector<Acquired> FunctionSummary::*own,
              std::vector<Acquired> FunctionSummary::*all) {
  // Who calls whom: a function is looked at again when a callee's summary grew.
  std::vector<std::vector<uint32_t>> callers(summaries.size());
  size_t edges = 0;
  for (uint32_t caller = 0; caller < summaries.size(); ++caller) {
    for (const CallEdge& edge : summaries[caller].calls) {
      if (edge.callee < summaries.size()) callers[edge.callee].push_back(caller);
      ++edges;
    }
  }
  std::deque<uint32_t> work;
  std::vector<bool> queued(summaries.size(), true);
  for (uint32_t function = 0; function < summaries.size(); ++function) {
    summaries[function].*all = summaries[function].*own;
    work.push_back(function);
  }
  size_t budget = (edges + summaries.size()) * kMaxAcquired * 4 + 1024;
  while (!work.empty() && budget > 0) {
    const uint32_t function = work.front();
    work.pop_front();
    queued[function] = false;
    FunctionSummary& summary = summaries[function];
    bool grew = false;
    for (const CallEdge& edge : summary.calls) {
      if (edge.callee >= summaries.size()) continue;
      const std::vector<Acquired>& calleeAcquires = summaries[edge.callee].*all;
      for (uint32_t i = 0; i < calleeAcquires.size() && budget > 0; ++i, --budget) {
        std::optional<Acquired> through = throughCall(calleeAcquires[i], edge, edge.callee, i);
        // A function's own entries may move when it calls itself: copy first.
        if (through && addAcquired(summary.*all, std::move(*through))) grew = true;
      }
    }
    if (!grew) continue;
    for (uint32_t caller : callers[function]) {
      if (!queued[caller]) {
        queued[caller] = true;
        work.push_back(caller);
      }
    }
  }
}

}  // namespace

void completeSummaries(std::vector<FunctionSummary>& summaries) {
  complete(summaries, &FunctionSummary::direct, &FunctionSummary::acquires);
  complete(summaries, &FunctionSummary::dropsDirect, &FunctionSummary::drops);
}

}  // namespace varnel::package
