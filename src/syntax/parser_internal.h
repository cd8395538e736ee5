// The recursive-descent parser behind parseFile. One member function per production of the Go
// grammar; the definitions are spread over parser.cpp (tokens, nodes, file and declarations),
// parser_stmt.cpp, parser_expr.cpp and parser_type.cpp.
//
// Nodes are appended in post-order: a production notes `first = mark()` before its children and
// pushes its own node last. Parameter lists sometimes learn only later that a run of names was
// a run of types; each such name is then marked as awaiting its Field, and the Fields are
// slipped in once, at the end (see ParamList), so no subtree is ever moved twice and the
// waiting Fields take no memory of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/errors.h"
#include "syntax/parser.h"
#include "syntax/scanner.h"
#include "syntax/tree.h"

namespace varnel::syntax::detail {

class Parser {
 public:
  // `nodes` lends the parse its storage (its contents are dropped); it comes back in the tree.
  Parser(std::string_view src, LineTable& lines, ErrorList& errors, const ParseLimits& limits,
         std::vector<Node> nodes);

  // The tree of the whole file, File last; a lone File node for the empty file.
  Tree parseFile();

 private:
  // Holds levels of nesting (syntactic or scope) for as long as it lives: one to start with, or
  // none for a chain, and one more per `deepen`. A chain parsed in a loop (selectors, calls
  // and indexes on one operand, the operands of a binary expression, "else if") deepens once
  // per link, as the Go toolchain counts it, without recursing. Past the limit the parse is
  // abandoned.
  class Nesting {
   public:
    enum class Start : uint8_t { Empty, OneLevel };
    Nesting(Parser& parser, uint32_t& depth, uint32_t limit, Start start)
        : parser_(parser), depth_(depth), limit_(limit) {
      if (start == Start::OneLevel) deepen();
    }
    ~Nesting() { depth_ -= levels_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

    void deepen() {
      ++levels_;
      if (++depth_ > limit_) parser_.abandon();
    }

   private:
    Parser& parser_;
    uint32_t& depth_;
    uint32_t limit_;
    uint32_t levels_ = 0;
  };
  Nesting nest() { return Nesting(*this, nesting_, limits_.maxNesting, Nesting::Start::OneLevel); }
  Nesting nestChain() {
    return Nesting(*this, nesting_, limits_.maxNesting, Nesting::Start::Empty);
  }
  Nesting scope() { return Nesting(*this, scopes_, limits_.maxScopes, Nesting::Start::OneLevel); }

  // Gives a field of the parser a value for as long as it lives, then puts the earlier value
  // back: the context a statement header or a function body sets for what it encloses, undone
  // however the production ends.
  template <class T>
  class Setting {
   public:
    Setting(T& field, T value) : field_(field), saved_(std::exchange(field, value)) {}
    ~Setting() { field_ = saved_; }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

   private:
    T& field_;
    T saved_;
  };

  // What a simple statement turned out to be.
  enum class Simple : uint8_t { Expr, Stmt, Range, Labeled };
  // Where a simple statement stands: one of a statement list may be labeled, the header of a
  // for statement may be a range clause, other headers (if, switch, a select's case) neither.
  enum class SimpleAt : uint8_t { Statement, Header, ForHeader };
  // The clauses of a switch or select body: cases of expressions or of types, or comm clauses.
  enum class Clauses : uint8_t { Expressions, Types, Comms };
  // What one entry of a parameter list turned out to be.
  enum class Entry : uint8_t { Bare, Named, Typed };
  // Parameters in parentheses, or type parameters in brackets.
  enum class ParamKind : uint8_t { Parameters, TypeParameters };
  // Where a run of bare identifiers that turned out to be types ends: before a typed entry
  // (more nodes follow it) or at the end of the list.
  enum class RunEnd : uint8_t { BeforeEntry, ListEnd };
  struct ParamList;

