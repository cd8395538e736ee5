// The names one function sees, with what the package declares of their types: its receiver,
// parameters and locals, the package's variables and functions. From them a lock's receiver
// text becomes a lock class that names the lock across functions, and a call becomes the
// function or method of the package it calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analyzer/lock_call.h"
#include "package/declarations.h"

namespace varnel::package {

// Whether a receiver text names one value by names and selectors only: "s.conn.mu", not
// "m[k].mu" or ".mu" (the receiver text of p.get().mu).
bool isNamePath(std::string_view text);

// What a lock's receiver text starts from.
enum class Root : uint8_t {
  Receiver,   // the method's receiver
  Parameter,  // a parameter of the function
  Variable,   // a package-level variable: the same lock in every function
  Local,      // a local of the function (or anything else it cannot be followed through)
};

// A lock as one function names it.
struct LockName {
  // The lock class: "Server.mu" (a field), "DeviceSet" (a struct embedding a mutex), "mu" (a
  // package-level variable). Empty when the declarations do not name it.
  std::string lockClass;
  Root root = Root::Local;
  uint32_t parameter = 0;  // with Root::Parameter: its index
  std::string rest;        // the selectors after the root, ".conn.mu"; empty for the root itself
  // Whether a caller's value of the root shares this lock: not through a value receiver or a
  // struct parameter passed by value (each a copy).
  bool shared = false;
  // A local made in this function (T{...}, &T{...}, new(T), var x T) and never assigned again:
  // its locks are its own until it is handed out.
  bool fresh = false;
};

// A call of a function or method of the package.
struct CallTarget {
  uint32_t function = 0;          // index in PackageDeclarations::functions
  std::string receiver;  // the receiver's text, "s.conn"; empty for a function
  // Each argument's text when it is a plain name path ("&x" as "x"), else empty.
  std::vector<std::string> arguments;
  bool freshReceiver = false;  // the receiver is a fresh local (LockName::fresh)
};

class FunctionScope {
 public:
  // The names of `topLevel` (a FuncDecl, or a FuncLit outside any function), whose declaration
  // is `declaration` when it is a FuncDecl. The literals inside it see the same names, their
  // parameters among its locals.
  FunctionScope(const PackageDeclarations& declarations, const syntax::Tree& tree,
                syntax::NodeId topLevel, std::optional<uint32_t> declaration);

  // The lock a receiver text names ("s.mu", "c.conn", "mu").
  LockName nameLock(std::string_view receiverText) const;

  // The package's function or method that `call` (a CallExpr) calls, if the declarations say.
  std::optional<CallTarget> callTarget(syntax::NodeId call) const;

  // Whether the name's value may change between two uses in the function: it is assigned at
  // more than one place, or by a range clause.
  bool varies(std::string_view name) const;
  // Whether it is assigned anywhere in the function (its declaration included).
  bool assigned(std::string_view name) const { return assignments_.contains(name); }
  // Whether it is a local made in the function and never assigned again (LockName::fresh).
  bool fresh(std::string_view name) const;

  // The type a name path has, as written ("*Conn"), or empty.
  std::string_view typeOfPath(std::string_view path) const;

  // Whether the lock that a receiver text names is one of package sync's (a sync.Mutex or
  // sync.RWMutex, or a struct of the package embedding one), whose releases must match their
  // acquisitions: other lock types may let Unlock release a read lock, or count.
  bool isSyncLock(std::string_view receiverText) const;

  // The type an expression has, as written ("*Conn"), when the declarations say; else empty.
  std::string_view typeOfExpression(syntax::NodeId expr) const;

 private:
  std::string_view typeOfRoot(std::string_view root) const;
  // The field `name` of the struct `type` names, through embedded structs: its type as
  // written, and the struct declaring it.
  struct FieldFound {
    std::string_view type;
    std::string_view owner;
  };
  std::optional<FieldFound> field(std::string_view type, std::string_view name, int depth = 0) const;
  // Whether the struct `type` holds a mutex as an embedded field (its own Lock method).
  bool embedsMutex(std::string_view type, int depth = 0) const;
  bool isLocal(std::string_view name) const;
  std::optional<uint32_t> method(std::string_view type, std::string_view name, std::string& via,
                                 int depth = 0) const;
  void readLocals(syntax::NodeId body);

  const PackageDeclarations& declarations_;
  const syntax::Tree& tree_;
  std::string_view receiverName_;
  std::string_view receiverType_;
  bool pointerReceiver_ = false;
  std::vector<Parameter> parameters_;  // the declaration's
  std::unordered_map<std::string_view, std::string_view> locals_;  // name -> type, or empty
  std::unordered_map<std::string_view, uint32_t> assignments_;     // name -> assignments
  std::unordered_set<std::string_view> madeHere_;  // locals declared with a new value
  mutable analyzer::ReceiverText text_;
};

}  // namespace varnel::package
