// The parser's entry, its token and node plumbing, the package clause and the declarations.
#include "syntax/parser.h"

#include <algorithm>

#include "platform/large_pages.h"
#include "syntax/parser_internal.h"

namespace varnel::syntax {

namespace {

// Storage from which large pages are worth asking for: a few of them.
constexpr size_t kLargePagesFrom = size_t{8} << 20;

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
    buffers.tree = Tree(src, std::move(nodes));
  } else {
    // Room for one node per byte of text: Go code usually needs one per seven, and no
    // well-formed text needs more than one per byte (";" a statement, "a," a parameter). The
    // nodes of a large text are then written once, instead of being copied at a doubling with
    // both copies held; storage reserved but never written costs no memory (see
    // nodesWritten). Texts with syntax errors need no more: what is missing has no node (see
    // Parser::pushMissing; NoTextNeedsMoreNodesThanBytes tries the densest shapes).
    nodes.reserve(src.size() + 16);
    // The nodes of a large text are written once, front to back: large pages spare most of
    // their page faults.
    if (nodes.capacity() * sizeof(Node) >= kLargePagesFrom)
      platform::adviseLargePages(nodes.data(), nodes.capacity() * sizeof(Node));
    detail::Parser parser(src, lines, buffers.errors, limits, std::move(nodes));
    buffers.tree = parser.parseFile();
  }
  buffers.nodesWritten = std::max(buffers.nodesWritten, buffers.tree.nodes().size());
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
  // The error list keeps at most ErrorList::kMaxKept entries: nothing worth freeing there.
}

