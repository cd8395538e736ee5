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

}  // namespace

bool addAcquired(std::vector<Acquired>& list, Acquired&& entry) {
  if (list.size() >= kMaxAcquired) return false;
  for (const Acquired& held : list) {
    if (sameLock(held, entry)) return false;
  }
  list.push_back(std::move(entry));
  return true;
}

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
// callees' `all` hold through each call. Each entry a function gains goes once through each
// call made to that function, so the work is at most kMaxAcquired per call edge.
void complete(std::vector<FunctionSummary>& summaries, std::vector<Acquired> FunctionSummary::*own,
              std::vector<Acquired> FunctionSummary::*all) {
  // The calls made to each function: its caller and the edge's index among the caller's, those
  // made to `callee` at [firstCallTo[callee], firstCallTo[callee + 1]) of `callsTo`.
  std::vector<uint32_t> firstCallTo(summaries.size() + 1, 0);
  for (const FunctionSummary& summary : summaries) {
    for (const CallEdge& call : summary.calls) {
      if (call.callee < summaries.size()) ++firstCallTo[call.callee + 1];
    }
  }
  for (size_t i = 1; i < firstCallTo.size(); ++i) firstCallTo[i] += firstCallTo[i - 1];
  std::vector<std::pair<uint32_t, uint32_t>> callsTo(firstCallTo.back());
  std::vector<uint32_t> filled(firstCallTo.begin(), firstCallTo.end() - 1);
  for (uint32_t caller = 0; caller < summaries.size(); ++caller) {
    const std::vector<CallEdge>& calls = summaries[caller].calls;
    for (uint32_t edge = 0; edge < calls.size(); ++edge) {
      if (calls[edge].callee < summaries.size())
        callsTo[filled[calls[edge].callee]++] = {caller, edge};
    }
  }
  // Entries to pass on to the callers: (function, index in its `all`).
  std::vector<std::pair<uint32_t, uint32_t>> work;
  for (uint32_t function = 0; function < summaries.size(); ++function) {
    summaries[function].*all = summaries[function].*own;
    for (uint32_t i = 0; i < (summaries[function].*all).size(); ++i) work.push_back({function, i});
  }
  while (!work.empty()) {
    const auto [callee, index] = work.back();
    work.pop_back();
    for (uint32_t call = firstCallTo[callee]; call < firstCallTo[callee + 1]; ++call) {
      const auto [caller, edge] = callsTo[call];
      // Copied: the caller may be the callee, whose list the addition may move.
      const Acquired entry = (summaries[callee].*all)[index];
      std::optional<Acquired> through =
          throughCall(entry, summaries[caller].calls[edge], callee, index);
      std::vector<Acquired>& list = summaries[caller].*all;
      if (through && addAcquired(list, std::move(*through)))
        work.push_back({caller, static_cast<uint32_t>(list.size() - 1)});
    }
  }
}

}  // namespace

void completeSummaries(std::vector<FunctionSummary>& summaries) {
  complete(summaries, &FunctionSummary::direct, &FunctionSummary::acquires);
  complete(summaries, &FunctionSummary::dropsDirect, &FunctionSummary::drops);
}

}  // namespace varnel::package
