// Types, signatures, parameter lists, struct and interface bodies, and the type parameter
// list of a type declaration (which can look like an array length).
#include "syntax/parser_internal.h"

namespace varnel::syntax::detail {

// A parameter list being parsed. "a, b int" groups names under one Field; "int, string" makes
// one Field per type. Which of the two a run of bare identifiers is becomes clear only at the
// entry after it (or at the end of the list).
struct Parser::ParamList {
  Tok close;
  ParamKind kind;
  bool named = false;     // an entry had a name and a type
  bool typed = false;     // an entry was a type without a name
  uint32_t runCount = 0;  // bare identifiers not yet known to be names or types
  uint32_t runFirst = 0;  // mark of the first of them
  size_t runReal = 0;     // its real index in nodes_
};

// Type        = TypeName [ TypeArgs ] | TypeLit | "(" Type ")" .
// TypeLit     = ArrayType | StructType | PointerType | FunctionType | InterfaceType |
//               SliceType | MapType | ChannelType .
// PointerType = "*" BaseType .
// SliceType   = "[" "]" ElementType .
// MapType     = "map" "[" KeyType "]" ElementType .
// ChannelType = ( "chan" | "chan" "<-" | "<-" "chan" ) ElementType .
//
// Like the Go toolchain, every type, a bare type name included, is a level of nesting.
void Parser::parseType() {
  uint32_t first = mark();
  Pos start = tok_.start;
  auto level = nest();
  switch (tok_.kind) {
    case Tok::Ident:
      parseTypeName();
      return;
    case Tok::LBrack: {
      next();
      parseArrayTypeTail(first, start);
      return;
    }
    case Tok::Struct:
      parseStructType();
      return;
    case Tok::Mul: {
      next();
      parseType();
      push(NodeKind::StarExpr, first, start);
      return;
    }
    case Tok::Func: {
      next();
      parseSignature(first, start);
      return;
    }
    case Tok::Interface:
      parseInterfaceType();
      return;
    case Tok::Map: {
      next();
      expect(Tok::LBrack, ErrorCode::ExpectedLBrack);
      parseType();
      expect(Tok::RBrack, ErrorCode::ExpectedRBrack);
      parseType();
      push(NodeKind::MapType, first, start);
      return;
    }
    case Tok::Chan: {
      next();
      got(Tok::Arrow);  // chan<- T: the arrow binds to the leftmost chan
      parseType();
      push(NodeKind::ChanType, first, start);
      return;
    }
    case Tok::Arrow: {
      next();
      expect(Tok::Chan, ErrorCode::ExpectedChan);
      parseType();
      push(NodeKind::ChanType, first, start);
      return;
    }
    case Tok::LParen: {
      next();
      parseType();
      expect(Tok::RParen, ErrorCode::ExpectedRParen);
      push(NodeKind::ParenExpr, first, start);
      return;
    }
    case Tok::Illegal:
      pushToken(NodeKind::BadExpr);  // the scanner has reported it
      return;
    default:
      errorHere(ErrorCode::ExpectedType);
  }
}

// TypeName [ TypeArgs ]
// TypeName       = identifier | QualifiedIdent .
// QualifiedIdent = PackageName "." identifier .
void Parser::parseTypeName() {
  uint32_t first = mark();
  Pos start = tok_.start;
  pushToken(NodeKind::Ident);
  parseTypeNameTail(first, start);
}

// [ "." identifier ] [ TypeArgs ], after the first identifier of a TypeName
//
// After the first identifier of a type name: ".Name" and type arguments.
void Parser::parseTypeNameTail(uint32_t first, Pos start) {
  if (got(Tok::Period)) {
    if (tok_.kind == Tok::Ident) {
      pushToken(NodeKind::Ident);
    } else {
      errorHere(ErrorCode::ExpectedName);
    }
    push(NodeKind::SelectorExpr, first, start);
  }
  if (tok_.kind == Tok::LBrack) parseTypeArgs(first, start);
}

// TypeArgs = "[" TypeList [ "," ] "]" .
// TypeList = Type { "," Type } .
void Parser::parseTypeArgs(uint32_t first, Pos start) {
  auto level = nest();
  next();
  ++exprLev_;
  int count = 0;
  while (tok_.kind != Tok::RBrack && tok_.kind != Tok::Eof) {
    parseType();
    ++count;
    if (!got(Tok::Comma)) break;
  }
  --exprLev_;
  if (count == 0) {
    errorHere(ErrorCode::ExpectedTypeArgument);
  }
  expect(Tok::RBrack, ErrorCode::ExpectedRBrack);
  push(count > 1 ? NodeKind::IndexListExpr : NodeKind::IndexExpr, first, start);
}

// ArrayType   = "[" ArrayLength "]" ElementType .
// ArrayLength = Expression .
// (and "[" "..." "]" ElementType, the LiteralType of an array literal)
//
// After "[": "]T", "...]T" or "N]T".
void Parser::parseArrayTypeTail(uint32_t first, Pos start) {
  if (!got(Tok::RBrack)) {
    if (tok_.kind == Tok::Ellipsis) {
      pushToken(NodeKind::Ellipsis);
    } else {
      ++exprLev_;
      parseExpr();
      --exprLev_;
    }
    expect(Tok::RBrack, ErrorCode::ExpectedRBrack);
  }
  parseType();
  push(NodeKind::ArrayType, first, start);
}

// ArrayType = "[" ArrayLength "]" ElementType .
// TypeArgs  = "[" TypeList [ "," ] "]" .
//
// After a name and at "[" in a parameter list or struct: "name [N]T" (a name and an array
// type) or "T[A, B]" (an instantiated type). Returns true for the former. Like the Go
// toolchain, a single bracketed expression followed by a type is an array length.
bool Parser::parseArrayOrInstance(uint32_t first, Pos start) {
  uint32_t arrayFirst = mark();
  Pos arrayStart = tok_.start;
  auto level = nest();
  next();
  if (got(Tok::RBrack)) {
    parseType();
    push(NodeKind::ArrayType, arrayFirst, arrayStart);
    return true;
  }
  if (tok_.kind == Tok::Ellipsis) {
    pushToken(NodeKind::Ellipsis);
    expect(Tok::RBrack, ErrorCode::ExpectedRBrack);
    parseType();
    push(NodeKind::ArrayType, arrayFirst, arrayStart);
    return true;
  }
  ++exprLev_;
  int count = 0;
  while (tok_.kind != Tok::RBrack && tok_.kind != Tok::Eof) {
    parseExpr();
    ++count;
    if (!got(Tok::Comma)) break;
  }
  --exprLev_;
  expect(Tok::RBrack, ErrorCode::ExpectedRBrack);
  if (count == 1 && startsType(tok_.kind)) {
    parseType();
    push(NodeKind::ArrayType, arrayFirst, arrayStart);
    return true;
  }
  push(count > 1 ? NodeKind::IndexListExpr : NodeKind::IndexExpr, first, start);
  return false;
}

// "struct" "{" { FieldDecl ";" } "}" or "interface" "{" { InterfaceElem ";" } "}"
//
// "struct" or "interface" and its braced members, as a FieldList inside a node of `kind`. Like
// the Go toolchain, each is a scope.
template <class ParseMember>
void Parser::parseMemberListType(NodeKind kind, ErrorCode badSeparator, ErrorCode unclosed,
                                 ParseMember parseMember) {
  uint32_t first = mark();
  Pos start = tok_.start;
  auto scopeLevel = scope();
  auto level = nest();
  next();
  uint32_t listFirst = mark();
  Pos listStart = tok_.start;
  if (got(Tok::LBrace)) {
    parseSemicolonList(Tok::RBrace, badSeparator, parseMember);
    expect(Tok::RBrace, unclosed);
    push(NodeKind::FieldList, listFirst, listStart);
  } else {
    errorHere(ErrorCode::ExpectedLBrace);
  }
  push(kind, first, start);
}

// StructType = "struct" "{" { FieldDecl ";" } "}" .
void Parser::parseStructType() {
  parseMemberListType(NodeKind::StructType, ErrorCode::BadSeparatorInStruct,
                      ErrorCode::UnclosedStruct, [&] { parseFieldDecl(); });
}

// FieldDecl     = (IdentifierList Type | EmbeddedField) [ Tag ] .
// EmbeddedField = [ "*" ] TypeName [ TypeArgs ] .
// Tag           = string_lit .
//
// "a, b T", "T", "*T", "pkg.T", "T[A]", each with an optional tag.
void Parser::parseFieldDecl() {
  uint32_t first = mark();
  Pos start = tok_.start;
  if (tok_.kind == Tok::Ident) {
    pushToken(NodeKind::Ident);
    switch (tok_.kind) {
      case Tok::Period:
        parseTypeNameTail(first, start);  // embedded pkg.T
        break;
      case Tok::LBrack:
        parseArrayOrInstance(first, start);
        break;
      case Tok::String:
      case Tok::Semicolon:
      case Tok::RBrace:
        break;  // embedded T
      case Tok::Comma:
        while (got(Tok::Comma)) {
          if (tok_.kind == Tok::Ident) {
            pushToken(NodeKind::Ident);
          } else {
            errorHere(ErrorCode::ExpectedFieldName);
            break;
          }
        }
        parseType();
        break;
      default:
        parseType();
    }
  } else if (tok_.kind == Tok::Mul) {
    auto level = nest();
    next();
    if (tok_.kind == Tok::Ident) {
      parseTypeName();
    } else {
      errorHere(ErrorCode::ExpectedEmbeddedTypeName);
      parseType();
    }
    push(NodeKind::StarExpr, first, start);
  } else if (tok_.kind == Tok::LParen) {
    errorHere(ErrorCode::ParenthesizedEmbeddedType);
    parseType();
  } else {
    errorHere(ErrorCode::ExpectedFieldOrEmbeddedType);
  }
  if (tok_.kind == Tok::String) pushToken(NodeKind::BasicLit);
  push(NodeKind::Field, first, start);
}

// InterfaceType = "interface" "{" { InterfaceElem ";" } "}" .
void Parser::parseInterfaceType() {
  parseMemberListType(NodeKind::InterfaceType, ErrorCode::BadSeparatorInInterface,
                      ErrorCode::UnclosedInterface, [&] { parseInterfaceElem(); });
}

// InterfaceElem = MethodElem | TypeElem .
// MethodElem    = MethodName Signature .
//
// A method "M(params) results", or an embedded type or type set "~int | pkg.T".
void Parser::parseInterfaceElem() {
  uint32_t first = mark();
  Pos start = tok_.start;
  if (tok_.kind == Tok::Ident) {
    pushToken(NodeKind::Ident);
    if (tok_.kind == Tok::LParen) {
      parseSignature(mark(), tok_.start);
    } else {
      parseTypeNameTail(first, start);
      parseConstraintTail(first, start);
    }
  } else {
    parseConstraint();
  }
  push(NodeKind::Field, first, start);
}

// TypeConstraint = TypeElem .
// TypeElem       = TypeTerm { "|" TypeTerm } .
//
// A type constraint: a union of terms "T" or "~T".
void Parser::parseConstraint() {
  uint32_t first = mark();
  Pos start = tok_.start;
  parseConstraintTerm();
  parseConstraintTail(first, start);
}

// { "|" TypeTerm }, after the first term of a TypeElem
void Parser::parseConstraintTail(uint32_t first, Pos start) {
  while (got(Tok::Or)) {
    parseConstraintTerm();
    push(NodeKind::BinaryExpr, first, start);
  }
}

// TypeTerm       = Type | UnderlyingType .
// UnderlyingType = "~" Type .
void Parser::parseConstraintTerm() {
  if (tok_.kind != Tok::Tilde) {
    parseType();
    return;
  }
  uint32_t first = mark();
  Pos start = tok_.start;
  auto level = nest();
  next();
  parseType();
  push(NodeKind::UnaryExpr, first, start);
}

// Signature = Parameters [ Result ] .
//
// Parameters and results; pushes the FuncType that `first` opened. Like the Go toolchain,
// every function type is a scope (a function's body is one more: its block).
void Parser::parseSignature(uint32_t first, Pos start) {
  auto scopeLevel = scope();
  if (tok_.kind == Tok::LParen) {
    parseParamList(ParamKind::Parameters);
  } else {
    errorHere(ErrorCode::ExpectedLParen);
  }
  parseResults();
  push(NodeKind::FuncType, first, start);
}

// Result = Parameters | Type .
void Parser::parseResults() {
  if (tok_.kind == Tok::LParen) {
    parseParamList(ParamKind::Parameters);
    return;
  }
  if (!startsType(tok_.kind)) return;
  // A single unnamed result still gets its FieldList and Field.
  uint32_t first = mark();
  Pos start = tok_.start;
  parseType();
  push(NodeKind::Field, first, start);
  push(NodeKind::FieldList, first, start);
}

// Parameters     = "(" [ ParameterList [ "," ] ] ")" .
// TypeParameters = "[" TypeParamList [ "," ] "]" .
void Parser::parseParamList(ParamKind kind) {
  uint32_t first = mark();
  Pos start = tok_.start;
  auto level = nest();
  next();  // the opening ( or [
  const bool typeParams = kind == ParamKind::TypeParameters;
  const Tok close = typeParams ? Tok::RBrack : Tok::RParen;
  ParamList list{close, kind};
  parseParamEntries(list);
  expect(close, typeParams ? ErrorCode::UnclosedTypeParameters : ErrorCode::UnclosedParameters);
  push(NodeKind::FieldList, first, start);
}

// ParameterList = ParameterDecl { "," ParameterDecl } .
// TypeParamList = TypeParamDecl { "," TypeParamDecl } .
void Parser::parseParamEntries(ParamList& list) {
  while (tok_.kind != list.close && tok_.kind != Tok::Eof) {
    uint32_t entryFirst = mark();
    size_t entryReal = nodes_.size();
    Pos entryStart = tok_.start;
    uint64_t before = consumed_;
    Entry entry = parseParamEntry(list);
    switch (entry) {
      case Entry::Bare:
        if (list.runCount == 0) {
          list.runFirst = entryFirst;
          list.runReal = entryReal;
        }
        ++list.runCount;
        break;
      case Entry::Named: {
        if (list.typed) error(entryStart, ErrorCode::MixedNamedParameters);
        list.named = true;
        bool grouped = list.runCount > 0;
        Pos fieldStart = grouped ? nodes_[list.runReal].start : entryStart;
        push(NodeKind::Field, grouped ? list.runFirst : entryFirst, fieldStart);
        list.runCount = 0;
        break;
      }
      case Entry::Typed: {
        if (list.named) error(entryStart, ErrorCode::MixedNamedParameters);
        list.typed = true;
        const uint32_t pendingBefore = pendingFields_;
        resolveBareRun(list, RunEnd::BeforeEntry);
        // The Fields slipped in before this entry move it along.
        entryFirst += pendingFields_ - pendingBefore;
        push(NodeKind::Field, entryFirst, entryStart);
        break;
      }
    }
    if (consumed_ == before || !got(Tok::Comma)) break;
  }
  if (list.runCount > 0) {
    if (list.named) error(nodes_[list.runReal].start, ErrorCode::MixedNamedParameters);
    resolveBareRun(list, RunEnd::ListEnd);
  }
}

// ParameterDecl = [ IdentifierList ] [ "..." ] Type .
// TypeParamDecl = IdentifierList TypeConstraint .
Parser::Entry Parser::parseParamEntry(ParamList& list) {
  uint32_t first = mark();
  Pos start = tok_.start;
  if (tok_.kind == Tok::Ident) {
    pushToken(NodeKind::Ident);
    switch (tok_.kind) {
      case Tok::Period:
        parseTypeNameTail(first, start);
        return Entry::Typed;
      case Tok::LBrack: {
        // A type parameter's constraint may open with an array or slice type and go on as a
        // union: "S []E | int".
        uint32_t constraintFirst = mark();
        Pos constraintStart = tok_.start;
        if (!parseArrayOrInstance(first, start)) return Entry::Typed;
        if (list.kind == ParamKind::TypeParameters)
          parseConstraintTail(constraintFirst, constraintStart);
        return Entry::Named;
      }
      case Tok::Ellipsis: {
        uint32_t variadic = mark();
        Pos variadicStart = tok_.start;
        next();
        parseType();
        push(NodeKind::Ellipsis, variadic, variadicStart);
        return Entry::Named;
      }
      default:
        if (list.kind == ParamKind::TypeParameters &&
            (startsType(tok_.kind) || tok_.kind == Tok::Tilde)) {
          parseConstraint();
          return Entry::Named;
        }
        if (startsType(tok_.kind)) {
          parseType();
          return Entry::Named;
        }
        return Entry::Bare;
    }
  }
  if (tok_.kind == Tok::Ellipsis) {
    next();
    parseType();
    push(NodeKind::Ellipsis, first, start);
    return Entry::Typed;
  }
  if (list.kind == ParamKind::TypeParameters) {
    parseConstraint();
  } else {
    parseType();
  }
  return Entry::Typed;
}

// The run of bare identifiers turned out to be types: each gets its own Field. At the tail of
// the array that is done in place; otherwise the Fields are slipped in when parsing ends.
void Parser::resolveBareRun(ParamList& list, RunEnd end) {
  uint32_t count = list.runCount;
  list.runCount = 0;
  if (count == 0) return;
  size_t base = list.runReal;
  if (end == RunEnd::BeforeEntry) {
    for (size_t i = 0; i < count; ++i) markAwaitingField(base + i);
    return;
  }
  nodes_.resize(base + 2 * size_t{count});
  for (size_t i = count; i-- > 0;) {
    Node ident = nodes_[base + i];
    nodes_[base + 2 * i] = ident;
    nodes_[base + 2 * i + 1] = Node{NodeKind::Field, ident.start, ident.end, 2};
  }
}

// TypeParameters = "[" TypeParamList [ "," ] "]" .
// ArrayType      = "[" ArrayLength "]" ElementType .
//
// After "type Name [" with an identifier next: a type parameter list ("[P any]", "[P, Q C]",
// "[P *C,]", "[P [N]E]") or an array length ("[N]T", "[N * M]T", and, as the language resolves
// it, "[P *C]T"). Pushes the FieldList of type parameters and returns true, or pushes the whole
// ArrayType and returns false.
bool Parser::parseTypeParamsOrArray(const Token& lbrack) {
  uint32_t listFirst = mark();
  if (tok_.kind != Tok::Ident) {
    auto level = nest();
    parseArrayTypeTail(listFirst, lbrack.start);
    return false;
  }
  auto level = nest();
  size_t nameReal = nodes_.size();
  uint32_t nameFirst = mark();
  Pos nameStart = tok_.start;
  pushToken(NodeKind::Ident);
  if (got(Tok::RBrack)) {  // [N]T
    parseType();
    push(NodeKind::ArrayType, listFirst, lbrack.start);
    return false;
  }
  ParamList list{Tok::RBrack, ParamKind::TypeParameters};
  if (tok_.kind == Tok::LBrack && peek().kind != Tok::RBrack) {
    // "[P [N]E": like the Go toolchain, "[N]" followed by a type is an array type, the
    // constraint of P ("[P [N]byte | int]"); otherwise "P[N]" or "P[A, B]" opens an array
    // length ("[P[N]]T").
    uint32_t constraintFirst = mark();
    Pos constraintStart = tok_.start;
    if (parseArrayOrInstance(nameFirst, nameStart)) {
      parseConstraintTail(constraintFirst, constraintStart);
    } else {
      if (finishArrayLength(listFirst, nameFirst, nameStart, lbrack.start)) return false;
      errorHere(ErrorCode::ExpectedConstraint);
    }
    push(NodeKind::Field, nameFirst, nameStart);
    list.named = true;
    if (got(Tok::Comma)) parseParamEntries(list);
  } else if (tok_.kind == Tok::Comma) {
    next();
    list.runCount = 1;
    list.runFirst = nameFirst;
    list.runReal = nameReal;
    parseParamEntries(list);
  } else if (tok_.kind == Tok::Tilde ||
             (startsType(tok_.kind) && tok_.kind != Tok::Mul && tok_.kind != Tok::LParen)) {
    parseConstraint();
    push(NodeKind::Field, nameFirst, nameStart);
    list.named = true;
    if (got(Tok::Comma)) parseParamEntries(list);
  } else {
    // The name may start an expression: read one and look at what follows it.
    Tok opener = tok_.kind;
    Pos openerStart = tok_.start;
    const uint32_t pendingBefore = pendingFields_;
    if (finishArrayLength(listFirst, nameFirst, nameStart, lbrack.start)) return false;
    if (pendingFields_ == pendingBefore && (opener == Tok::Mul || opener == Tok::LParen)) {
      reinterpretAsConstraint(nameReal, openerStart, opener);
    } else {
      errorHere(ErrorCode::ExpectedConstraint);
    }
    push(NodeKind::Field, nameFirst, nameStart);
    list.named = true;
    if (got(Tok::Comma)) parseParamEntries(list);
  }
  expect(Tok::RBrack, ErrorCode::UnclosedTypeParameters);
  push(NodeKind::FieldList, listFirst, lbrack.start);
  return true;
}

// Reads the rest of an expression whose first part (from `exprFirst`) is already parsed; when
// "]" follows it, it was an array length: parses the element type, pushes the ArrayType and
// returns true.
bool Parser::finishArrayLength(uint32_t arrayFirst, uint32_t exprFirst, Pos exprStart,
                               Pos arrayStart) {
  ++exprLev_;
  parsePrimaryTail(exprFirst, exprStart);
  parseBinaryTail(exprFirst, exprStart, 1);
  --exprLev_;
  if (!got(Tok::RBrack)) return false;
  parseType();
  push(NodeKind::ArrayType, arrayFirst, arrayStart);
  return true;
}

// "P *C | Q" was read as an expression with P as its leftmost operand; make it the name P and
// the constraint "*C | Q". The nodes stay where they are: every node on the left spine of the
// expression loses P from its subtree and now starts at the opener, and the lowest of them
// ("P * C" or the call "P(C)") becomes "*C" or "(C)". The walk goes down the spine from the
// expression's root (the last node) and steps only over the spine's children, never into them:
// they can hold function literals with type declarations of their own, and looking at all of
// their nodes at every level of such nesting would cost the depth times the text.
void Parser::reinterpretAsConstraint(size_t realName, Pos constraintStart, Tok opener) {
  const auto subtreeStart = [&](size_t n) { return n + 1 - subtreeSize(n); };
  for (size_t n = nodes_.size() - 1; n > realName && subtreeStart(n) == realName;) {
    // The first child (found before this node's size changes): the one whose subtree opens
    // this node's, reached by stepping back over the later children.
    size_t child = n - 1;
    while (subtreeStart(child) != realName) child = subtreeStart(child) - 1;
    setSubtreeSize(nodes_, large_, static_cast<NodeId>(n), subtreeSize(n) - 1);
    Node& node = nodes_[n];
    node.start = constraintStart;
    if (child == realName) {  // the lowest
      if (opener == Tok::Mul && node.kind() == NodeKind::BinaryExpr) {
        node.setKind(NodeKind::StarExpr);
      } else if (opener == Tok::LParen && node.kind() == NodeKind::CallExpr) {
        node.setKind(NodeKind::ParenExpr);
      } else {
        error(constraintStart, ErrorCode::ExpectedConstraint);
      }
    }
    n = child;
  }
}

}  // namespace varnel::syntax::detail