  // ---- tokens (parser.cpp)
  void next();
  bool got(Tok kind);
  void expect(Tok kind, ErrorCode code);
  const Token& peek();
  void error(Pos pos, ErrorCode code);
  void errorHere(ErrorCode code) { error(tok_.start, code); }
  void abandon();
  bool atTopLevelFunc();
  bool atLineStart(Pos pos) const;
  bool lookAheadForMethodName();

  // Parses `parseElement` items separated by semicolons up to `close` (left for the caller).
  // After an item that does not end at a separator it reports `badSeparator` and skips to the
  // next one; it stops early at a top-level func that a lost closing token left behind. Every
  // round consumes a token, so hostile texts cannot make it spin.
  template <class ParseElement>
  void parseSemicolonList(Tok close, ErrorCode badSeparator, ParseElement parseElement) {
    while (tok_.kind != close && tok_.kind != Tok::Eof) {
      uint64_t before = consumed_;
      parseElement();
      if (tok_.kind == Tok::Semicolon) {
        next();
      } else if (tok_.kind != close) {
        errorHere(badSeparator);
        while (tok_.kind != Tok::Semicolon && tok_.kind != close && tok_.kind != Tok::Eof &&
               !atTopLevelFunc()) {
          next();
        }
        got(Tok::Semicolon);
        if (atTopLevelFunc()) break;
      }
      if (consumed_ == before) next();
    }
  }

  // ---- nodes (parser.cpp)
  // Index the next node will have once the waiting Fields are slipped in.
  uint32_t mark() const { return static_cast<uint32_t>(nodes_.size() + pendingFields_); }
  uint32_t subtreeSize(size_t realIndex) const {
    return subtreeSizeOf(nodes_, large_, static_cast<NodeId>(realIndex));
  }
  void push(NodeKind kind, uint32_t first, Pos start);
  void pushEnded(NodeKind kind, uint32_t first, Pos start, Pos end);
  void pushToken(NodeKind kind);  // a leaf for the current token, which it consumes
  // An empty leaf where something is missing. Only a missing operand that a suffix builds on
  // gets one (see parseOperand): what is missing otherwise has no node, so a text full of
  // errors needs no more nodes than a well-formed one (at most one per byte).
  void pushMissing(NodeKind kind);
  void markAwaitingField(size_t realIndex);
  void dropNodesFrom(size_t realIndex);
  Tree finishNodes();
  void mergeInsertions();
  Tree emptyFile();

  // ---- declarations (parser.cpp)
  void parseDecl(bool& seenNonImport);
  void parseGenDecl(Tok keyword);
  void parseSpec(Tok keyword);
  void parseImportSpec();
  void parseValueSpec(Tok keyword);
  void parseTypeSpec();
  bool parseTypeParamsOrArray(const Token& lbrack);
  bool finishArrayLength(uint32_t arrayFirst, uint32_t exprFirst, Pos exprStart, Pos arrayStart);
  void reinterpretAsConstraint(size_t realName, Pos constraintStart, Tok opener);
  void parseFuncDecl();
  void skipToDecl();

  // ---- statements (parser_stmt.cpp)
  Pos parseStmtList(Pos lastEnd);
  void parseStmt();
  bool parseStmtCore();
  void expectStmtEnd();
  void syncStmt();
  void parseBlock();
  void parseBody();
  Simple parseSimpleStmt(SimpleAt at);
  void wrapAsStmt(Simple kind, uint32_t first, Pos start);
  void parseCallStmt(NodeKind kind);
  void parseIfStmt();
  void parseIfHeader();
  void parseSwitchStmt();
  bool parseSwitchHeader();
  void noteTypeGuard(size_t realIndex);
  void rejectPendingTypeGuard();
  bool takeTypeGuard(Simple kind);
  void parseCaseBody(Clauses clauses);
  void parseCaseClause(Clauses clauses);
  void parseSelectStmt();
  void parseForStmt();
  bool parseForHeader();

