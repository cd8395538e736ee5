// Finding the calls a summary follows (see call_edges.h).
#include "package/call_edges.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace varnel::package {

using syntax::NodeId;
using syntax::NodeKind;

namespace {

// Calls `visit` with each call of a body outside its function literals and go statements
// (which run in another goroutine or later).
template <class Visit>
void forEachCallOfTheBody(const syntax::Tree& tree, NodeId body, Visit&& visit) {
  const NodeId first = tree.subtreeBegin(body);
  for (NodeId id = body + 1; id > first;) {
    --id;
    const NodeKind kind = tree.kind(id);
    if (kind == NodeKind::FuncLit || kind == NodeKind::GoStmt) {
      id = tree.subtreeBegin(id);
      continue;
    }
    if (kind == NodeKind::CallExpr) visit(id);
  }
}

// The name a call is made by: f of f(x), m of x.m(y); empty for others.
std::string_view calledName(const syntax::Tree& tree, NodeId call) {
  if (!tree.hasChildren(call)) return {};
  const NodeId fun = tree.firstChild(call);
  if (tree.kind(fun) == NodeKind::Ident) return tree.text(fun);
  if (tree.kind(fun) != NodeKind::SelectorExpr || !tree.hasChildren(fun)) return {};
  const NodeId name = tree.selectedName(fun);
  return name != tree.operand(fun) && tree.kind(name) == NodeKind::Ident ? tree.text(name)
                                                                          : std::string_view{};
}

}  // namespace

// Whether a condition's text mentions one of the parameters, or a name that speaks of locking
// (`if !locked`, `if s.needLock`): then whether the lock is taken is its caller's choice.
bool callerChooses(std::string_view condition, const std::vector<Parameter>& parameters) {
  size_t at = 0;
  while (at < condition.size()) {
    const auto isWord = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || static_cast<unsigned char>(c) >= 0x80;
    };
    if (!isWord(condition[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < condition.size() && isWord(condition[end])) ++end;
    const std::string_view word = condition.substr(at, end - at);
    for (const Parameter& parameter : parameters) {
      if (!parameter.name.empty() && parameter.name == word) return true;
    }
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("lock") != std::string::npos) return true;
    at = end;
  }
  return false;
}

void namesCalledBy(const syntax::Tree& tree, NodeId function, std::vector<std::string_view>& names) {
  names.clear();
  const std::optional<NodeId> body = tree.funcBody(function);
  if (!body) return;
  forEachCallOfTheBody(tree, *body, [&](NodeId call) {
    const std::string_view name = calledName(tree, call);
    if (!name.empty()) names.push_back(name);
  });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

void CallersByName::set(uint32_t function, std::span<const std::string_view> names) {
  if (names_.size() <= function) names_.resize(function + 1);
  for (uint64_t name : names_[function]) {
    const auto callers = callers_.find(name);
    std::erase(callers->second, function);
    if (callers->second.empty()) callers_.erase(callers);
  }
  names_[function].clear();
  for (std::string_view name : names) {
    const uint64_t hash = std::hash<std::string_view>{}(name);
    std::vector<uint32_t>& callers = callers_[hash];
    // Names are distinct, their hashes nearly always: a function is listed once per hash.
    if (!callers.empty() && callers.back() == function) continue;
    callers.push_back(function);
    names_[function].push_back(hash);
  }
}

void CallersByName::clear() {
  callers_.clear();
  names_.clear();
}

std::span<const uint32_t> CallersByName::callersOf(std::string_view name) const {
  const auto found = callers_.find(std::hash<std::string_view>{}(name));
  if (found == callers_.end()) return {};
  return found->second;
}

// The declarations whose calls a summary needs: those that call, by name, a function that
// takes or drops a lock, directly or through such calls. A name stands for every function and
// method of that name, so this is a superset; each call is then resolved by its types.
std::vector<bool> collectRelevantCalls(const PackageDeclarations& declarations,
                                       const CallersByName& callersByName,
                                       const std::vector<FunctionSummary>& summaries) {
  std::vector<bool> relevant(declarations.functions.size(), false);
  std::vector<std::string_view> names;  // of the functions found to matter, to visit
  std::unordered_set<std::string_view> named;
  const auto matters = [&](uint32_t function) {
    const std::string_view name = declarations.functions[function].name;
    if (named.insert(name).second) names.push_back(name);
  };
  for (uint32_t function = 0; function < summaries.size(); ++function) {
    if (!summaries[function].direct.empty() || !summaries[function].dropsDirect.empty())
      matters(function);
  }
  while (!names.empty()) {
    const std::string_view name = names.back();
    names.pop_back();
    for (uint32_t caller : callersByName.callersOf(name)) {
      if (relevant[caller]) continue;
      relevant[caller] = true;
      matters(caller);
    }
  }
  return relevant;
}

// The calls of a declaration's body to the package's functions, outside its function literals
// and go statements (which run in another goroutine or later).
//
// Nor the calls in the branches of an if whose header tests a parameter: whether they run is
// the caller's choice (x/crypto/acme's postNoRetry calls accountKID, which takes cacheMu, only
// `if key == nil`; accountKID holds cacheMu and passes a key).
void collectCalls(const syntax::Tree& tree, NodeId function, const FunctionScope& scope,
                  const std::vector<Parameter>& parameters, std::vector<CallEdge>& calls) {
  const std::optional<NodeId> body = tree.funcBody(function);
  if (!body) return;
  const NodeId first = tree.subtreeBegin(*body);
  // The branches the caller chooses, as node ranges [begin, end]: outermost first.
  std::vector<std::pair<NodeId, NodeId>> chosen;
  std::vector<NodeId> parts;
  for (NodeId id = first; id <= *body; ++id) {
    if (tree.kind(id) != NodeKind::IfStmt || !tree.hasChildren(id)) continue;
    parts.clear();
    tree.children(id, parts);
    const auto block = std::find_if(parts.begin(), parts.end(), [&](NodeId part) {
      return tree.kind(part) == NodeKind::Block;
    });
    if (block == parts.end()) continue;
    const syntax::Node& node = tree.node(id);
    const std::string_view header =
        tree.source().substr(node.start, tree.node(*block).start - node.start);
    if (callerChooses(header, parameters)) chosen.push_back({tree.subtreeBegin(*block), id});
  }
  // Ranges nest or lie apart: the outermost ones, apart, cover every other.
  std::sort(chosen.begin(), chosen.end());
  std::vector<std::pair<NodeId, NodeId>> outermost;
  for (const auto& range : chosen) {
    if (outermost.empty() || range.first > outermost.back().second) outermost.push_back(range);
  }
  const auto isChosen = [&](NodeId call) {
    const auto after = std::upper_bound(
        outermost.begin(), outermost.end(), call,
        [](NodeId at, const std::pair<NodeId, NodeId>& range) { return at < range.first; });
    return after != outermost.begin() && call <= std::prev(after)->second;
  };
  forEachCallOfTheBody(tree, *body, [&](NodeId id) {
    if (isChosen(id)) return;
    std::optional<CallTarget> target = scope.callTarget(id);
    if (!target) return;
    CallEdge edge;
    edge.callee = target->function;
    edge.receiver = bindingOf(scope, target->receiver);
    for (const std::string& argument : target->arguments)
      edge.arguments.push_back(bindingOf(scope, argument));
    calls.push_back(std::move(edge));
  });
}

}  // namespace varnel::package