namespace detail {

Parser::Parser(std::string_view src, LineTable& lines, ErrorList& errors, const ParseLimits& limits,
               std::vector<Node> nodes)
    : src_(src),
      scanner_(src, lines, errors),
      errors_(errors),
      limits_(limits),
      nodes_(std::move(nodes)) {
  nodes_.clear();
}

// ---- tokens

void Parser::next() {
  if (abandoned_) return;  // tok_ stays Eof
  if (tok_.kind != Tok::Eof && !(tok_.kind == Tok::Semicolon && tok_.autoSemicolon)) {
    prevEnd_ = tok_.end;
  }
  ++consumed_;
  if (hasPeek_) {
    tok_ = peek_;
    hasPeek_ = false;
  } else {
    tok_ = scanner_.next();
  }
}

bool Parser::got(Tok kind) {
  if (tok_.kind != kind) return false;
  next();
  return true;
}

void Parser::expect(Tok kind, ErrorCode code) {
  if (!got(kind)) errorHere(code);
}

const Token& Parser::peek() {
  if (!hasPeek_) {
    peek_ = abandoned_ ? tok_ : scanner_.next();
    hasPeek_ = true;
  }
  return peek_;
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
  auto end = static_cast<Pos>(src_.size());
  tok_ = Token{Tok::Eof, false, end, end};
  hasPeek_ = false;
}

// Whether the "func" at hand opens a declaration, which, met where a statement should start,
// means the enclosing body lost its closing brace. "func Name" can only be a declaration. A
// line starting with "func (" is one only as a method, "func (recv) Name(" or
// "func (recv) Name[": anything else there is a function literal opening a statement.
bool Parser::atTopLevelFunc() {
  if (tok_.kind != Tok::Func) return false;
  Tok after = peek().kind;
  if (after == Tok::Ident) return true;
  return after == Tok::LParen && atLineStart(tok_.start) && lookAheadForMethodName();
}

bool Parser::atLineStart(Pos pos) const {
  return pos == 0 || src_[pos - 1] == '\n';
}

// Looks past the "(" peeked after "func" for ") Name (" or ") Name [", with a scanner of its
// own that records nothing (the parser's scanner records that text when it gets there). The
// look-ahead stops at the next "func" that starts a line, so each stretch of text is looked at
// once, however many such lines a hostile text holds; and its answer is kept for the calls
// that ask again at this "func".
bool Parser::lookAheadForMethodName() {
  if (lastMethodLookAhead_.funcAt == tok_.start) return lastMethodLookAhead_.isMethod;
  Scanner ahead = Scanner::lookAheadFrom(src_, peek_);
  bool isMethod = false;
  for (int depth = 1; depth > 0;) {
    Token t = ahead.next();
    if (t.kind == Tok::Eof || (t.kind == Tok::Func && atLineStart(t.start))) break;
    if (t.kind == Tok::LParen) ++depth;
    if (t.kind == Tok::RParen && --depth == 0) {
      Token name = ahead.next();
      Tok open = ahead.next().kind;
      isMethod = name.kind == Tok::Ident && (open == Tok::LParen || open == Tok::LBrack);
    }
  }
  lastMethodLookAhead_ = {tok_.start, isMethod};
  return isMethod;
}

// ---- nodes

void Parser::push(NodeKind kind, uint32_t first, Pos start) {
  // A production that consumed no token sits, empty, where the last token ended, like the
  // leaves that stand for something missing.
  if (prevEnd_ < start) start = prevEnd_;
  pushEnded(kind, first, start, prevEnd_);
}

void Parser::pushEnded(NodeKind kind, uint32_t first, Pos start, Pos end) {
  const uint32_t size = mark() - first + 1;
  if (size >= Node::kLargeSubtree) large_.push_back({static_cast<NodeId>(nodes_.size()), size});
  nodes_.push_back({kind, start, end, size});
}

void Parser::pushToken(NodeKind kind) {
  nodes_.push_back({kind, tok_.start, tok_.end, 1});
  next();
}

void Parser::pushMissing(NodeKind kind) {
  nodes_.push_back({kind, prevEnd_, prevEnd_, 1});
}

void Parser::dropNodesFrom(size_t realIndex) {
  nodes_.resize(realIndex);
  while (!large_.empty() && large_.back().id >= realIndex) large_.pop_back();
}

// `realIndex` is a bare name (an Ident leaf) that turned out to be a type: it is marked, and
// mergeInsertions gives it its Field when the parse ends.
void Parser::markAwaitingField(size_t realIndex) {
  nodes_[realIndex].setPackedSubtreeSize(kAwaitsField);
  ++pendingFields_;
}

Tree Parser::finishNodes() {
  mergeInsertions();
  // A leaf standing for something missing sits where it was missed, which can be outside the
  // tokens its parent consumed; widen such parents so every child lies inside its parent. Only
  // a text with errors has such leaves, so well-formed text skips the pass.
  if (!errors_.empty()) {
    for (size_t i = 0; i < nodes_.size(); ++i) {
      Node& node = nodes_[i];
      if (node.packedSubtreeSize() < 2) continue;
      node.start = std::min(node.start, nodes_[i + 1 - subtreeSize(i)].start);
      node.end = std::max(node.end, nodes_[i - 1].end);
    }
  }
  return Tree(src_, std::move(nodes_), std::move(large_));
}

// Slips the waiting Fields in, in place, from the back: the array grows by their number, and
// each node moves once, to its final place, below the Field of a name that awaits one.
void Parser::mergeInsertions() {
  if (pendingFields_ == 0) return;
  const size_t real = nodes_.size();
  nodes_.resize(real + pendingFields_);
  size_t to = nodes_.size();
  auto large = large_.end();  // the entries below this one still hold real indices
  for (size_t i = real; i-- > 0;) {
    Node node = nodes_[i];
    if (node.packedSubtreeSize() == kAwaitsField) {
      nodes_[--to] = Node{NodeKind::Field, node.start, node.end, 2};
      node.setPackedSubtreeSize(1);
    }
    nodes_[--to] = node;
    if (large != large_.begin() && std::prev(large)->id == i)
      (--large)->id = static_cast<NodeId>(to);
  }
  pendingFields_ = 0;
}

Tree Parser::emptyFile() {
  nodes_.clear();
  large_.clear();
  pendingFields_ = 0;
  nodes_.push_back({NodeKind::File, 0, static_cast<Pos>(src_.size()), 1});
  return Tree(src_, std::move(nodes_));
}

// ---- file

// SourceFile    = PackageClause ";" { ImportDecl ";" } { TopLevelDecl ";" } .
// PackageClause = "package" PackageName .
Tree Parser::parseFile() {
  next();
  // The package clause: "package", a name and a semicolon (written, or at a line end or the end
  // of the text), with no error met on the way; anything else is the empty file.
  if (tok_.kind != Tok::Package) return emptyFile();
  next();
  if (tok_.kind != Tok::Ident) return emptyFile();
  pushToken(NodeKind::Ident);
  if (tok_.kind != Tok::Semicolon || !errors_.empty()) return emptyFile();
  next();

  bool seenNonImport = false;
  while (tok_.kind != Tok::Eof) {
    uint64_t before = consumed_;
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
    if (consumed_ == before) next();  // never stall on a token no production takes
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
  }
  if (tok_.kind == Tok::LBrack) {
    Token lbrack = tok_;
    next();
    if (!parseTypeParamsOrArray(lbrack)) {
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
