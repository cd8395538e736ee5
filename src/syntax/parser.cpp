// The parser's entry, its token and node plumbing, the package clause and the declarations.
#include "syntax/parser.h"

#include <algorithm>

#include "syntax/buffer_trim.h"
#include "syntax/parser_internal.h"
#include "syntax/scanner.h"

namespace varnel::syntax {

namespace {

// The one parse behind both entries: into `buffers` (their own line table left alone), reusing
// the storage they hold.
void parseInto(std::string_view src, LineTable& lines, ParseBuffers& buffers,
               const ParseLimits& limits) {
  buffers.errors.clear();
  std::vector<Node> nodes = buffers.tree.takeNodes();
  nodes.clear();
  // Positions are 32-bit offsets; a longer text cannot be indexed and gives the empty file.
  if (src.size() > kMaxSourceBytes) {
    buffers.errors.add(0, ErrorCode::SourceTooLarge);
    nodes.push_back({NodeKind::File, 0, 0, 1});
  } else {
    tokenize(src, lines, buffers.errors, buffers.tokens);
    detail::Parser parser(buffers.tokens, buffers.errors, limits, std::move(nodes),
                          buffers.fieldInsertions);
    nodes = parser.parseFile();
  }
  buffers.nodesWritten = std::max(buffers.nodesWritten, nodes.size());
  buffers.tree = Tree(src, std::move(nodes));
}

}  // namespace

ParseResult parseFile(std::string_view /*fileName*/, std::string_view src, LineTable& lines,
                      const ParseLimits& limits) {
  ParseBuffers buffers;
  parseInto(src, lines, buffers, limits);
  return {std::move(buffers.tree), std::move(buffers.errors)};
}

void parseFile(std::string_view /*fileName*/, std::string_view src, ParseBuffers& buffers,
               const ParseLimits& limits) {
  buffers.lines.reset(src);
  parseInto(src, buffers.lines, buffers, limits);
}

void ParseBuffers::releaseStorageOver(size_t keptBytes) {
  std::vector<Node> nodes = tree.takeNodes();
  // The node storage is reserved far beyond what texts use, and pages never written are never
  // backed by memory: what it holds is what the parses since it was allocated wrote.
  if (nodesWritten * sizeof(Node) > keptBytes) {
    std::vector<Node>().swap(nodes);
    nodesWritten = 0;
  }
  tree = Tree({}, std::move(nodes));
  lines.releaseStorageOver(keptBytes);
  tokens.releaseStorageOver(keptBytes);
  syntax::releaseStorageOver(fieldInsertions, keptBytes);
  // The error list keeps at most ErrorList::kMaxKept entries: nothing worth freeing there.
}

namespace detail {

Parser::Parser(const TokenArray& tokens, ErrorList& errors, const ParseLimits& limits,
               std::vector<Node> nodes, std::vector<std::pair<size_t, Node>>& inserted)
    : src_(tokens.source()),
      tokens_(tokens),
      errors_(errors),
      limits_(limits),
      codes_(tokens.codes()),
      starts_(tokens.starts()),
      nodes_(std::move(nodes)),
      inserted_(inserted) {
  nodes_.clear();
  inserted_.clear();
  load();
}

// ---- tokens

void Parser::next() {
  if (tok_.kind == Tok::Eof) return;
  if (!atAutoSemicolon()) prevEnd_ = tokenEnd();  // an inserted semicolon ends nothing
  ++index_;
  load();
}

// Consumes every token before `target` (at or after the current one) at once.
void Parser::jumpTo(TokenIndex target) {
  if (target <= index_) return;
  TokenIndex last = target - 1;
  // An inserted semicolon ends nothing, and follows a token that does.
  if (tokens_.autoSemicolon(last) && last-- == index_) {
    index_ = target;
    load();
    return;
  }
  prevEnd_ = tokens_.end(last);
  index_ = target;
  load();
}

bool Parser::got(Tok kind) {
  if (tok_.kind != kind) return false;
  next();
  return true;
}

void Parser::expect(Tok kind, ErrorCode code) {
  if (!got(kind)) errorHere(code);
}

void Parser::error(Pos pos, ErrorCode code) {
  if (!abandoned_) errors_.add(pos, code);
}

void Parser::abandon() {
  if (abandoned_) return;
  errors_.add(tok_.start, ErrorCode::NestingTooDeep);
  abandoned_ = true;
  // From here on every production sees the end of the text and unwinds at once; the result
  // is the empty file whatever they push meanwhile.
  index_ = tokens_.size() - 1;
  load();
}

// Whether the package clause read so far (up to the semicolon at hand) met no lexical error.
// The scanner's errors come first in the list, token by token in the order of the text, and
// the parser has reported none yet. The clause reaches past an inserted semicolon through the
// line end or the comment that gave it.
bool Parser::packageClauseClean() const {
  if (errors_.empty()) return true;
  const auto size = static_cast<Pos>(src_.size());
  Pos clauseEnd = tok_.start + 1;  // past a written ';' or a line end
  if (tok_.start >= size) {
    clauseEnd = size;
  } else if (src_[tok_.start] == '/') {  // a general comment spanning a line end
    const size_t close = src_.find("*/", tok_.start + 2);
    clauseEnd = close == std::string_view::npos ? size : static_cast<Pos>(close + 2);
  }
  return errors_.kept().front().pos >= clauseEnd;
}

// Whether the "func" at `func` opens a declaration, which, met where a statement should start,
// means the enclosing body lost its closing brace. "func Name" can only be a declaration. A
// line starting with "func (" is one only as a method, "func (recv) Name(" or
// "func (recv) Name[": anything else there is a function literal opening a statement.
bool Parser::opensDeclaration(TokenIndex func) {
  const Tok after = tokens_.kind(func + 1);  // a Func is never last: the end token is
  if (after == Tok::Ident) return true;
  const Pos start = tokens_.start(func);
  if (after != Tok::LParen || !atLineStart(start)) return false;
  if (!methodsFound_) {
    // Every such line is looked at once, however often recovery asks about it.
    methodsFound_ = true;
    for (TokenIndex i = 0; i + 1 < tokens_.size(); ++i) {
      if (tokens_.kind(i) == Tok::Func && tokens_.kind(i + 1) == Tok::LParen &&
          atLineStart(tokens_.start(i)) && methodFollows(i)) {
        methodStarts_.push_back(tokens_.start(i));
      }
    }
  }
  return std::binary_search(methodStarts_.begin(), methodStarts_.end(), start);
}

bool Parser::atLineStart(Pos pos) const {
  return pos == 0 || src_[pos - 1] == '\n';
}

// Looks past the "(" after the "func" at `func` for ") Name (" or ") Name [". The receiver's
// parentheses must close before the next "func" that starts a line: a lost ")" must not make
// every later line part of one receiver, and each stretch of text between two such lines is
// looked at once.
bool Parser::methodFollows(TokenIndex func) const {
  const TokenIndex last = tokens_.size() - 1;
  int depth = 1;
  for (TokenIndex i = func + 2; i < last; ++i) {
    const Tok kind = tokens_.kind(i);
    if (kind == Tok::Func && atLineStart(tokens_.start(i))) return false;
    if (kind == Tok::LParen) ++depth;
    if (kind == Tok::RParen && --depth == 0) {
      const Tok name = tokens_.kind(std::min(i + 1, last));
      const Tok open = tokens_.kind(std::min(i + 2, last));
      return name == Tok::Ident && (open == Tok::LParen || open == Tok::LBrack);
    }
  }
  return false;
}

// Where skipping the block opened at `open` ends: at its closing brace, or short of it at a
// declaration (the block lost its closing brace) or at the end of the text. The search costs
// the tokens it crosses, which the caller consumes.
TokenIndex Parser::blockEnd(TokenIndex open) {
  size_t depth = 0;
  for (TokenIndex i = open;; ++i) {
    switch (tokens_.kind(i)) {
      case Tok::Eof:
        return i;
      case Tok::LBrace:
        ++depth;
        break;
      case Tok::RBrace:
        if (--depth == 0) return i;
        break;
      case Tok::Func:
        if (opensDeclaration(i)) return i;
        break;
      default:
        break;
    }
  }
}

// ---- nodes

void Parser::push(NodeKind kind, uint32_t first, Pos start) {
  // A production that consumed no token sits, empty, where the last token ended, like the
  // leaves that stand for something missing.
  if (prevEnd_ < start) start = prevEnd_;
  pushEnded(kind, first, start, prevEnd_);
}

void Parser::pushEnded(NodeKind kind, uint32_t first, Pos start, Pos end) {
  nodes_.push_back({kind, start, end, mark() - first + 1});
}

void Parser::pushToken(NodeKind kind) {
  const Pos end = tokenEnd();
  nodes_.push_back({kind, tok_.start, end, 1});
  consume(end);
}

void Parser::pushMissing(NodeKind kind) {
  nodes_.push_back({kind, prevEnd_, prevEnd_, 1});
}

void Parser::insertFieldAfter(size_t realIndex) {
  const Node& type = nodes_[realIndex];
  inserted_.push_back({realIndex, Node{NodeKind::Field, type.start, type.end, 2}});
}

std::vector<Node> Parser::finishNodes() {
  mergeInsertions();
  // A leaf standing for something missing sits where it was missed, which can be outside the
  // tokens its parent consumed; widen such parents so every child lies inside its parent. Only
  // a text with errors has such leaves, so well-formed text skips the pass.
  if (errors_.empty()) return std::move(nodes_);
  for (size_t i = 0; i < nodes_.size(); ++i) {
    Node& node = nodes_[i];
    if (node.subtreeSize < 2) continue;
    node.start = std::min(node.start, nodes_[i + 1 - node.subtreeSize].start);
    node.end = std::max(node.end, nodes_[i - 1].end);
  }
  return std::move(nodes_);
}

// Merges in place, from the back: the array grows by the insertions, and each node moves once,
// to its final place, ahead of the Field nodes that follow it.
void Parser::mergeInsertions() {
  if (inserted_.empty()) return;
  std::sort(inserted_.begin(), inserted_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const size_t real = nodes_.size();
  nodes_.resize(real + inserted_.size());
  size_t to = nodes_.size();
  size_t pending = inserted_.size();
  for (size_t i = real; i-- > 0;) {
    while (pending > 0 && inserted_[pending - 1].first == i) {
      nodes_[--to] = inserted_[--pending].second;
    }
    nodes_[--to] = nodes_[i];
  }
  inserted_.clear();
}

std::vector<Node> Parser::emptyFile() {
  nodes_.clear();
  inserted_.clear();
  nodes_.push_back({NodeKind::File, 0, static_cast<Pos>(src_.size()), 1});
  return std::move(nodes_);
}

// ---- file

// SourceFile    = PackageClause ";" { ImportDecl ";" } { TopLevelDecl ";" } .
// PackageClause = "package" PackageName .
std::vector<Node> Parser::parseFile() {
  // Room for the nodes up front, so the array never grows by copying (which would hold the old
  // and the new storage at once): Go source has about three nodes for four tokens, dense
  // declarations up to one and a third; storage reserved but never filled is never touched.
  nodes_.reserve(tokens_.size() + tokens_.size() / 2 + 16);
  // The package clause: "package", a name and a semicolon (written, or at a line end or the end
  // of the text), with no error met on the way; anything else is the empty file.
  if (tok_.kind != Tok::Package) return emptyFile();
  next();
  if (tok_.kind != Tok::Ident) return emptyFile();
  pushToken(NodeKind::Ident);
  if (tok_.kind != Tok::Semicolon || !packageClauseClean()) return emptyFile();
  next();

  bool seenNonImport = false;
  while (tok_.kind != Tok::Eof) {
    TokenIndex before = index_;
    parseDecl(seenNonImport);
    if (backToTopLevel_) {
      backToTopLevel_ = false;  // the unclosed body has been reported already
      continue;
    }
    if (tok_.kind == Tok::Semicolon) {
      next();
    } else if (tok_.kind != Tok::Eof) {
      errorHere(ErrorCode::ExpectedSemicolonAfterDecl);
      skipToDecl();
    }
    if (index_ == before) next();  // never stall on a token no production takes
  }
  if (abandoned_) return emptyFile();
  pushEnded(NodeKind::File, 0, 0, static_cast<Pos>(src_.size()));
  return finishNodes();
}

void Parser::skipToDecl() {
  while (true) {
    switch (tok_.kind) {
      case Tok::Eof:
      case Tok::Func:
      case Tok::Type:
      case Tok::Var:
      case Tok::Const:
      case Tok::Import:
        return;
      default:
        next();
    }
  }
}

// ---- declarations

// TopLevelDecl = Declaration | FunctionDecl | MethodDecl .
// Declaration  = ConstDecl | TypeDecl | VarDecl .
void Parser::parseDecl(bool& seenNonImport) {
  switch (tok_.kind) {
    case Tok::Import:
      if (seenNonImport) errorHere(ErrorCode::ImportAfterDecl);
      parseGenDecl(Tok::Import);
      return;
    case Tok::Const:
    case Tok::Var:
    case Tok::Type:
      seenNonImport = true;
      parseGenDecl(tok_.kind);
      return;
    case Tok::Func:
      seenNonImport = true;
      parseFuncDecl();
      return;
    default:
      errorHere(ErrorCode::ExpectedDecl);
      next();
      skipToDecl();
  }
}

// ImportDecl = "import" ( ImportSpec | "(" { ImportSpec ";" } ")" ) .
// ConstDecl  = "const" ( ConstSpec | "(" { ConstSpec ";" } ")" ) .
// TypeDecl   = "type" ( TypeSpec | "(" { TypeSpec ";" } ")" ) .
// VarDecl    = "var" ( VarSpec | "(" { VarSpec ";" } ")" ) .
void Parser::parseGenDecl(Tok keyword) {
  uint32_t first = mark();
  Pos start = tok_.start;
  next();
  if (got(Tok::LParen)) {
    parseSemicolonList(Tok::RParen, ErrorCode::BadSeparatorInDeclGroup,
                       [&] { parseSpec(keyword); });
    expect(Tok::RParen, ErrorCode::UnclosedDeclGroup);
  } else {
    parseSpec(keyword);
  }
  push(NodeKind::GenDecl, first, start);
}

// ImportSpec | ConstSpec | TypeSpec | VarSpec, as `keyword` calls for.
void Parser::parseSpec(Tok keyword) {
  switch (keyword) {
    case Tok::Import:
      parseImportSpec();
      return;
    case Tok::Type:
      parseTypeSpec();
      return;
    default:
      parseValueSpec(keyword);
  }
}

// ImportSpec = [ "." | PackageName ] ImportPath .
// ImportPath = string_lit .
void Parser::parseImportSpec() {
  uint32_t first = mark();
  Pos start = tok_.start;
  if (tok_.kind == Tok::Ident || tok_.kind == Tok::Period) pushToken(NodeKind::Ident);
  if (tok_.kind == Tok::String) {
    pushToken(NodeKind::BasicLit);
  } else {
    errorHere(ErrorCode::ExpectedImportPath);
    pushMissing(NodeKind::BadExpr);
  }
  push(NodeKind::ImportSpec, first, start);
}

// ConstSpec = IdentifierList [ [ Type ] "=" ExpressionList ] .
// VarSpec   = IdentifierList ( Type [ "=" ExpressionList ] | "=" ExpressionList ) .
void Parser::parseValueSpec(Tok keyword) {
  uint32_t first = mark();
  Pos start = tok_.start;
  do {
    if (tok_.kind == Tok::Ident) {
      pushToken(NodeKind::Ident);
    } else {
      errorHere(ErrorCode::ExpectedName);
      pushMissing(NodeKind::Ident);
    }
  } while (got(Tok::Comma));
  bool typed = false;
  if (tok_.kind != Tok::Assign && tok_.kind != Tok::Semicolon && tok_.kind != Tok::RParen) {
    parseType();
    typed = true;
  }
  if (got(Tok::Assign)) {
    parseExprList();
  } else if (keyword == Tok::Var && !typed) {
    errorHere(ErrorCode::MissingVarTypeOrInit);
  }
  push(NodeKind::ValueSpec, first, start);
}

// TypeSpec  = AliasDecl | TypeDef .
// AliasDecl = identifier "=" Type .
// TypeDef   = identifier [ TypeParameters ] Type .
void Parser::parseTypeSpec() {
  uint32_t first = mark();
  Pos start = tok_.start;
  if (tok_.kind == Tok::Ident) {
    pushToken(NodeKind::Ident);
  } else {
    errorHere(ErrorCode::ExpectedTypeName);
    pushMissing(NodeKind::Ident);
  }
  if (tok_.kind == Tok::LBrack) {
    Pos lbrackStart = tok_.start;
    next();
    if (!parseTypeParamsOrArray(lbrackStart)) {
      // It was an array type, now complete: it is the declared type.
      push(NodeKind::TypeSpec, first, start);
      return;
    }
  }
  got(Tok::Assign);  // an alias keeps the same shape
  parseType();
  push(NodeKind::TypeSpec, first, start);
}

// FunctionDecl = "func" FunctionName [ TypeParameters ] Signature [ FunctionBody ] .
// MethodDecl   = "func" Receiver MethodName Signature [ FunctionBody ] .
// Receiver     = Parameters .
void Parser::parseFuncDecl() {
  uint32_t first = mark();
  Pos start = tok_.start;
  next();
  if (tok_.kind == Tok::LParen) parseParamList(ParamKind::Parameters);
  if (tok_.kind == Tok::Ident) {
    pushToken(NodeKind::Ident);
  } else {
    errorHere(ErrorCode::ExpectedFuncName);
    pushMissing(NodeKind::Ident);
  }
  uint32_t signature = mark();
  Pos signatureStart = tok_.start;
  if (tok_.kind == Tok::LBrack) parseParamList(ParamKind::TypeParameters);
  parseSignature(signature, signatureStart);
  if (tok_.kind == Tok::LBrace) {
    parseBody();
    pushEnded(NodeKind::FuncDecl, first, start, nodes_.back().end);
  } else {
    push(NodeKind::FuncDecl, first, start);
  }
}

}  // namespace detail
}  // namespace varnel::syntax