  // ---- expressions (parser_expr.cpp)
  void parseExpr();
  void parseBinaryExpr(int minPrecedence);
  void parseBinaryTail(uint32_t first, Pos start, int minPrecedence);
  void parseUnaryExpr();
  void parsePrimaryExpr();
  void parsePrimaryTail(uint32_t first, Pos start);
  void parseOperand();
  void parseFuncTypeOrLit();
  void parseIndexOrSlice(uint32_t first, Pos start);
  void parseCallArgs(uint32_t first, Pos start);
  void parseLiteralValue(uint32_t first, Pos start);
  void parseElement();
  bool mayOpenCompositeLit() const;
  void parseExprList();

  // ---- types (parser_type.cpp)
  void parseType();
  void parseTypeName();
  void parseTypeNameTail(uint32_t first, Pos start);
  void parseTypeArgs(uint32_t first, Pos start);
  void parseArrayTypeTail(uint32_t first, Pos start);
  bool parseArrayOrInstance(uint32_t first, Pos start);
  template <class ParseMember>
  void parseMemberListType(NodeKind kind, ErrorCode badSeparator, ErrorCode unclosed,
                           ParseMember parseMember);
  void parseStructType();
  void parseFieldDecl();
  void parseInterfaceType();
  void parseInterfaceElem();
  void parseConstraint();
  void parseConstraintTail(uint32_t first, Pos start);
  void parseConstraintTerm();
  void parseSignature(uint32_t first, Pos start);
  void parseResults();
  void parseParamList(ParamKind kind);
  void parseParamEntries(ParamList& list);
  Entry parseParamEntry(ParamList& list);
  void resolveBareRun(ParamList& list, RunEnd end);

  std::string_view src_;
  Scanner scanner_;
  ErrorList& errors_;
  ParseLimits limits_;

  Token tok_;
  Token peek_;
  bool hasPeek_ = false;
  Pos prevEnd_ = 0;        // end of the last consumed token (automatic semicolons excluded)
  uint64_t consumed_ = 0;  // tokens consumed so far: lets loops prove they make progress

  // Held by value, not by reference: every production appends to it. Until the parse ends,
  // indices into it are real indices: they leave out the Fields still waiting to be slipped in.
  std::vector<Node> nodes_;
  LargeSubtrees large_;  // by real index until the parse ends
  // Names marked with kAwaitsField: each gets a Field right after it once parsing is done.
  uint32_t pendingFields_ = 0;
  // The subtree size that marks such a name (a real node has at least itself).
  static constexpr uint32_t kAwaitsField = 0;

  int exprLev_ = 0;  // < 0: in an if/for/switch header, where "T{" does not open a literal
  uint32_t nesting_ = 0;
  uint32_t scopes_ = 1;  // the file's own scope is the first
  bool abandoned_ = false;
  // A declaration keyword turned up inside an unclosed body: statement lists stop and blocks
  // close, until the declaration loop takes over again.
  bool backToTopLevel_ = false;
  // The last answer of lookAheadForMethodName and the "func" it was for.
  struct MethodLookAhead {
    Pos funcAt = std::numeric_limits<Pos>::max();
    bool isMethod = false;
  };
  MethodLookAhead lastMethodLookAhead_;
  bool typeGuardOk_ = false;  // in a switch header, where "x.(type)" may be the guard
  static constexpr size_t kNoTypeGuard = SIZE_MAX;
  size_t typeGuard_ = kNoTypeGuard;  // real index of the "x.(type)" node awaiting takeTypeGuard
  size_t assignmentRhs_ = 0;         // real index where the last assignment's right side began
  // Open "if ... else if ..." chains: the IfStmt nodes are pushed innermost first once the
  // chain ends, so a long chain costs no recursion.
  std::vector<std::pair<uint32_t, Pos>> ifChain_;
};

}  // namespace varnel::syntax::detail
