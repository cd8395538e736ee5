// Reading a package's declarations from its files' trees (see declarations.h).
#include "package/declarations.h"

#include <algorithm>

namespace varnel::package {

using syntax::NodeId;
using syntax::NodeKind;
using syntax::Tree;

namespace {

// The children of `node`, reused.
struct Children {
  std::vector<NodeId> ids;
  // The list handed back is this object's own and is overwritten by its next call, so each depth
  // of a nested walk needs a Children of its own. A node without children gives an empty list.
  const std::vector<NodeId>& of(const Tree& tree, NodeId node) {
    ids.clear();
    if (tree.hasChildren(node)) tree.children(node, ids);
    return ids;
  }
};

// Field: names, type, [tag]. A field of one child (besides a tag) is embedded.
void readStruct(const Tree& tree, NodeId structType, StructDeclaration& out) {
  // One list per loop depth: the struct's children, a list's fields and a field's parts.
  Children lists, fields, parts;
  for (NodeId list : lists.of(tree, structType)) {
    if (tree.kind(list) != NodeKind::FieldList) continue;
    for (NodeId field : fields.of(tree, list)) {
      if (tree.kind(field) != NodeKind::Field) continue;
      // Copied rather than referenced, because the tag is dropped from it below.
      std::vector<NodeId> children = parts.of(tree, field);
      // With the tag gone the type is the last child and the names stand before it: for A, B int
      // with a tag, the parts A, B, int, literal become A, B, int, and the loop below adds A and
      // B, both of type int.
      if (!children.empty() && tree.kind(children.back()) == NodeKind::BasicLit) children.pop_back();
      if (children.empty()) continue;
      const std::string_view type = tree.text(children.back());
      if (children.size() == 1) {
        std::string_view name = baseTypeName(type);
        // An embedded field goes by its type's bare name: *sync.Mutex loses its star, then its
        // qualifier, and is stored as Mutex. The type keeps the text as written, star included.
        if (const size_t dot = name.rfind('.'); dot != std::string_view::npos)
          name = name.substr(dot + 1);
        out.fields.push_back({name, type, true});
        continue;
      }
      for (size_t i = 0; i + 1 < children.size(); ++i) {
        if (tree.kind(children[i]) == NodeKind::Ident)
          out.fields.push_back({tree.text(children[i]), type, false});
      }
    }
  }
}

// An interface's elements: a method (name, FuncType) or an embedded type.
bool mirrorsTestingTB(const Tree& tree, NodeId interfaceType) {
  // A subtree's nodes are numbered together and end with its root, so counting from subtreeBegin
  // up to interfaceType visits everything inside the interface without recursion.
  const NodeId first = tree.subtreeBegin(interfaceType);
  for (NodeId id = first; id < interfaceType; ++id) {
    if (tree.kind(id) != NodeKind::Field || !tree.hasChildren(id)) continue;
    std::vector<NodeId> parts;
    tree.children(id, parts);
    const std::string_view head = tree.text(parts.front());
    // One part is an embedded type. Two parts are a method's name and its function type, so there
    // the head is the method's name.
    if (parts.size() == 1 && baseTypeName(head) == "testing.TB") return true;
    if (parts.size() == 2 && (head == "Fatal" || head == "Fatalf" || head == "FailNow")) return true;
  }
  return false;
}

// TypeSpec: name, [type parameters], type.
void readTypeSpec(const Tree& tree, NodeId spec, PackageDeclarations& out) {
  Children parts;
  const std::vector<NodeId>& children = parts.of(tree, spec);
  // Only the first and last children are used, so type parameters between them are passed over. A
  // spec without a leading name or without a type declares nothing here.
  if (children.size() < 2 || tree.kind(children.front()) != NodeKind::Ident) return;
  const std::string_view name = tree.text(children.front());
  const NodeId type = children.back();
  if (tree.kind(type) != NodeKind::StructType) {
    out.otherTypes.insert(name);
    if (tree.kind(type) == NodeKind::InterfaceType && mirrorsTestingTB(tree, type))
      out.testingLike.insert(name);
    return;
  }
  // The first declaration of a name wins, and a repeated one isn't even read, so its fields can't
  // be added to those of the first.
  auto [it, added] = out.structs.try_emplace(name);
  if (added) readStruct(tree, type, it->second);
}

// The type a package-level variable's value gives it, when it reads plainly: T{...}, &T{...},
// new(T).
std::string_view typeOfValue(const Tree& tree, NodeId value) {
  // Only this copy steps past the &. The new(T) test further down looks at the value itself.
  NodeId literal = value;
  if (tree.kind(literal) == NodeKind::UnaryExpr && tree.hasChildren(literal) &&
      tree.text(literal).starts_with("&"))
    literal = tree.lastChild(literal);
  // For &Conn{...} the literal is the operand and its first child is Conn, so the answer is Conn,
  // without a star. Literals of other types, such as []T{...}, match neither kind below and leave
  // the type empty.
  if (tree.kind(literal) == NodeKind::CompositeLit && tree.hasChildren(literal)) {
    const NodeId type = tree.firstChild(literal);
    if (tree.kind(type) == NodeKind::Ident || tree.kind(type) == NodeKind::SelectorExpr)
      return tree.text(type);
  }
  if (tree.kind(value) == NodeKind::CallExpr && tree.hasChildren(value)) {
    std::vector<NodeId> parts;
    tree.children(value, parts);
    // The callee and exactly one argument: new(Conn) gives Conn.
    if (parts.size() == 2 && tree.text(parts[0]) == "new") return tree.text(parts[1]);
  }
  return {};
}

// ValueSpec: names, [type], [values]. The names are the children before the type or "=".
void readValueSpec(const Tree& tree, NodeId spec, PackageDeclarations& out) {
  // Names, a type and values can all be plain identifiers, so the node kinds alone can't tell
  // where the names end. The source text between neighbouring children decides: a comma there
  // means another name follows.
  Children parts;
  const std::vector<NodeId>& children = parts.of(tree, spec);
  const std::string_view text = tree.source();
  size_t names = 0;
  while (names < children.size() && tree.kind(children[names]) == NodeKind::Ident) {
    ++names;
    if (names == children.size()) break;
    // In a, b = x, y the text after a holds a comma, so b is a name too. The text after b holds
    // only the equals sign, so the count stops at 2, though x is also an identifier.
    const std::string_view between = text.substr(
        tree.node(children[names - 1]).end,
        tree.node(children[names]).start - tree.node(children[names - 1]).end);
    if (between.find(',') == std::string_view::npos) break;
  }
  if (names == 0) return;  // a broken text: no name first
  std::string_view type;
  size_t values = names;
  if (names < children.size()) {
    const std::string_view between =
        text.substr(tree.node(children[names - 1]).end,
                    tree.node(children[names]).start - tree.node(children[names - 1]).end);
    // Without an equals sign after the last name, the next child is the type and the values start
    // one later: m T = v gives names 1, type T and values 2. With one, the type stays empty and
    // the values follow the names directly.
    if (between.find('=') == std::string_view::npos) {
      type = tree.text(children[names]);
      values = names + 1;
    }
  }
  // values is never past the end, so the unsigned subtraction can't wrap. For a, b = f() it gives
  // 1 against 2 names: one call fills both, and no value can be matched to a name.
  const bool onePerName = children.size() - values == names;
  for (size_t i = 0; i < names; ++i) {
    std::string_view declared = type;
    // A written type takes precedence over one read from the value. A variable whose type stays
    // unknown is still recorded, with an empty type.
    if (declared.empty() && onePerName) declared = typeOfValue(tree, children[values + i]);
    out.variables.try_emplace(tree.text(children[i]), declared);
  }
}

void readGenDecl(const Tree& tree, NodeId decl, PackageDeclarations& out) {
  Children specs;
  for (NodeId spec : specs.of(tree, decl)) {
    switch (tree.kind(spec)) {
      case NodeKind::TypeSpec:
        readTypeSpec(tree, spec, out);
        break;
      case NodeKind::ValueSpec:
        // A const declaration holds ValueSpec nodes as well, so the keyword that opens the
        // declaration tells them apart.
        if (tree.text(decl).starts_with("var")) readValueSpec(tree, spec, out);
        break;
      default:
        break;
    }
  }
}

// FuncDecl: [receiver FieldList], name Ident, FuncType, [body Block].
void readFuncDecl(const Tree& tree, uint32_t file, NodeId decl, PackageDeclarations& out) {
  // The outer loop walks parts to its end, so the lists nested in it must use the other two.
  Children parts, fields, fieldParts;
  FunctionDeclaration function;
  function.file = file;
  function.node = decl;
  for (NodeId child : parts.of(tree, decl)) {
    switch (tree.kind(child)) {
      // A field list directly under the declaration is the receiver. Those of the parameters and
      // results lie inside the FuncType.
      case NodeKind::FieldList:
        for (NodeId field : fields.of(tree, child)) {
          const std::vector<NodeId>& receiver = fieldParts.of(tree, field);
          if (receiver.empty()) continue;
          // The type comes last, whether or not the receiver is named. For (l *List[T]) this sets
          // pointerReceiver, receiverType List and receiverName l.
          const std::string_view type = tree.text(receiver.back());
          function.pointerReceiver = type.find('*') != std::string_view::npos;
          function.receiverType = baseTypeName(type);
          if (receiver.size() == 2) function.receiverName = tree.text(receiver.front());
        }
        break;
      case NodeKind::Ident:
        function.name = tree.text(child);
        break;
      case NodeKind::FuncType: {
        readParameters(tree, child, function.parameters);
        const NodeId results = tree.lastChild(child);
        std::vector<NodeId> lists;
        tree.children(child, lists);
        // The last list holds results only if a parameter list stands before it. In func f[T
        // any](x T) the list before the last opens with a bracket, so the last one is the
        // parameters and there are no results.
        if (lists.size() >= 2 && tree.kind(results) == NodeKind::FieldList &&
            !tree.text(lists[lists.size() - 2]).starts_with("[")) {
          std::vector<NodeId> resultFields;
          tree.children(results, resultFields);
          if (!resultFields.empty()) {
            const std::vector<NodeId>& result = fieldParts.of(tree, resultFields.front());
            // (T) sets result to T. (T, error) and (n T, err error) both set firstResult to T, the
            // last part of the first field.
            if (resultFields.size() == 1 && result.size() == 1) {
              function.result = tree.text(result.front());
            } else if (!result.empty()) {
              function.firstResult = tree.text(result.back());
            }
          }
        } else if (tree.kind(results) != NodeKind::FieldList && tree.hasChildren(child)) {
          function.result = tree.text(results);  // func f() T
        }
        break;
      }
      default:
        break;
    }
  }
  // Broken text can leave a declaration without a name, and nothing could look it up.
  if (function.name.empty()) return;
  // The position the function is about to take. A second declaration of the same key is still
  // appended to functions, but the index keeps pointing at the first.
  const auto index = static_cast<uint32_t>(out.functions.size());
  out.functionIndex.try_emplace(functionKey(function.receiverType, function.name), index);
  out.functions.push_back(std::move(function));
}

}  // namespace

// A plain function's key has no dot, so function Close and method Conn.Close never share an entry.
std::string functionKey(std::string_view receiverType, std::string_view name) {
  std::string key(receiverType);
  if (!key.empty()) key += '.';
  key += name;
  return key;
}

// The result is a view into the text passed in and lives only as long as that text.
std::string_view baseTypeName(std::string_view type) {
  while (!type.empty() && (type.front() == '*' || type.front() == '(' || type.front() == ' '))
    type.remove_prefix(1);
  // A bracket at the very start belongs to a slice or array, not to type arguments, so []T is left
  // whole. For (*List[T]) the cut at the bracket also takes the closing parenthesis.
  if (const size_t bracket = type.find('['); bracket != std::string_view::npos && bracket > 0)
    type = type.substr(0, bracket);
  while (!type.empty() && (type.back() == ')' || type.back() == ' ')) type.remove_suffix(1);
  return type;
}

std::string_view elementType(std::string_view type) {
  if (!type.starts_with("[") && !type.starts_with("map[")) return {};
  // Past the bracket that closes the first one opened.
  int depth = 0;
  // Counting depth matters when a map's key has brackets of its own: in map[[2]int]*Conn the depth
  // goes 1, 2, 1, 0, and the rest after the last of these is *Conn.
  for (size_t i = 0; i < type.size(); ++i) {
    if (type[i] == '[') ++depth;
    if (type[i] == ']' && --depth == 0) return type.substr(i + 1);
  }
  return {};
}

void readParameters(const Tree& tree, NodeId funcType, std::vector<Parameter>& out) {
  out.clear();
  std::vector<NodeId> lists, fields, parts;
  tree.children(funcType, lists);
  for (NodeId list : lists) {
    // Type parameters come as a field list too, recognised by their opening bracket. They must be
    // skipped, or the loop would stop at them and miss the real parameters.
    if (tree.kind(list) != NodeKind::FieldList || tree.text(list).starts_with("[")) continue;
    tree.children(list, fields);
    for (NodeId field : fields) {
      if (tree.kind(field) != NodeKind::Field) continue;
      parts.clear();
      if (tree.hasChildren(field)) tree.children(field, parts);
      if (parts.empty()) continue;
      const std::string_view type = tree.text(parts.back());
      // A lone part is the type of an unnamed parameter, which still takes an entry so that
      // positions match the arguments of a call. Several names sharing a type get one entry each:
      // a, b int gives two.
      if (parts.size() == 1) out.push_back({{}, type});
      for (size_t i = 0; i + 1 < parts.size(); ++i) out.push_back({tree.text(parts[i]), type});
    }
    break;  // the parameters; the results follow
  }
}

// Function indexes here count from this file's first function. mergeDeclarations shifts them to
// the package's numbering.
PackageDeclarations readFileDeclarations(const Tree& tree, uint32_t file) {
  PackageDeclarations out;
  if (tree.nodes().empty() || !tree.hasChildren(tree.root())) return out;
  std::vector<NodeId> declarations;
  tree.children(tree.root(), declarations);
  for (NodeId decl : declarations) {
    if (tree.kind(decl) == NodeKind::GenDecl) readGenDecl(tree, decl, out);
    if (tree.kind(decl) == NodeKind::FuncDecl) readFuncDecl(tree, file, decl, out);
  }
  return out;
}

// Inserting never replaces an entry, which is what makes the first file win. The views are copied,
// not their text, so whatever owns the files' text must outlive the result. Each function keeps
// its file number, so every file must have been read under its own number.
PackageDeclarations mergeDeclarations(std::span<const PackageDeclarations* const> files) {
  PackageDeclarations out;
  for (const PackageDeclarations* file : files) {
    for (const auto& [name, declaration] : file->structs) out.structs.try_emplace(name, declaration);
    out.otherTypes.insert(file->otherTypes.begin(), file->otherTypes.end());
    out.testingLike.insert(file->testingLike.begin(), file->testingLike.end());
    for (const auto& [name, type] : file->variables) out.variables.try_emplace(name, type);
    // Must be taken before this file's functions are appended: with 3 functions already merged,
    // the file's index 1 becomes 4.
    const auto first = static_cast<uint32_t>(out.functions.size());
    for (const auto& [key, index] : file->functionIndex) out.functionIndex.try_emplace(key, first + index);
    out.functions.insert(out.functions.end(), file->functions.begin(), file->functions.end());
  }
  return out;
}

// Works in two passes: the first adds up the length of every view, the second copies each into one
// buffer of that size. The buffer never grows, so views already handed out stay valid. Both passes
// must cover the same views: a new text member in a declaration needs a count here and an own
// below, or the copy overruns the buffer or keeps pointing into the old text.
OwnedDeclarations ownDeclarations(const PackageDeclarations& read) {
  size_t total = 0;
  const auto count = [&](std::string_view view) { total += view.size(); };
  for (const auto& [name, declaration] : read.structs) {
    count(name);
    for (const FieldDeclaration& field : declaration.fields) {
      count(field.name);
      count(field.type);
    }
  }
  for (std::string_view name : read.otherTypes) count(name);
  for (std::string_view name : read.testingLike) count(name);
  for (const auto& [name, type] : read.variables) {
    count(name);
    count(type);
  }
  for (const FunctionDeclaration& function : read.functions) {
    count(function.name);
    count(function.receiverType);
    count(function.receiverName);
    count(function.result);
    count(function.firstResult);
    for (const Parameter& parameter : function.parameters) {
      count(parameter.name);
      count(parameter.type);
    }
  }

  OwnedDeclarations owned;
  owned.text = std::make_unique<char[]>(total);
  size_t used = 0;
  // Appends the text to the buffer and returns a view of the copy. No terminator is stored, as
  // each view carries its length.
  const auto own = [&](std::string_view view) {
    std::copy(view.begin(), view.end(), owned.text.get() + used);
    const std::string_view copy(owned.text.get() + used, view.size());
    used += view.size();
    return copy;
  };
  PackageDeclarations& out = owned.declarations;
  for (const auto& [name, declaration] : read.structs) {
    // The key must be the owned copy as well, since the map stores only a view of it.
    StructDeclaration& copy = out.structs[own(name)];
    for (const FieldDeclaration& field : declaration.fields)
      copy.fields.push_back({own(field.name), own(field.type), field.embedded});
  }
  for (std::string_view name : read.otherTypes) out.otherTypes.insert(own(name));
  for (std::string_view name : read.testingLike) out.testingLike.insert(own(name));
  for (const auto& [name, type] : read.variables) out.variables.emplace(own(name), own(type));
  // Its keys are strings that own their text, and the functions are copied below in the same
  // order, so the indexes still hold.
  out.functionIndex = read.functionIndex;
  for (const FunctionDeclaration& function : read.functions) {
    // Carries over the file, node and pointer flag. Every view in the copy, those of its
    // parameters included, must then be redirected into the buffer.
    FunctionDeclaration copy = function;
    copy.name = own(function.name);
    copy.receiverType = own(function.receiverType);
    copy.receiverName = own(function.receiverName);
    copy.result = own(function.result);
    copy.firstResult = own(function.firstResult);
    for (Parameter& parameter : copy.parameters) {
      parameter.name = own(parameter.name);
      parameter.type = own(parameter.type);
    }
    out.functions.push_back(std::move(copy));
  }
  return owned;
}

// Hash containers have no dependable order, so their names are sorted first. File numbers and
// nodes are left out, so moving a declaration down a few lines changes nothing.
std::string whatIsDeclared(const PackageDeclarations& declarations) {
  std::string out;
  // The zero byte ends each text, so that ab, c and a, bc come out different. The bytes 1 and 2
  // close lists and sections in the same way.
  const auto add = [&](std::string_view text) {
    out += text;
    out += '\0';
  };
  const auto addSorted = [&](std::vector<std::string_view> names) {
    std::sort(names.begin(), names.end());
    for (std::string_view name : names) add(name);
    out += '\1';
  };
  std::vector<std::string_view> names;
  for (const auto& [name, declaration] : declarations.structs) names.push_back(name);
  std::sort(names.begin(), names.end());
  for (std::string_view name : names) {
    add(name);
    // Fields stay in declared order, so reordering them changes the text.
    for (const FieldDeclaration& field : declarations.structs.at(name).fields) {
      add(field.name);
      add(field.type);
      // Tells an embedded sync.Mutex from a field written Mutex sync.Mutex, which has the same
      // name and type.
      out += field.embedded ? 'e' : 'f';
    }
    out += '\1';
  }
  out += '\2';
  addSorted({declarations.otherTypes.begin(), declarations.otherTypes.end()});
  addSorted({declarations.testingLike.begin(), declarations.testingLike.end()});
  names.clear();
  for (const auto& [name, type] : declarations.variables) names.push_back(name);
  std::sort(names.begin(), names.end());
  for (std::string_view name : names) {
    add(name);
    add(declarations.variables.at(name));
  }
  out += '\2';
  // Not sorted: a function's place in this list is the index others know it by, as CallersByName
  // does, so swapping two functions must change the text.
  for (const FunctionDeclaration& function : declarations.functions) {
    add(function.name);
    add(function.receiverType);
    add(function.receiverName);
    out += function.pointerReceiver ? 'p' : 'v';
    add(function.result);
    add(function.firstResult);
    for (const Parameter& parameter : function.parameters) {
      add(parameter.name);
      add(parameter.type);
    }
    // Ends the parameters, whose number varies, so that they can't run into the next function's
    // name.
    out += '\1';
  }
  return out;
}

}  // namespace varnel::package
