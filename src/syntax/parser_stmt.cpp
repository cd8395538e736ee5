// Statements and blocks, with recovery at statement boundaries.
#include "syntax/parser_internal.h"

namespace varnel::syntax::detail {

// StatementList = { Statement ";" } .
//
// Returns the end of the last statement parsed (or `lastEnd` when there was none): where a
// block that lost its closing brace ends.
Pos Parser::parseStmtList(Pos lastEnd) {
  while (!backToTopLevel_) {
    switch (tok_.kind) {
      case Tok::Case:
      case Tok::Default:
      case Tok::RBrace:
      case Tok::Eof:
        return lastEnd;
      default:
        break;
    }
    if (atTopLevelFunc()) {
      errorHere(ErrorCode::MissingRBraceBeforeDecl);
      backToTopLevel_ = true;
      break;
    }
    uint64_t before = consumed_;
    size_t count = nodes_.size();
    parseStmt();
    if (nodes_.size() > count) lastEnd = nodes_.back().end;
    if (consumed_ == before) next();
  }
  return lastEnd;
}

// Statement ";" (the separator may be missing before a closing brace)
void Parser::parseStmt() {
  auto level = nest();
  if (parseStmtCore()) expectStmtEnd();
}

// Statement = Declaration | LabeledStmt | SimpleStmt | GoStmt | ReturnStmt |
//             BreakStmt | ContinueStmt | GotoStmt | FallthroughStmt | Block |
//             IfStmt | SwitchStmt | SelectStmt | ForStmt | DeferStmt .
// ReturnStmt   = "return" [ ExpressionList ] .
// BreakStmt    = "break" [ Label ] .
// ContinueStmt = "continue" [ Label ] .
// GotoStmt     = "goto" Label .
// FallthroughStmt = "fallthrough" .
//
// Parses one statement and pushes its node; returns whether a terminating ';' should follow.
bool Parser::parseStmtCore() {
  uint32_t first = mark();
  Pos start = tok_.start;
  switch (tok_.kind) {
    case Tok::Const:
    case Tok::Type:
    case Tok::Var:
      parseGenDecl(tok_.kind);
      push(NodeKind::DeclStmt, first, start);
      return true;
    case Tok::Go:
      parseCallStmt(NodeKind::GoStmt);
      return true;
    case Tok::Defer:
      parseCallStmt(NodeKind::DeferStmt);
      return true;
    case Tok::Return:
      next();
      if (tok_.kind != Tok::Semicolon && tok_.kind != Tok::RBrace) parseExprList();
      push(NodeKind::ReturnStmt, first, start);
      return true;
    case Tok::Break:
    case Tok::Continue:
    case Tok::Goto:
      next();
      if (tok_.kind == Tok::Ident) pushToken(NodeKind::Ident);
      push(NodeKind::BranchStmt, first, start);
      return true;
    case Tok::Fallthrough:
      next();
      push(NodeKind::BranchStmt, first, start);
      return true;
    case Tok::LBrace:
      parseBlock();
      return true;
    case Tok::If:
      parseIfStmt();
      return true;
    case Tok::Switch:
      parseSwitchStmt();
      return true;
    case Tok::Select:
      parseSelectStmt();
      return true;
    case Tok::For:
      parseForStmt();
      return true;
    case Tok::Semicolon:
      pushEnded(NodeKind::EmptyStmt, first, start, tok_.autoSemicolon ? start : tok_.end);
      next();
      return false;
    case Tok::RBrace:
      // "L: }": the label marks an empty statement.
      pushEnded(NodeKind::EmptyStmt, first, prevEnd_, prevEnd_);
      return false;
    default:
      if (startsExpr(tok_.kind)) {
        Simple kind = parseSimpleStmt(SimpleAt::Statement);
        if (kind == Simple::Labeled) return false;
        wrapAsStmt(kind, first, start);
        return true;
      }
      errorHere(ErrorCode::ExpectedStmt);
      if (tok_.kind != Tok::Eof && tok_.kind != Tok::Case && tok_.kind != Tok::Default) next();
      syncStmt();
      push(NodeKind::BadStmt, first, start);
      return false;
  }
}

void Parser::expectStmtEnd() {
  if (tok_.kind == Tok::Semicolon) {
    next();
    return;
  }
  // At the end of the text the unclosed block reports the loss.
  if (tok_.kind == Tok::RBrace || tok_.kind == Tok::Eof || backToTopLevel_ || atTopLevelFunc()) {
    return;
  }
  errorHere(ErrorCode::ExpectedSemicolonAfterStmt);
  syncStmt();
}

// Skips to where the next statement can start: past a ';', or before a '}', 'case',
// 'default', a statement keyword or a declaration. Braces skipped over are kept balanced, so a
// broken statement holding a block does not end the enclosing one early.
void Parser::syncStmt() {
  int depth = 0;
  while (true) {
    switch (tok_.kind) {
      case Tok::Eof:
        return;
      case Tok::LBrace:
        ++depth;
        break;
      case Tok::RBrace:
        if (depth == 0) return;
        --depth;
        break;
      case Tok::Semicolon:
        if (depth == 0) {
          next();
          return;
        }
        break;
      case Tok::Case:
      case Tok::Default:
        if (depth == 0) return;
        break;
      case Tok::Func:
        if (atTopLevelFunc()) return;
        break;
      default:
        if (opensStatement(tok_.kind) && depth == 0) return;
        break;
    }
    next();
  }
}

// Block = "{" StatementList "}" .
void Parser::parseBlock() {
  uint32_t first = mark();
  Pos start = tok_.start;
  if (tok_.kind != Tok::LBrace) {
    errorHere(ErrorCode::ExpectedLBrace);
    return;
  }
  auto scopeLevel = scope();
  Pos openEnd = tok_.end;
  next();
  Pos lastEnd = parseStmtList(openEnd);
  Pos end = lastEnd;
  if (tok_.kind == Tok::RBrace && !backToTopLevel_) {
    end = tok_.end;
    next();
  } else if (!backToTopLevel_) {
    errorHere(ErrorCode::ExpectedRBrace);
  }
  pushEnded(NodeKind::Block, first, start, end);
}

// FunctionBody = Block .
//
// A function body: composite literals are allowed again whatever header encloses the literal,
// and a type switch guard of the enclosing header is no business of the body's.
void Parser::parseBody() {
  Setting literalsAllowed(exprLev_, 0);
  Setting noGuardAllowed(typeGuardOk_, false);
  Setting noGuardPending(typeGuard_, kNoTypeGuard);
  parseBlock();
}

// SimpleStmt  = EmptyStmt | ExpressionStmt | SendStmt | IncDecStmt | Assignment |
//               ShortVarDecl .
// LabeledStmt = Label ":" Statement .
// RangeClause = [ ExpressionList "=" | IdentifierList ":=" ] "range" Expression .
Parser::Simple Parser::parseSimpleStmt(SimpleAt at) {
  const bool rangeOk = at == SimpleAt::ForHeader;
  uint32_t first = mark();
  Pos start = tok_.start;
  if (rangeOk && tok_.kind == Tok::Range) {
    next();
    parseExpr();
    return Simple::Range;
  }
  parseExpr();
  int count = 1;
  while (got(Tok::Comma)) {
    parseExpr();
    ++count;
  }
  switch (tok_.kind) {
    case Tok::Define:
    case Tok::Assign:
    case Tok::AddAssign:
    case Tok::SubAssign:
    case Tok::MulAssign:
    case Tok::QuoAssign:
    case Tok::RemAssign:
    case Tok::AndAssign:
    case Tok::OrAssign:
    case Tok::XorAssign:
    case Tok::ShlAssign:
    case Tok::ShrAssign:
    case Tok::AndNotAssign: {
      Tok op = tok_.kind;
      next();
      if (rangeOk && tok_.kind == Tok::Range && (op == Tok::Define || op == Tok::Assign)) {
        next();
        parseExpr();
        return Simple::Range;
      }
      const size_t rhs = nodes_.size();
      parseExprList();
      push(NodeKind::AssignStmt, first, start);
      assignmentRhs_ = rhs;
      return Simple::Stmt;
    }
    default:
      break;
  }
  if (count > 1) {
    errorHere(ErrorCode::ExpectedAssignment);
    push(NodeKind::BadStmt, first, start);
    return Simple::Stmt;
  }
  switch (tok_.kind) {
    case Tok::Colon:
      if (at == SimpleAt::Statement && mark() > first && nodes_.back().kind() == NodeKind::Ident) {
        next();
        parseStmt();
        push(NodeKind::LabeledStmt, first, start);
        return Simple::Labeled;
      }
      return Simple::Expr;
    case Tok::Arrow:
      next();
      parseExpr();
      push(NodeKind::SendStmt, first, start);
      return Simple::Stmt;
    case Tok::Inc:
    case Tok::Dec:
      next();
      push(NodeKind::IncDecStmt, first, start);
      return Simple::Stmt;
    default:
      return Simple::Expr;
  }
}

void Parser::wrapAsStmt(Simple kind, uint32_t first, Pos start) {
  if (kind == Simple::Expr) push(NodeKind::ExprStmt, first, start);
}

// GoStmt    = "go" Expression .
// DeferStmt = "defer" Expression .
//
// "go f()" and "defer f()". A parenthesised call is an error; its call, inside however many
// parentheses, still becomes the statement's child, so "defer ((mu.Unlock()))" keeps its
// meaning. Each ParenExpr directly follows its only child, so the layers are the last nodes.
void Parser::parseCallStmt(NodeKind kind) {
  uint32_t first = mark();
  Pos start = tok_.start;
  next();
  const uint32_t exprFirst = mark();
  parseExpr();
  if (mark() == exprFirst) {  // the expression is missing
    error(prevEnd_, ErrorCode::GoDeferNotCall);
    push(kind, first, start);
    return;
  }
  const Node& last = nodes_.back();
  if (last.kind() == NodeKind::ParenExpr) {
    error(last.start, ErrorCode::ParenthesizedGoDefer);
    size_t inner = nodes_.size() - 1;
    while (nodes_[inner].kind() == NodeKind::ParenExpr && nodes_[inner].packedSubtreeSize() > 1) {
      --inner;
    }
    if (nodes_[inner].kind() == NodeKind::CallExpr) dropNodesFrom(inner + 1);
  } else if (last.kind() != NodeKind::CallExpr) {
    error(last.start, ErrorCode::GoDeferNotCall);
  }
  push(kind, first, start);
}

// IfStmt = "if" [ SimpleStmt ";" ] Expression Block [ "else" ( IfStmt | Block ) ] .
void Parser::parseIfStmt() {
  auto scopeLevels = scope();
  size_t base = ifChain_.size();
  while (true) {
    ifChain_.push_back({mark(), tok_.start});
    next();
    parseIfHeader();
    parseBlock();
    if (tok_.kind != Tok::Else) break;
    next();
    if (tok_.kind == Tok::If) {
      scopeLevels.deepen();  // the Go toolchain nests each "else if" in the scope before it
      continue;
    }
    if (tok_.kind == Tok::LBrace) {
      parseBlock();
    } else {
      errorHere(ErrorCode::ExpectedIfOrBlockAfterElse);
    }
    break;
  }
  while (ifChain_.size() > base) {
    auto [first, start] = ifChain_.back();
    ifChain_.pop_back();
    push(NodeKind::IfStmt, first, start);
  }
}

// [ SimpleStmt ";" ] Expression, of an IfStmt
void Parser::parseIfHeader() {
  if (tok_.kind == Tok::LBrace) {
    errorHere(ErrorCode::MissingIfCondition);
    return;
  }
  Setting inHeader(exprLev_, -1);
  uint32_t first = mark();
  Pos start = tok_.start;
  bool any = tok_.kind != Tok::Semicolon;
  Simple kind = any ? parseSimpleStmt(SimpleAt::Header) : Simple::Expr;
  if (tok_.kind == Tok::Semicolon) {
    next();
    if (any) wrapAsStmt(kind, first, start);
    if (tok_.kind == Tok::LBrace) {
      errorHere(ErrorCode::MissingIfCondition);
    } else {
      Pos condStart = tok_.start;
      if (parseSimpleStmt(SimpleAt::Header) != Simple::Expr)
        error(condStart, ErrorCode::ExpectedCondition);
    }
  } else if (kind != Simple::Expr) {
    error(start, ErrorCode::ExpectedCondition);
  }
}

// "x.(type)" is only valid as the guard of a type switch: "switch x.(type)" or
// "switch v := x.(type)". In a switch header the last one met waits for takeTypeGuard to judge
// it; anywhere else it is an error at once.
void Parser::noteTypeGuard(size_t realIndex) {
  if (!typeGuardOk_) {
    error(nodes_[realIndex].start, ErrorCode::TypeGuardOutsideSwitch);
    return;
  }
  rejectPendingTypeGuard();  // an earlier one in the same header is not the guard
  typeGuard_ = realIndex;
}

// The "x.(type)" awaiting judgement, if any, is no guard: an error.
void Parser::rejectPendingTypeGuard() {
  if (typeGuard_ == kNoTypeGuard) return;
  error(nodes_[typeGuard_].start, ErrorCode::TypeGuardOutsideSwitch);
  typeGuard_ = kNoTypeGuard;
}

// Whether the simple statement just parsed (the last of a switch header) is a type switch
// guard; a "x.(type)" elsewhere in it is an error.
bool Parser::takeTypeGuard(Simple kind) {
  size_t guard = typeGuard_;
  if (guard == kNoTypeGuard) return false;
  bool atTop = kind == Simple::Expr
                   ? guard == nodes_.size() - 1
                   : kind == Simple::Stmt && nodes_.back().kind() == NodeKind::AssignStmt &&
                         guard == nodes_.size() - 2 && guard >= assignmentRhs_;
  if (!atTop) {
    rejectPendingTypeGuard();
    return false;
  }
  typeGuard_ = kNoTypeGuard;
  return true;
}

// SwitchStmt      = ExprSwitchStmt | TypeSwitchStmt .
// ExprSwitchStmt  = "switch" [ SimpleStmt ";" ] [ Expression ] "{" { ExprCaseClause } "}" .
// TypeSwitchStmt  = "switch" [ SimpleStmt ";" ] TypeSwitchGuard "{" { TypeCaseClause } "}" .
// TypeSwitchGuard = [ identifier ":=" ] PrimaryExpr "." "(" "type" ")" .
void Parser::parseSwitchStmt() {
  uint32_t first = mark();
  Pos start = tok_.start;
  auto scopeLevel = scope();
  next();
  const bool typeSwitch = parseSwitchHeader();
  parseCaseBody(typeSwitch ? Clauses::Types : Clauses::Expressions);
  push(typeSwitch ? NodeKind::TypeSwitchStmt : NodeKind::SwitchStmt, first, start);
}

// [ SimpleStmt ";" ] [ Expression ] or [ SimpleStmt ";" ] TypeSwitchGuard, of a SwitchStmt:
// returns whether it is a type switch.
bool Parser::parseSwitchHeader() {
  Setting inHeader(exprLev_, -1);
  Setting guardAllowed(typeGuardOk_, true);
  bool typeSwitch = false;
  if (tok_.kind != Tok::LBrace) {
    uint32_t stmtFirst = mark();
    Pos stmtStart = tok_.start;
    bool any = tok_.kind != Tok::Semicolon;
    Simple kind = any ? parseSimpleStmt(SimpleAt::Header) : Simple::Expr;
    if (tok_.kind == Tok::Semicolon) {
      rejectPendingTypeGuard();  // the init statement holds no guard
      next();
      if (any) wrapAsStmt(kind, stmtFirst, stmtStart);
      any = tok_.kind != Tok::LBrace;
      if (any) {
        stmtFirst = mark();
        stmtStart = tok_.start;
        kind = parseSimpleStmt(SimpleAt::Header);
      }
    }
    if (any) {
      typeSwitch = takeTypeGuard(kind);
      if (typeSwitch && kind == Simple::Expr) {
        push(NodeKind::ExprStmt, stmtFirst, stmtStart);
      } else if (!typeSwitch && kind != Simple::Expr) {
        error(stmtStart, ErrorCode::ExpectedSwitchExpr);
      }
    }
  }
  rejectPendingTypeGuard();
  return typeSwitch;
}

// SelectStmt = "select" "{" { CommClause } "}" .
//
// Unlike switch, select opens no scope of its own; each comm clause does.
void Parser::parseSelectStmt() {
  uint32_t first = mark();
  Pos start = tok_.start;
  next();
  parseCaseBody(Clauses::Comms);
  push(NodeKind::SelectStmt, first, start);
}

// "{" { ExprCaseClause } "}", "{" { TypeCaseClause } "}" or "{" { CommClause } "}"
//
// The braces of a switch or select: a Block of clauses, which opens no scope (the clauses do).
void Parser::parseCaseBody(Clauses clauses) {
  uint32_t first = mark();
  Pos start = tok_.start;
  if (tok_.kind != Tok::LBrace) {
    errorHere(ErrorCode::ExpectedLBrace);
    return;
  }
  auto level = nest();
  Pos lastEnd = tok_.end;
  next();
  while (tok_.kind != Tok::RBrace && tok_.kind != Tok::Eof && !backToTopLevel_) {
    if (tok_.kind == Tok::Case || tok_.kind == Tok::Default) {
      parseCaseClause(clauses);
      lastEnd = nodes_.back().end;
      continue;
    }
    if (atTopLevelFunc()) {
      errorHere(ErrorCode::MissingRBraceBeforeDecl);
      backToTopLevel_ = true;
      break;
    }
    errorHere(ErrorCode::ExpectedCaseOrDefault);
    do {
      next();
    } while (tok_.kind != Tok::Case && tok_.kind != Tok::Default && tok_.kind != Tok::RBrace &&
             tok_.kind != Tok::Eof && !atTopLevelFunc());
  }
  Pos end = lastEnd;
  if (tok_.kind == Tok::RBrace && !backToTopLevel_) {
    end = tok_.end;
    next();
  } else if (!backToTopLevel_) {
    errorHere(ErrorCode::ExpectedRBrace);
  }
  pushEnded(NodeKind::Block, first, start, end);
}

// ExprCaseClause = ExprSwitchCase ":" StatementList .
// ExprSwitchCase = "case" ExpressionList | "default" .
// TypeCaseClause = TypeSwitchCase ":" StatementList .
// TypeSwitchCase = "case" TypeList | "default" .
// CommClause     = CommCase ":" StatementList .
// CommCase       = "case" ( SendStmt | RecvStmt ) | "default" .
void Parser::parseCaseClause(Clauses clauses) {
  uint32_t first = mark();
  Pos start = tok_.start;
  auto scopeLevel = scope();
  if (got(Tok::Case)) {
    if (clauses == Clauses::Comms) {
      uint32_t stmtFirst = mark();
      Pos stmtStart = tok_.start;
      wrapAsStmt(parseSimpleStmt(SimpleAt::Header), stmtFirst, stmtStart);
    } else if (clauses == Clauses::Types) {
      do parseType();
      while (got(Tok::Comma));
    } else {
      parseExprList();
    }
  } else {
    next();  // default
  }
  expect(Tok::Colon, ErrorCode::ExpectedColon);
  parseStmtList(prevEnd_);
  push(clauses == Clauses::Comms ? NodeKind::CommClause : NodeKind::CaseClause, first, start);
}

// ForStmt   = "for" [ Condition | ForClause | RangeClause ] Block .
// ForClause = [ InitStmt ] ";" [ Condition ] ";" [ PostStmt ] .
void Parser::parseForStmt() {
  uint32_t first = mark();
  Pos start = tok_.start;
  auto scopeLevel = scope();
  next();
  const bool range = parseForHeader();
  parseBlock();
  push(range ? NodeKind::RangeStmt : NodeKind::ForStmt, first, start);
}

// [ Condition | ForClause | RangeClause ], of a ForStmt: returns whether it is a range clause.
bool Parser::parseForHeader() {
  Setting inHeader(exprLev_, -1);
  bool range = false;
  if (tok_.kind != Tok::LBrace) {
    uint32_t stmtFirst = mark();
    Pos stmtStart = tok_.start;
    bool any = tok_.kind != Tok::Semicolon;
    Simple kind = any ? parseSimpleStmt(SimpleAt::ForHeader) : Simple::Expr;
    range = kind == Simple::Range;
    if (!range && tok_.kind == Tok::Semicolon) {
      next();
      if (any) wrapAsStmt(kind, stmtFirst, stmtStart);
      if (tok_.kind != Tok::Semicolon && tok_.kind != Tok::LBrace) {
        Pos condStart = tok_.start;
        if (parseSimpleStmt(SimpleAt::Header) != Simple::Expr)
          error(condStart, ErrorCode::ExpectedCondition);
      }
      expect(Tok::Semicolon, ErrorCode::ExpectedSemicolonInFor);
      if (tok_.kind != Tok::LBrace) {
        stmtFirst = mark();
        stmtStart = tok_.start;
        wrapAsStmt(parseSimpleStmt(SimpleAt::Header), stmtFirst, stmtStart);
      }
    } else if (!range && kind != Simple::Expr) {
      error(stmtStart, ErrorCode::ExpectedForCondition);
    }
  }
  return range;
}

}  // namespace varnel::syntax::detail
