// Expressions: binary operators by precedence, unary operators, operands and the suffixes of
// primary expressions (selectors, indexes, slices, assertions, calls, composite literals).
#include "syntax/parser_internal.h"

namespace varnel::syntax::detail {

// Expression = UnaryExpr | Expression binary_op Expression .
void Parser::parseExpr() {
  parseBinaryExpr(1);
}

// ExpressionList = Expression { "," Expression } .
void Parser::parseExprList() {
  do parseExpr();
  while (got(Tok::Comma));
}

// Expression = UnaryExpr | Expression binary_op Expression .
// binary_op  = "||" | "&&" | rel_op | add_op | mul_op .
// (here only operators of `minPrecedence` or tighter)
void Parser::parseBinaryExpr(int minPrecedence) {
  uint32_t first = mark();
  Pos start = tok_.start;
  parseUnaryExpr();
  parseBinaryTail(first, start, minPrecedence);
}

// { binary_op Expression }, after the left operand
//
// Operators of one precedence loop here; only a tighter right operand recurses, at most one
// level per precedence. Like the Go toolchain, each operator is a level of nesting until the
// expression ends, so "a+a+...+a" is refused as deep as "((...(a)...))".
void Parser::parseBinaryTail(uint32_t first, Pos start, int minPrecedence) {
  auto operatorLevels = nestChain();
  while (true) {
    int prec = precedence(tok_.kind);
    if (prec < minPrecedence) return;
    next();
    operatorLevels.deepen();
    parseBinaryExpr(prec + 1);
    push(NodeKind::BinaryExpr, first, start);
  }
}

// UnaryExpr = PrimaryExpr | unary_op UnaryExpr .
// unary_op  = "+" | "-" | "!" | "^" | "*" | "&" | "<-" .
// (and "~", for constraint terms parsed as expressions)
//
// Like the Go toolchain, every unary expression, a bare operand included, is a level of
// nesting.
void Parser::parseUnaryExpr() {
  uint32_t first = mark();
  Pos start = tok_.start;
  auto level = nest();
  switch (tok_.kind) {
    case Tok::Add:
    case Tok::Sub:
    case Tok::Not:
    case Tok::Xor:
    case Tok::And:
    case Tok::Tilde: {
      next();
      parseUnaryExpr();
      push(NodeKind::UnaryExpr, first, start);
      return;
    }
    case Tok::Mul: {
      next();
      parseUnaryExpr();
      push(NodeKind::StarExpr, first, start);
      return;
    }
    case Tok::Arrow: {
      next();
      const uint32_t operand = mark();
      parseUnaryExpr();
      if (mark() > operand && nodes_.back().kind() == NodeKind::ChanType) {
        // "<-chan T": the arrow belongs to the channel type, not to a receive.
        nodes_.back().start = start;
        return;
      }
      push(NodeKind::UnaryExpr, first, start);
      return;
    }
    default:
      parsePrimaryExpr();
  }
}

// PrimaryExpr = Operand | Conversion | MethodExpr | PrimaryExpr Selector |
//               PrimaryExpr Index | PrimaryExpr Slice | PrimaryExpr TypeAssertion |
//               PrimaryExpr Arguments .
void Parser::parsePrimaryExpr() {
  uint32_t first = mark();
  Pos start = tok_.start;
  parseOperand();
  parsePrimaryTail(first, start);
}

// { Selector | Index | Slice | TypeAssertion | Arguments | LiteralValue }
// Selector      = "." identifier .
// TypeAssertion = "." "(" Type ")" .
//
// Like the Go toolchain, the suffixes are a level of nesting once the operand is parsed, and
// each parsed suffix one more until the chain ends: "f(f(x))" takes two levels per call, and
// "a.b.c()[i]" four in all.
void Parser::parsePrimaryTail(uint32_t first, Pos start) {
  auto levels = nest();
  while (true) {
    switch (tok_.kind) {
      case Tok::Period:
        next();
        if (tok_.kind == Tok::Ident) {
          pushToken(NodeKind::Ident);
          push(NodeKind::SelectorExpr, first, start);
        } else if (tok_.kind == Tok::LParen) {
          next();
          if (got(Tok::Type)) {
            expect(Tok::RParen, ErrorCode::ExpectedRParen);
            push(NodeKind::TypeAssertExpr, first, start);
            noteTypeGuard(nodes_.size() - 1);
          } else {
            parseType();
            expect(Tok::RParen, ErrorCode::ExpectedRParen);
            push(NodeKind::TypeAssertExpr, first, start);
          }
        } else {
          errorHere(ErrorCode::ExpectedSelector);
          push(NodeKind::SelectorExpr, first, start);
        }
        break;
      case Tok::LBrack:
        parseIndexOrSlice(first, start);
        break;
      case Tok::LParen:
        parseCallArgs(first, start);
        break;
      case Tok::LBrace:
        if (!mayOpenCompositeLit()) return;
        parseLiteralValue(first, start);
        break;
      default:
        return;
    }
    levels.deepen();
  }
}

// Whether "{" after the operand just parsed opens a composite literal. A bare type name in an
// if/for/switch header does not: there the brace opens the block.
bool Parser::mayOpenCompositeLit() const {
  size_t i = nodes_.size() - 1;
  while (nodes_[i].kind() == NodeKind::ParenExpr) {
    // Parentheses around nothing (the expression missing) count as a missing operand.
    if (nodes_[i].packedSubtreeSize() == 1) return exprLev_ >= 0;
    --i;
  }
  switch (nodes_[i].kind()) {
    case NodeKind::BadExpr:
    case NodeKind::Ident:
    case NodeKind::SelectorExpr:
    case NodeKind::IndexExpr:
    case NodeKind::IndexListExpr:
      return exprLev_ >= 0;
    case NodeKind::ArrayType:
    case NodeKind::StructType:
    case NodeKind::MapType:
      return true;
    default:
      return false;
  }
}

// Operand = Literal | OperandName [ TypeArgs ] | "(" Expression ")" .
// Literal = BasicLit | CompositeLit | FunctionLit .
// (and the type that opens a Conversion or a CompositeLit)
void Parser::parseOperand() {
  uint32_t first = mark();
  Pos start = tok_.start;
  switch (tok_.kind) {
    case Tok::Ident:
      pushToken(NodeKind::Ident);
      return;
    case Tok::Int:
    case Tok::Float:
    case Tok::Imag:
    case Tok::Char:
    case Tok::String:
      pushToken(NodeKind::BasicLit);
      return;
    case Tok::LParen: {
      next();
      ++exprLev_;
      parseExpr();  // types are operands too: "(*T).Method", "([]int)(x)"
      --exprLev_;
      expect(Tok::RParen, ErrorCode::ExpectedRParen);
      push(NodeKind::ParenExpr, first, start);
      return;
    }
    case Tok::Func:
      parseFuncTypeOrLit();
      return;
    case Tok::LBrack:
    case Tok::Struct:
    case Tok::Map:
    case Tok::Chan:
    case Tok::Interface:
      parseType();
      return;
    case Tok::Illegal:
      pushToken(NodeKind::BadExpr);  // the scanner has reported it
      return;
    default:
      errorHere(ErrorCode::ExpectedOperand);
      // A suffix that builds on the missing operand needs it as its first child: ".Lock()"
      // is still a call of Lock on a receiver, and "{" may still open a literal. Only "." and
      // "{" can follow here ("[" and "(" would have opened an operand).
      if (tok_.kind == Tok::Period || tok_.kind == Tok::LBrace) pushMissing(NodeKind::BadExpr);
  }
}

// FunctionLit  = "func" Signature FunctionBody .
// FunctionType = "func" Signature .
void Parser::parseFuncTypeOrLit() {
  uint32_t first = mark();
  Pos start = tok_.start;
  auto level = nest();
  next();
  parseSignature(first, start);
  if (tok_.kind != Tok::LBrace) return;  // a function type
  parseBody();
  pushEnded(NodeKind::FuncLit, first, start, nodes_.back().end);
}

// Index    = "[" Expression "]" .
// Slice    = "[" [ Expression ] ":" [ Expression ] "]" |
//            "[" [ Expression ] ":" Expression ":" Expression "]" .
// TypeArgs = "[" TypeList [ "," ] "]" .
void Parser::parseIndexOrSlice(uint32_t first, Pos start) {
  next();
  ++exprLev_;
  int count = 0;
  bool slice = false;
  if (tok_.kind != Tok::Colon) {
    if (tok_.kind == Tok::RBrack) {
      errorHere(ErrorCode::ExpectedOperand);
    } else {
      parseExpr();
    }
    count = 1;
  }
  if (tok_.kind == Tok::Colon) {
    slice = true;
    next();
    if (tok_.kind != Tok::RBrack && tok_.kind != Tok::Colon) parseExpr();
    if (got(Tok::Colon)) {
      if (tok_.kind == Tok::RBrack) {
        errorHere(ErrorCode::ExpectedFinalIndex);
      } else {
        parseExpr();
      }
    }
  } else {
    while (got(Tok::Comma) && tok_.kind != Tok::RBrack) {
      parseExpr();
      ++count;
    }
  }
  --exprLev_;
  expect(Tok::RBrack, ErrorCode::ExpectedRBrack);
  NodeKind kind =
      slice ? NodeKind::SliceExpr : (count > 1 ? NodeKind::IndexListExpr : NodeKind::IndexExpr);
  push(kind, first, start);
}

// Arguments = "(" [ ( ExpressionList | Type [ "," ExpressionList ] ) [ "..." ] [ "," ] ] ")" .
void Parser::parseCallArgs(uint32_t first, Pos start) {
  next();
  ++exprLev_;
  while (tok_.kind != Tok::RParen && tok_.kind != Tok::Eof) {
    parseExpr();  // types too: make([]int, n), new(T)
    got(Tok::Ellipsis);
    if (!got(Tok::Comma)) break;
  }
  --exprLev_;
  expect(Tok::RParen, ErrorCode::UnclosedArguments);
  push(NodeKind::CallExpr, first, start);
}

// LiteralValue = "{" [ ElementList [ "," ] ] "}" .
// ElementList  = KeyedElement { "," KeyedElement } .
void Parser::parseLiteralValue(uint32_t first, Pos start) {
  next();
  ++exprLev_;
  while (tok_.kind != Tok::RBrace && tok_.kind != Tok::Eof) {
    parseElement();
    if (!got(Tok::Comma)) break;
  }
  --exprLev_;
  if (tok_.kind == Tok::Semicolon && tok_.autoSemicolon) {
    errorHere(ErrorCode::MissingCommaInLiteral);
    next();
  }
  expect(Tok::RBrace, ErrorCode::UnclosedLiteral);
  push(NodeKind::CompositeLit, first, start);
}

// KeyedElement = [ Key ":" ] Element .
// Key          = FieldName | Expression | LiteralValue .
// Element      = Expression | LiteralValue .
//
// An element of a composite literal: an expression or an elided literal "{...}", optionally
// keyed. An elided literal is a level of nesting (the Go toolchain counts none there and
// overflows its stack on deep ones).
void Parser::parseElement() {
  uint32_t first = mark();
  Pos start = tok_.start;
  if (tok_.kind == Tok::LBrace) {
    auto level = nest();
    parseLiteralValue(mark(), tok_.start);
  } else {
    parseExpr();
  }
  if (!got(Tok::Colon)) return;
  if (tok_.kind == Tok::LBrace) {
    auto level = nest();
    parseLiteralValue(mark(), tok_.start);
  } else {
    parseExpr();
  }
  push(NodeKind::KeyValueExpr, first, start);
}

}  // namespace varnel::syntax::detail
