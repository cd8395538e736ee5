// Naming locks and calls in one function from the package's declarations (see function_scope.h).
#include "package/function_scope.h"

#include <algorithm>

#include "analyzer/assignments.h"

namespace varnel::package {

using syntax::NodeId;
using syntax::NodeKind;

namespace {

// Embedded structs are followed this deep when a field or method is looked up.
constexpr int kMaxEmbeddingDepth = 3;

// Compares the text as it stands, so callers first take the type through baseTypeName. Types that
// merely embed a mutex are embedsMutex's part.
bool isMutexType(std::string_view base) { return base == "sync.Mutex" || base == "sync.RWMutex"; }


// Whether `expr` makes a new value: T{...}, &T{...}, new(T).
bool makesValue(const syntax::Tree& tree, NodeId expr) {
  // The address operator is dropped first, so &T{...} is judged by its operand, while &x of an
  // existing variable falls through to false.
  if (tree.kind(expr) == NodeKind::UnaryExpr && tree.text(expr).starts_with("&") &&
      tree.hasChildren(expr))
    expr = tree.lastChild(expr);
  if (tree.kind(expr) == NodeKind::CompositeLit) return true;
  // The parenthesis belongs to the prefix: without it a call such as newConn() would pass for a
  // new value.
  return tree.kind(expr) == NodeKind::CallExpr && tree.text(expr).starts_with("new(");
}

}  // namespace

// Whether the text is a plain chain of names that can be resolved selector by selector.
// "s.conn.mu" is one; "s.locks[i].mu" is not, because the index may pick another element each time
// the text is evaluated.
bool isNamePath(std::string_view text) {
  return !text.empty() && text.front() != '.' && text.find('[') == std::string_view::npos;
}

// With a declaration, receiver and parameters come from the package's tables, and only the body is
// scanned for locals. Without one they stay empty, and every name is either a local or a
// package-level variable.
FunctionScope::FunctionScope(const PackageDeclarations& declarations, const syntax::Tree& tree,
                             NodeId topLevel, std::optional<uint32_t> declaration)
    : declarations_(declarations), tree_(tree) {
  if (declaration) {
    const FunctionDeclaration& function = declarations.functions[*declaration];
    // Go code cannot refer to a receiver named "_", so it is stored as no name; the lookups that
    // compare a root with the receiver test for that empty name first.
    receiverName_ = function.receiverName == "_" ? std::string_view{} : function.receiverName;
    receiverType_ = function.receiverType;
    pointerReceiver_ = function.pointerReceiver;
    parameters_ = function.parameters;
  }
  if (const std::optional<NodeId> body = tree.funcBody(topLevel)) readLocals(*body);
  // The scan starts from the literal itself rather than its body so that it also meets the
  // literal's FuncType, which is how its parameters get into locals_.
  if (tree.kind(topLevel) == NodeKind::FuncLit) readLocals(topLevel);
}

// Fills locals_ (name to type), assignments_ (how often a name gets a value) and madeHere_ in one
// pass. Block scopes are not kept apart: equal names share one entry, so the counts add up over
// all of them and conflicting types cancel out.
void FunctionScope::readLocals(NodeId body) {
  const std::string_view text = tree_.source();
  std::vector<NodeId> parts;
  // The ids of a subtree are contiguous and end at its root, so this plain loop visits nested
  // blocks and literals too. The order matters for types: after c := newConn(), a later d := c
  // finds c already entered.
  const NodeId first = tree_.subtreeBegin(body);
  // Ascending ids are post-order: each statement after the statements before it in the text.
  for (NodeId id = first; id <= body; ++id) {
    const NodeKind kind = tree_.kind(id);
    if (kind == NodeKind::FuncType && !tree_.text(id).empty()) {
      // A literal's parameters are locals of the function around it.
      std::vector<Parameter> literalParameters;
      readParameters(tree_, id, literalParameters);
      for (const Parameter& parameter : literalParameters) {
        if (parameter.name.empty()) continue;
        auto [it, added] = locals_.try_emplace(parameter.name, parameter.type);
        // Two uses of a name with different types, say c *Conn in one literal and c *Pool in
        // another, leave it a local of unknown type. It then resolves to nothing, rather than to
        // the wrong struct, and no later declaration gives it a type again.
        if (!added && it->second != parameter.type) it->second = {};
        ++assignments_[parameter.name];
      }
      continue;
    }
    if (kind != NodeKind::AssignStmt && kind != NodeKind::RangeStmt &&
        kind != NodeKind::IncDecStmt && kind != NodeKind::ValueSpec)
      continue;
    parts.clear();
    if (tree_.hasChildren(id)) tree_.children(id, parts);
    if (parts.empty()) continue;
    if (kind == NodeKind::IncDecStmt) {
      // Only a bare name counts: s.n++ changes a field but leaves s naming the same value.
      if (tree_.kind(parts[0]) == NodeKind::Ident) ++assignments_[tree_.text(parts[0])];
      continue;
    }
    // The first `names` parts are the left-hand side and the rest are the values; `declares` tells
    // whether new variables are introduced, as := does, or existing ones assigned.
    const auto [names, declares] = analyzer::assignedNames(tree_, parts);
    if (kind == NodeKind::RangeStmt) {
      // [key], [value], range expression, body.
      if (parts.size() < 3) continue;
      // The body is last and the ranged expression just before it, whether one or two variables
      // precede them. With fewer than three parts there is no variable to record.
      const NodeId ranged = parts[parts.size() - 2];
      const std::string_view element = elementType(typeOfExpression(ranged));
      for (size_t i = 0; i < parts.size() - 2; ++i) {
        if (tree_.kind(parts[i]) != NodeKind::Ident) continue;
        const std::string_view name = tree_.text(parts[i]);
        // Two is the threshold of varies and rules out fresh, which wants exactly one, so a single
        // range statement is enough to mark its variables as changing.
        assignments_[name] += 2;  // a new value each iteration
        // Only the second variable gets the element type. The others are entered with an empty
        // type all the same, so that they still hide a package-level variable or function of that
        // name.
        if (declares && i == 1 && !element.empty()) locals_.try_emplace(name, element);
        else if (declares) locals_.try_emplace(name, std::string_view{});
      }
      continue;
    }
    if (kind == NodeKind::ValueSpec) {
      // var names [type] [= values] inside the function.
      size_t count = 0;
      while (count < parts.size() && tree_.kind(parts[count]) == NodeKind::Ident) ++count;
      std::string_view type;
      if (count < parts.size() && count > 0) {
        const syntax::Node& last = tree_.node(parts[count - 1]);
        const std::string_view between =
            text.substr(last.end, tree_.node(parts[count]).start - last.end);
        // An equals sign between the last name and the next part means that part is a value, not a
        // type: var c = newConn() leaves the type empty, while var mu *sync.Mutex yields
        // "*sync.Mutex".
        if (between.find('=') == std::string_view::npos) type = tree_.text(parts[count]);
      } else if (count == parts.size() && count >= 2) {
        // var mu sync.Mutex with an Ident type: the last Ident is the type.
        type = tree_.text(parts[count - 1]);
        --count;
      }
      for (size_t i = 0; i < count; ++i) {
        const std::string_view name = tree_.text(parts[i]);
        // Holds only when the parts are the names and one type, with no values. For var a, b Conn
        // there are 3 parts and count is 2, which equals 3 - 1; adding an initializer makes the
        // sides differ, since the value may come from elsewhere.
        if (count == parts.size() - (type.empty() ? 0 : 1) && !type.empty())
          madeHere_.insert(name);  // var x T: a zero value of its own
        auto [it, added] = locals_.try_emplace(name, type);
        if (!added && it->second != type) it->second = {};
        ++assignments_[name];
      }
      continue;
    }
    const size_t values = parts.size() - names;
    for (size_t i = 0; i < names; ++i) {
      if (tree_.kind(parts[i]) != NodeKind::Ident) continue;
      const std::string_view name = tree_.text(parts[i]);
      // Counted before the test of `declares`, so that plain assignments count too: c := &Conn{}
      // followed by c = other gives 2, and c is no longer fresh.
      ++assignments_[name];
      if (!declares) continue;
      // Values pair up with names only when there are as many of each; otherwise parts[names + i]
      // could run past the end. The type is worked out before the name is entered below, so in s
      // := s.conn the right-hand s is still the outer one.
      std::string_view type =
          values == names ? typeOfExpression(parts[names + i]) : std::string_view{};
      // c, err := newConn(): the first of the call's results.
      if (i == 0 && names > 1 && values == 1 && tree_.kind(parts[names]) == NodeKind::CallExpr) {
        if (const std::optional<CallTarget> target = callTarget(parts[names]))
          type = declarations_.functions[target->function].firstResult;
      }
      if (values == names && makesValue(tree_, parts[names + i])) madeHere_.insert(name);
      auto [it, added] = locals_.try_emplace(name, type);
      if (!added && it->second != type) it->second = {};
    }
  }
}

// Whether the name holds a value this function made and has held nothing else. madeHere_ is never
// cleared when a name is reassigned, so the count of exactly 1 is what excludes a variable that
// later got another value.
bool FunctionScope::fresh(std::string_view name) const {
  const auto assigned = assignments_.find(name);
  return madeHere_.contains(name) && assigned != assignments_.end() && assigned->second == 1;
}

// Callers ask this before looking a name up among the package's functions and types, because a
// local of the same name hides those.
bool FunctionScope::isLocal(std::string_view name) const {
  if (name == receiverName_) return true;
  if (locals_.contains(name)) return true;
  return std::any_of(parameters_.begin(), parameters_.end(),
                     [&](const Parameter& parameter) { return parameter.name == name; });
}

bool FunctionScope::varies(std::string_view name) const {
  const auto it = assignments_.find(name);
  return it != assignments_.end() && it->second >= 2;
}

// Looks among the struct's own fields before any embedded struct, as an outer field hides a
// promoted one in Go. The owner returned is the struct that declares the field, not the one the
// search began at. The depth limit also ends the recursion for a struct that embeds a pointer to
// itself.
std::optional<FunctionScope::FieldFound> FunctionScope::field(std::string_view type,
                                                              std::string_view name,
                                                              int depth) const {
  const std::string_view base = baseTypeName(type);
  const auto found = declarations_.structs.find(base);
  if (found == declarations_.structs.end()) return std::nullopt;
  for (const FieldDeclaration& candidate : found->second.fields) {
    if (candidate.name == name) return FieldFound{candidate.type, base};
  }
  if (depth >= kMaxEmbeddingDepth) return std::nullopt;
  for (const FieldDeclaration& candidate : found->second.fields) {
    if (!candidate.embedded) continue;
    if (auto inner = field(candidate.type, name, depth + 1)) return inner;
  }
  return std::nullopt;
}

// Answers for embedding only: a type that is itself a mutex gives false, which is why isSyncLock
// tests isMutexType beside it.
bool FunctionScope::embedsMutex(std::string_view type, int depth) const {
  const auto found = declarations_.structs.find(baseTypeName(type));
  if (found == declarations_.structs.end()) return false;
  for (const FieldDeclaration& candidate : found->second.fields) {
    if (!candidate.embedded) continue;
    if (isMutexType(baseTypeName(candidate.type))) return true;
    if (depth < kMaxEmbeddingDepth && embedsMutex(candidate.type, depth + 1)) return true;
  }
  return false;
}

// Follows Go's shadowing from the inside out. A local of unknown type returns its empty type at
// once; falling through would give it the type of a package variable it hides. nameLock repeats
// this order and must stay in step with it.
std::string_view FunctionScope::typeOfRoot(std::string_view root) const {
  if (const auto local = locals_.find(root); local != locals_.end()) return local->second;
  for (const Parameter& parameter : parameters_) {
    if (parameter.name == root) return parameter.type;
  }
  if (!receiverName_.empty() && root == receiverName_) return receiverType_;
  if (const auto variable = declarations_.variables.find(root);
      variable != declarations_.variables.end())
    return variable->second;
  return {};
}

// Resolves one selector at a time: for "s.conn.mu" the type goes from that of s to that of its
// field conn, then to that of mu. The first selector not found empties the type and ends the walk,
// so a partial result is never returned.
std::string_view FunctionScope::typeOfPath(std::string_view path) const {
  size_t dot = path.find('.');
  std::string_view type = typeOfRoot(path.substr(0, dot));
  while (dot != std::string_view::npos && !type.empty()) {
    const size_t next = path.find('.', dot + 1);
    // For "s.conn.mu" with dot at 1 and next at 6, this takes 4 characters from position 2,
    // "conn". For the last selector, npos as the length takes the rest.
    const std::string_view name = path.substr(dot + 1, next == std::string_view::npos ? next : next - dot - 1);
    const std::optional<FieldFound> found = field(type, name);
    type = found ? found->type : std::string_view{};
    dot = next;
  }
  return type;
}

bool FunctionScope::isSyncLock(std::string_view receiverText) const {
  if (!isNamePath(receiverText)) return false;
  const std::string_view type = typeOfPath(receiverText);
  // A field of an unnamed struct type (`logging struct { sync.RWMutex; ... }`) can only be
  // locked through the mutex it embeds.
  if (type.starts_with("struct") && (type.find("sync.Mutex") != std::string_view::npos ||
                                     type.find("sync.RWMutex") != std::string_view::npos))
    return true;
  return isMutexType(baseTypeName(type)) || embedsMutex(type);
}

// Gives the type as far as the declarations tell, or empty. Parentheses and & are peeled off by
// going round the loop, at most 8 steps. Dropping the & loses the pointer, which does no harm to
// lookups that go by base type name.
std::string_view FunctionScope::typeOfExpression(NodeId expr) const {
  for (int depth = 0; depth < 8; ++depth) {
    switch (tree_.kind(expr)) {
      case NodeKind::Ident:
      case NodeKind::SelectorExpr: {
        const std::string_view path = text_.render(tree_, expr);
        if (!isNamePath(path)) return {};
        // The result is a view of a recorded type, never of the path, so it stays valid after the
        // temporary string is gone.
        return typeOfPath(std::string(path));
      }
      case NodeKind::ParenExpr:
        if (!tree_.hasChildren(expr)) return {};
        expr = tree_.lastChild(expr);
        continue;
      case NodeKind::UnaryExpr:
        if (!tree_.hasChildren(expr) || !tree_.text(expr).starts_with("&")) return {};
        expr = tree_.lastChild(expr);
        continue;
      case NodeKind::CompositeLit: {
        if (!tree_.hasChildren(expr)) return {};
        const NodeId type = tree_.firstChild(expr);
        const NodeKind kind = tree_.kind(type);
        // Only a named type is given. For []T{...} or a map literal the answer is empty, since the
        // value is not itself a T.
        return kind == NodeKind::Ident || kind == NodeKind::SelectorExpr ? tree_.text(type)
                                                                          : std::string_view{};
      }
      case NodeKind::TypeAssertExpr: {
        if (!tree_.hasChildren(expr)) return {};
        const NodeId type = tree_.lastChild(expr);
        return type != tree_.firstChild(expr) ? tree_.text(type) : std::string_view{};
      }
      case NodeKind::CallExpr: {
        if (!tree_.hasChildren(expr)) return {};
        std::vector<NodeId> parts;
        tree_.children(expr, parts);
        if (parts.size() == 2 && tree_.text(parts[0]) == "new" && !isLocal("new"))
          return tree_.text(parts[1]);
        // A conversion to a declared type: Gauge(name).
        if (parts.size() == 2 && tree_.kind(parts[0]) == NodeKind::Ident) {
          const std::string_view name = tree_.text(parts[0]);
          // A conversion is parsed as a call, so it has to be recognised before callTarget, which
          // knows only functions. A local of that name hides the type, hence the first test.
          if (!isLocal(name) &&
              (declarations_.structs.contains(name) || declarations_.otherTypes.contains(name)))
            return name;
        }
        const std::optional<CallTarget> target = callTarget(expr);
        return target ? declarations_.functions[target->function].result : std::string_view{};
      }
      default:
        return {};
    }
  }
  return {};
}

// Finds a method on the type or, failing that, on its embedded fields, depth first. `via` collects
// the embedded fields passed through: if Server embeds Conn and Conn declares flush, looking up
// flush on Server leaves ".Conn" in it.
std::optional<uint32_t> FunctionScope::method(std::string_view type, std::string_view name,
                                              std::string& via, int depth) const {
  const std::string_view base = baseTypeName(type);
  if (base.empty()) return std::nullopt;
  if (const auto found = declarations_.functionIndex.find(functionKey(base, name));
      found != declarations_.functionIndex.end())
    return found->second;
  const auto declared = declarations_.structs.find(base);
  if (declared == declarations_.structs.end() || depth >= kMaxEmbeddingDepth) return std::nullopt;
  for (const FieldDeclaration& candidate : declared->second.fields) {
    if (!candidate.embedded) continue;
    const size_t before = via.size();
    via += '.';
    via += candidate.name;
    if (auto inner = method(candidate.type, name, via, depth + 1)) return inner;
    // Undoes this field's part before the next one is tried; otherwise a failed branch would stay
    // in the path of the one that succeeds.
    via.resize(before);
  }
  return std::nullopt;
}

// Resolves a call to a declared function of the package, or nothing. It and typeOfExpression call
// each other, each time on a smaller part of the expression, so a chain such as a.b().c() comes to
// an end.
std::optional<CallTarget> FunctionScope::callTarget(NodeId call) const {
  if (tree_.kind(call) != NodeKind::CallExpr || !tree_.hasChildren(call)) return std::nullopt;
  std::vector<NodeId> parts;
  tree_.children(call, parts);
  const NodeId fun = parts.front();
  CallTarget target;
  if (tree_.kind(fun) == NodeKind::Ident) {
    const std::string_view name = tree_.text(fun);
    // Calling a local runs whatever function value it holds, not the package function of the same
    // name.
    if (isLocal(name)) return std::nullopt;
    const auto found = declarations_.functionIndex.find(std::string(name));
    if (found == declarations_.functionIndex.end()) return std::nullopt;
    target.function = found->second;
  } else if (tree_.kind(fun) == NodeKind::SelectorExpr && tree_.hasChildren(fun)) {
    const NodeId operand = tree_.operand(fun);
    const NodeId selected = tree_.selectedName(fun);
    if (selected == operand || tree_.kind(selected) != NodeKind::Ident) return std::nullopt;
    const std::string_view type = typeOfExpression(operand);
    // This is also where a call into an imported package drops out: in fmt.Println the operand is
    // neither a variable nor a local, so it has no type.
    if (type.empty()) return std::nullopt;
    std::string via;
    const std::optional<uint32_t> found = method(type, tree_.text(selected), via);
    if (!found) return std::nullopt;
    target.function = *found;
    const std::string_view receiver = text_.render(tree_, operand);
    // Names the object the method really runs on: s.flush() promoted from an embedded Conn gets
    // the receiver "s.Conn". When the operand is not a name path the callee is still reported,
    // with an empty receiver.
    target.receiver = isNamePath(receiver) ? std::string(receiver) + via : std::string();
    // Limited to a bare name: c may have been made here while c.peer refers to something made
    // elsewhere.
    target.freshReceiver = isNamePath(receiver) && receiver.find('.') == std::string_view::npos &&
                           fresh(receiver);
  } else {
    return std::nullopt;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    NodeId argument = parts[i];
    if (tree_.kind(argument) == NodeKind::UnaryExpr && tree_.text(argument).starts_with("&") &&
        tree_.hasChildren(argument))
      argument = tree_.lastChild(argument);
    const NodeKind kind = tree_.kind(argument);
    std::string_view text;
    if (kind == NodeKind::Ident || kind == NodeKind::SelectorExpr) {
      text = text_.render(tree_, argument);
      if (!isNamePath(text)) text = {};
    }
    // Added even when empty, so that positions match the parameters: f(1, &s.mu) gives "" and
    // "s.mu", and s.mu stays at index 1.
    target.arguments.emplace_back(text);
  }
  return target;
}

// Describes a lock in two ways: by root and rest, relative to this function, and by lockClass, a
// name shared by all functions of the package. A text that is no name path, or whose root is not
// known, returns with no class.
LockName FunctionScope::nameLock(std::string_view receiverText) const {
  LockName name;
  if (!isNamePath(receiverText)) return name;
  const size_t dot = receiverText.find('.');
  const std::string_view root = receiverText.substr(0, dot);
  // Keeps its leading dot: "s.conn.mu" splits into the root "s" and ".conn.mu".
  name.rest = dot == std::string_view::npos ? std::string() : std::string(receiverText.substr(dot));
  std::string_view rootType;
  if (const auto local = locals_.find(root); local != locals_.end()) {
    name.root = Root::Local;
    rootType = local->second;
    name.fresh = fresh(root);
  } else if (const auto parameter =
                 std::find_if(parameters_.begin(), parameters_.end(),
                              [&](const Parameter& p) { return p.name == root; });
             parameter != parameters_.end()) {
    name.root = Root::Parameter;
    name.parameter = static_cast<uint32_t>(parameter - parameters_.begin());
    rootType = parameter->type;
    const std::string_view base = baseTypeName(rootType);
    // A struct of the package or a mutex passed by value is a copy, so locking it does not touch
    // the caller's. A pointer is shared, and so is taken to be any type not known to be such a
    // value, an interface for example.
    name.shared = rootType.starts_with("*") ||
                  (!declarations_.structs.contains(base) && !isMutexType(base));
  } else if (!receiverName_.empty() && root == receiverName_) {
    name.root = Root::Receiver;
    rootType = receiverType_;
    // A value receiver is a copy as well, so its locks are not the caller's.
    name.shared = pointerReceiver_;
  } else if (const auto variable = declarations_.variables.find(root);
             variable != declarations_.variables.end()) {
    name.root = Root::Variable;
    rootType = variable->second;
    name.shared = true;
  } else {
    return name;
  }
  // Follow the selectors through the declared structs to the last one: its owner names it.
  std::string_view type = rootType;
  // owner, last and type advance together. For "s.conn.mu", with conn a *Conn, they end as "Conn",
  // "mu" and the mutex type, giving the class "Conn.mu" whichever variable the path started from.
  // A selector not found clears both owner and type.
  std::string_view owner;
  std::string_view last = root;
  for (size_t at = dot; at != std::string_view::npos && !type.empty();) {
    const size_t next = receiverText.find('.', at + 1);
    last = receiverText.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    const std::optional<FieldFound> found = field(type, last);
    owner = found ? found->owner : std::string_view{};
    type = found ? found->type : std::string_view{};
    at = next;
  }
  // Tested before the owner, so that a struct locked through its embedded mutex has one class, its
  // own type, whether it is reached as a variable or as a field of another struct.
  if (!type.empty() && embedsMutex(type)) {
    name.lockClass = baseTypeName(type);  // d.Lock() on a struct that embeds its mutex
  } else if (!owner.empty()) {
    name.lockClass = std::string(owner) + "." + std::string(last);
  } else if (name.root == Root::Variable && (dot == std::string_view::npos || rootType.empty())) {
    // Package variables need no owner, as their text means the same in every function where it is
    // not hidden. With a dot this applies only if the variable's type is unknown; a known type
    // whose field was not found leaves the class empty, as does a plain local mutex.
    name.lockClass = std::string(receiverText);  // a package-level lock: one in the package
  }
  return name;
}

}  // namespace varnel::package
