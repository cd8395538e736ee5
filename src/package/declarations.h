// What a package declares, read from its files' trees without a type checker: its struct types
// (fields and the text of their types, embedded fields), the methods of each receiver type, its
// functions and its package-level variables with their declared types.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "syntax/line_table.h"
#include "syntax/tree.h"

namespace varnel::package {

// One parsed file of the package. Its tree and lines outlive the analysis of the package.
struct PackageFile {
  std::string_view path;  // as findings name it
  const syntax::Tree* tree = nullptr;
  const syntax::LineTable* lines = nullptr;
};

struct FieldDeclaration {
  std::string_view name;  // the embedded type's name for an embedded field
  std::string_view type;  // as written: "*Conn", "sync.Mutex", "map[string]*Conn"
  bool embedded = false;
};

struct StructDeclaration {
  std::vector<FieldDeclaration> fields;
};

struct Parameter {
  std::string_view name;  // empty or "_" for an unnamed one
  std::string_view type;  // as written
};

// A function declaration: a package function, or a method of `receiverType`.
struct FunctionDeclaration {
  uint32_t file = 0;  // index in the package's files
  syntax::NodeId node = 0;
  std::string_view name;
  std::string_view receiverType;  // the type's name, without "*" or type parameters; empty: none
  std::string_view receiverName;  // empty or "_" when unnamed
  bool pointerReceiver = false;
  std::vector<Parameter> parameters;
  std::string_view result;  // the one result's type as written, when it has exactly one
  std::string_view firstResult;  // the first result's type, when it has several: T of (T, error)
};

struct PackageDeclarations {
  std::unordered_map<std::string_view, StructDeclaration> structs;  // by type name
  std::unordered_set<std::string_view> otherTypes;  // declared types that are not structs
  // Interfaces that embed testing.TB or declare its never-returning methods (Fatal, FailNow):
  // their Fatal* and Skip* end the goroutine as testing.T's do.
  std::unordered_set<std::string_view> testingLike;
  std::vector<FunctionDeclaration> functions;             // every declaration, in file order
  // "Type.method" or "function": the first declaration of each name (a broken package may
  // declare one twice), an index in `functions`.
  std::unordered_map<std::string, uint32_t> functionIndex;
  std::unordered_map<std::string_view, std::string_view> variables;  // package-level: name -> type
};

// The declarations of one file, the package's file number `file`: its views point into the
// file's text.
PackageDeclarations readFileDeclarations(const syntax::Tree& tree, uint32_t file);
// One file's declarations that own their text: they stay as they are when the file's text
// changes or goes (varnel-go-lsp edits an open document's text in place).
struct OwnedDeclarations {
  std::unique_ptr<char[]> text;  // what the views point into
  PackageDeclarations declarations;
};
OwnedDeclarations ownDeclarations(const PackageDeclarations& read);

// What `declarations` say, as one text: two readings that declare the same give the same text,
// whatever their nodes and the comments and spaces around them.
std::string whatIsDeclared(const PackageDeclarations& declarations);

// The package's declarations from its files' own, in file order: where two files declare one
// name, the first file's declaration is the one that counts.
PackageDeclarations mergeDeclarations(std::span<const PackageDeclarations* const> files);


// The parameters of a function type (a FuncType node), in order.
void readParameters(const syntax::Tree& tree, syntax::NodeId funcType, std::vector<Parameter>& out);

// A type as written, without its pointer stars, parentheses and type arguments:
// "*List[T]" -> "List", "sync.Mutex" stays "sync.Mutex".
std::string_view baseTypeName(std::string_view type);

// The element type of a slice, array or map type as written ("[]*Conn" -> "*Conn",
// "map[string]*Conn" -> "*Conn"), or empty.
std::string_view elementType(std::string_view type);

// The key under which functionIndex holds a method or function.
std::string functionKey(std::string_view receiverType, std::string_view name);

}  // namespace varnel::package
