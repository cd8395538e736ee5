// The parser: every production, the known ambiguities, recovery, the package clause rule, the
// block end rule and the nesting limits.
#include "syntax/parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "nesting_cases.h"
#include "platform/platform.h"

namespace varnel::syntax {
namespace {

struct Parsed {
  std::string tree;
  size_t errors = 0;
  std::vector<Node> nodes;
};

Parsed parse(const std::string& src, const ParseLimits& limits = {}) {
  LineTable lines(src);
  ParseResult result = parseFile("test.go", src, lines, limits);
  Parsed parsed;
  parsed.tree = dumpTree(result.tree);
  parsed.errors = result.errors.count();
  parsed.nodes.assign(result.tree.nodes().begin(), result.tree.nodes().end());
  return parsed;
}

// Deep texts need the parser's large stack.
Parsed parseDeep(const std::string& src, const ParseLimits& limits = {}) {
  Parsed parsed;
  platform::runWithLargeStack(kParseStackBytes, [&] {
    parsed = parse(src, limits);
    return 0;
  });
  return parsed;
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

constexpr std::string_view kEmptyFile = "(File)";

// Strips the dump of the wrapper the snippet was put in.
std::string inside(const std::string& tree, std::string_view prefix, std::string_view suffix) {
  if (tree.size() < prefix.size() + suffix.size() || tree.compare(0, prefix.size(), prefix) != 0 ||
      tree.compare(tree.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "unexpected wrapper: " + tree;
  }
  return tree.substr(prefix.size(), tree.size() - prefix.size() - suffix.size());
}

struct Case {
  std::string_view src;
  std::string_view tree;
};

// Each snippet is valid Go: it must parse without an error into exactly the expected tree.
void expectTrees(const std::vector<Case>& cases, std::string_view before, std::string_view after,
                 std::string_view prefix, std::string_view suffix) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Parsed parsed = parse(std::string(before) + std::string(c.src) + std::string(after));
    EXPECT_EQ(parsed.errors, 0u);
    EXPECT_EQ(inside(parsed.tree, prefix, suffix), c.tree);
  }
}

void expectExprs(const std::vector<Case>& cases) {
  expectTrees(cases, "package p\nvar _ = ", "\n", "(File (Ident p) (GenDecl (ValueSpec (Ident _) ",
              ")))");
}
void expectTypes(const std::vector<Case>& cases) {
  expectTrees(cases, "package p\nvar _ ", "\n", "(File (Ident p) (GenDecl (ValueSpec (Ident _) ",
              ")))");
}
void expectStmts(const std::vector<Case>& cases) {
  expectTrees(cases, "package p\nfunc f() {\n", "\n}\n",
              "(File (Ident p) (FuncDecl (Ident f) (FuncType (FieldList)) (Block ", ")))");
}
void expectDecls(const std::vector<Case>& cases) {
  expectTrees(cases, "package p\n", "\n", "(File (Ident p) ", ")");
}

// Each snippet has syntax errors: the tree is what the parser makes of the text.
void expectDeclsWithErrors(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Parsed parsed = parse("package p\n" + std::string(c.src));
    EXPECT_GT(parsed.errors, 0u);
    EXPECT_EQ(inside(parsed.tree, "(File (Ident p) ", ")"), c.tree);
  }
}

TEST(ParserTest, Expressions) {
  expectExprs({
      {"a + b * c - d",
       "(BinaryExpr (BinaryExpr (Ident a) (BinaryExpr (Ident b) (Ident c))) (Ident d))"},
      {"a || b && c == d << 1",
       "(BinaryExpr (Ident a) (BinaryExpr (Ident b) (BinaryExpr (Ident c) (BinaryExpr (Ident d) "
       "(BasicLit 1)))))"},
      {"-x + !ok + ^m + &v",
       "(BinaryExpr (BinaryExpr (BinaryExpr (UnaryExpr (Ident x)) (UnaryExpr "
       "(Ident ok))) (UnaryExpr (Ident m))) (UnaryExpr (Ident v)))"},
      {"*p", "(StarExpr (Ident p))"},
      {"<-ch", "(UnaryExpr (Ident ch))"},
      {"x.y.z", "(SelectorExpr (SelectorExpr (Ident x) (Ident y)) (Ident z))"},
      {"x.(T)", "(TypeAssertExpr (Ident x) (Ident T))"},
      {"a[i]", "(IndexExpr (Ident a) (Ident i))"},
      {"a[i:j]", "(SliceExpr (Ident a) (Ident i) (Ident j))"},
      {"a[:]", "(SliceExpr (Ident a))"},
      {"a[i:j:k]", "(SliceExpr (Ident a) (Ident i) (Ident j) (Ident k))"},
      {"f(a, b...)", "(CallExpr (Ident f) (Ident a) (Ident b))"},
      {"f(a, b,\n)", "(CallExpr (Ident f) (Ident a) (Ident b))"},
      {"make([]int, n)", "(CallExpr (Ident make) (ArrayType (Ident int)) (Ident n))"},
      {"T{1, 2}", "(CompositeLit (Ident T) (BasicLit 1) (BasicLit 2))"},
      {"T{a: 1, b: {2, 3}}",
       "(CompositeLit (Ident T) (KeyValueExpr (Ident a) (BasicLit 1)) (KeyValueExpr (Ident b) "
       "(CompositeLit (BasicLit 2) (BasicLit 3))))"},
      {"[]int{1, 2}", "(CompositeLit (ArrayType (Ident int)) (BasicLit 1) (BasicLit 2))"},
      {"[...]string{\"a\"}",
       "(CompositeLit (ArrayType (Ellipsis) (Ident string)) (BasicLit \"a\"))"},
      {"map[string]int{\"a\": 1}",
       "(CompositeLit (MapType (Ident string) (Ident int)) (KeyValueExpr (BasicLit \"a\") "
       "(BasicLit 1)))"},
      {"struct{ x int }{1}",
       "(CompositeLit (StructType (FieldList (Field (Ident x) (Ident int)))) (BasicLit 1))"},
      {"pkg.T{}", "(CompositeLit (SelectorExpr (Ident pkg) (Ident T)))"},
      {"func(x int) int { return x }",
       "(FuncLit (FuncType (FieldList (Field (Ident x) (Ident int))) (FieldList (Field (Ident "
       "int)))) (Block (ReturnStmt (Ident x))))"},
      {"func() {}()", "(CallExpr (FuncLit (FuncType (FieldList)) (Block)))"},
      {"((x))", "(ParenExpr (ParenExpr (Ident x)))"},
      {"[]int(nil)", "(CallExpr (ArrayType (Ident int)) (Ident nil))"},
      {"(*T).M", "(SelectorExpr (ParenExpr (StarExpr (Ident T))) (Ident M))"},
      {"1.5 + 2i + 'a' + \"s\" + `raw`",
       "(BinaryExpr (BinaryExpr (BinaryExpr (BinaryExpr (BasicLit 1.5) (BasicLit 2i)) (BasicLit "
       "'a')) (BasicLit \"s\")) (BasicLit `raw`))"},
  });
}

TEST(ParserTest, Types) {
  expectTypes({
      {"[4]int", "(ArrayType (BasicLit 4) (Ident int))"},
      {"[]string", "(ArrayType (Ident string))"},
      {"**pkg.T", "(StarExpr (StarExpr (SelectorExpr (Ident pkg) (Ident T))))"},
      {"map[string][]int", "(MapType (Ident string) (ArrayType (Ident int)))"},
      {"chan int", "(ChanType (Ident int))"},
      {"chan<- int", "(ChanType (Ident int))"},
      {"<-chan int", "(ChanType (Ident int))"},
      {"chan<- chan int", "(ChanType (ChanType (Ident int)))"},
      {"chan (<-chan int)", "(ChanType (ParenExpr (ChanType (Ident int))))"},
      {"(int)", "(ParenExpr (Ident int))"},
      {"List[int]", "(IndexExpr (Ident List) (Ident int))"},
      {"pkg.Map[K, V]",
       "(IndexListExpr (SelectorExpr (Ident pkg) (Ident Map)) (Ident K) (Ident V))"},
      {"func(int, string) (bool, error)",
       "(FuncType (FieldList (Field (Ident int)) (Field (Ident string))) (FieldList (Field (Ident "
       "bool)) (Field (Ident error))))"},
      {"func(a, b int, c ...string) error",
       "(FuncType (FieldList (Field (Ident a) (Ident b) (Ident int)) (Field (Ident c) (Ellipsis "
       "(Ident string)))) (FieldList (Field (Ident error))))"},
      {"func(...int)", "(FuncType (FieldList (Field (Ellipsis (Ident int)))))"},
      // A run of bare names is a run of types when a type follows it...
      {"func(ctx, List[int], *T)",
       "(FuncType (FieldList (Field (Ident ctx)) (Field (IndexExpr (Ident List) (Ident int))) "
       "(Field (StarExpr (Ident T)))))"},
      {"func(a, b, pkg.T)",
       "(FuncType (FieldList (Field (Ident a)) (Field (Ident b)) (Field (SelectorExpr (Ident pkg) "
       "(Ident T)))))"},
      // ...and names when a name with a type does.
      {"func(x, y [4]float64)",
       "(FuncType (FieldList (Field (Ident x) (Ident y) (ArrayType (BasicLit 4) (Ident "
       "float64)))))"},
      {"func(f func(a, b int), g func(int, bool))",
       "(FuncType (FieldList (Field (Ident f) (FuncType (FieldList (Field (Ident a) (Ident b) "
       "(Ident int))))) (Field (Ident g) (FuncType (FieldList (Field (Ident int)) (Field (Ident "
       "bool)))))))"},
      {"struct { a, b int \"tag\"; T; *pkg.U `json:\"u\"`; G[int]; arr [2]int }",
       "(StructType (FieldList (Field (Ident a) (Ident b) (Ident int) (BasicLit \"tag\")) (Field "
       "(Ident T)) (Field (StarExpr (SelectorExpr (Ident pkg) (Ident U))) (BasicLit `json:\"u\"`)) "
       "(Field (IndexExpr (Ident G) (Ident int))) (Field (Ident arr) (ArrayType (BasicLit 2) "
       "(Ident int)))))"},
      {"interface { M(x int) bool; io.Reader; ~int | ~string; comparable }",
       "(InterfaceType (FieldList (Field (Ident M) (FuncType (FieldList (Field (Ident x) (Ident "
       "int))) (FieldList (Field (Ident bool))))) (Field (SelectorExpr (Ident io) (Ident Reader))) "
       "(Field (BinaryExpr (UnaryExpr (Ident int)) (UnaryExpr (Ident string)))) (Field (Ident "
       "comparable))))"},
  });
}

TEST(ParserTest, Statements) {
  expectStmts({
      {"x := 1", "(AssignStmt (Ident x) (BasicLit 1))"},
      {"a, b = b, a", "(AssignStmt (Ident a) (Ident b) (Ident b) (Ident a))"},
      {"x &^= 2", "(AssignStmt (Ident x) (BasicLit 2))"},
      {"i++", "(IncDecStmt (Ident i))"},
      {"ch <- v", "(SendStmt (Ident ch) (Ident v))"},
      {"L: for { break L }", "(LabeledStmt (Ident L) (ForStmt (Block (BranchStmt (Ident L)))))"},
      {"L:\nmu.Lock()",
       "(LabeledStmt (Ident L) (ExprStmt (CallExpr (SelectorExpr (Ident mu) (Ident Lock)))))"},
      {"goto L", "(BranchStmt (Ident L))"},
      {"go f()", "(GoStmt (CallExpr (Ident f)))"},
      {"defer mu.Unlock()", "(DeferStmt (CallExpr (SelectorExpr (Ident mu) (Ident Unlock))))"},
      {"(mu.Lock())", "(ExprStmt (ParenExpr (CallExpr (SelectorExpr (Ident mu) (Ident Lock)))))"},
      {"return a, b", "(ReturnStmt (Ident a) (Ident b))"},
      {"return", "(ReturnStmt)"},
      {"if x := f(); x > 0 { a() } else if y { b() } else { c() }",
       "(IfStmt (AssignStmt (Ident x) (CallExpr (Ident f))) (BinaryExpr (Ident x) (BasicLit 0)) "
       "(Block (ExprStmt (CallExpr (Ident a)))) (IfStmt (Ident y) (Block (ExprStmt (CallExpr "
       "(Ident b)))) (Block (ExprStmt (CallExpr (Ident c))))))"},
      {"switch x := f(); x { case 1, 2: fallthrough; case 3: }",
       "(SwitchStmt (AssignStmt (Ident x) (CallExpr (Ident f))) (Ident x) (Block (CaseClause "
       "(BasicLit 1) (BasicLit 2) (BranchStmt)) (CaseClause (BasicLit 3))))"},
      {"switch { default: }", "(SwitchStmt (Block (CaseClause)))"},
      {"switch x := v.(type) { case int, *T: a(); default: }",
       "(TypeSwitchStmt (AssignStmt (Ident x) (TypeAssertExpr (Ident v))) (Block (CaseClause "
       "(Ident int) (StarExpr (Ident T)) (ExprStmt (CallExpr (Ident a)))) (CaseClause)))"},
      {"switch v.(type) {}", "(TypeSwitchStmt (ExprStmt (TypeAssertExpr (Ident v))) (Block))"},
      {"select { case v, ok := <-ch: a(); case ch <- v: case <-done: default: }",
       "(SelectStmt (Block (CommClause (AssignStmt (Ident v) (Ident ok) (UnaryExpr (Ident ch))) "
       "(ExprStmt (CallExpr (Ident a)))) (CommClause (SendStmt (Ident ch) (Ident v))) (CommClause "
       "(ExprStmt (UnaryExpr (Ident done)))) (CommClause)))"},
      {"for i := 0; i < n; i++ { continue }",
       "(ForStmt (AssignStmt (Ident i) (BasicLit 0)) (BinaryExpr (Ident i) (Ident n)) (IncDecStmt "
       "(Ident i)) (Block (BranchStmt)))"},
      {"for ;; {}", "(ForStmt (Block))"},
      {"for {}", "(ForStmt (Block))"},
      {"for cond {}", "(ForStmt (Ident cond) (Block))"},
      {"for range ch {}", "(RangeStmt (Ident ch) (Block))"},
      {"for k, v := range m {}", "(RangeStmt (Ident k) (Ident v) (Ident m) (Block))"},
      {"for i := range 10 {}", "(RangeStmt (Ident i) (BasicLit 10) (Block))"},
      {"for k = range m {}", "(RangeStmt (Ident k) (Ident m) (Block))"},
      {"var x int", "(DeclStmt (GenDecl (ValueSpec (Ident x) (Ident int))))"},
      {"type T int", "(DeclStmt (GenDecl (TypeSpec (Ident T) (Ident int))))"},
      {"const c = 1", "(DeclStmt (GenDecl (ValueSpec (Ident c) (BasicLit 1))))"},
      {"{ ; }", "(Block (EmptyStmt))"},
      {"{ L: }", "(Block (LabeledStmt (Ident L) (EmptyStmt)))"},
  });
}

TEST(ParserTest, Declarations) {
  expectDecls({
      {"import \"fmt\"", "(GenDecl (ImportSpec (BasicLit \"fmt\")))"},
      {"import ( f \"fmt\"; . \"os\"; _ \"net\" )",
       "(GenDecl (ImportSpec (Ident f) (BasicLit \"fmt\")) (ImportSpec (Ident .) (BasicLit "
       "\"os\")) (ImportSpec (Ident _) (BasicLit \"net\")))"},
      {"var ( a, b int = 1, 2; c = 3 )",
       "(GenDecl (ValueSpec (Ident a) (Ident b) (Ident int) (BasicLit 1) (BasicLit 2)) (ValueSpec "
       "(Ident c) (BasicLit 3)))"},
      {"const ( A = iota; B )",
       "(GenDecl (ValueSpec (Ident A) (Ident iota)) (ValueSpec (Ident B)))"},
      {"type ( T1 int; T2 = string )",
       "(GenDecl (TypeSpec (Ident T1) (Ident int)) (TypeSpec (Ident T2) (Ident string)))"},
      {"type A[P any] = List[P]",
       "(GenDecl (TypeSpec (Ident A) (FieldList (Field (Ident P) (Ident any))) (IndexExpr (Ident "
       "List) (Ident P))))"},
      {"type T[K comparable, V any] map[K]V",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident K) (Ident comparable)) (Field "
       "(Ident V) (Ident any))) (MapType (Ident K) (Ident V))))"},
      {"type T[S ~[]E, E any] struct{}",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident S) (UnaryExpr (ArrayType (Ident "
       "E)))) (Field (Ident E) (Ident any))) (StructType (FieldList))))"},
      {"type T[P interface{ ~int | ~string }] []P",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (InterfaceType (FieldList "
       "(Field (BinaryExpr (UnaryExpr (Ident int)) (UnaryExpr (Ident string)))))))) (ArrayType "
       "(Ident P))))"},
      {"func (r *R[T]) M() {}",
       "(FuncDecl (FieldList (Field (Ident r) (StarExpr (IndexExpr (Ident R) (Ident T))))) "
       "(Ident M) (FuncType (FieldList)) (Block))"},
      {"func (R[K, V]) M() {}",
       "(FuncDecl (FieldList (Field (IndexListExpr (Ident R) (Ident K) (Ident V)))) (Ident M) "
       "(FuncType (FieldList)) (Block))"},
      {"func F[T any, U interface{ M() }](x T) (u U) { return }",
       "(FuncDecl (Ident F) (FuncType (FieldList (Field (Ident T) (Ident any)) (Field (Ident U) "
       "(InterfaceType (FieldList (Field (Ident M) (FuncType (FieldList))))))) (FieldList (Field "
       "(Ident x) (Ident T))) (FieldList (Field (Ident u) (Ident U)))) (Block (ReturnStmt)))"},
      {"func Ext(x int) int",
       "(FuncDecl (Ident Ext) (FuncType (FieldList (Field (Ident x) (Ident int))) (FieldList "
       "(Field (Ident int)))))"},
  });
}

// The cases where the same tokens could mean two things, resolved as the Go toolchain does.
TEST(ParserTest, Ambiguities) {
  expectExprs({
      // "<-" before a channel type belongs to the type, unless more follows the type.
      {"(<-chan int)(nil)", "(CallExpr (ParenExpr (ChanType (Ident int))) (Ident nil))"},
      {"<-chan int(nil)", "(UnaryExpr (CallExpr (ChanType (Ident int)) (Ident nil)))"},
      {"<-<-ch", "(UnaryExpr (UnaryExpr (Ident ch)))"},
      // One index or type argument, or several.
      {"f[int](x)", "(CallExpr (IndexExpr (Ident f) (Ident int)) (Ident x))"},
      {"f[int, string](x)",
       "(CallExpr (IndexListExpr (Ident f) (Ident int) (Ident string)) (Ident x))"},
      {"m[K, V]{}", "(CompositeLit (IndexListExpr (Ident m) (Ident K) (Ident V)))"},
      // "func" as a type (a conversion) and as a literal.
      {"(func())(f)", "(CallExpr (ParenExpr (FuncType (FieldList))) (Ident f))"},
  });
  expectStmts({
      // In a header a bare type name does not open a composite literal...
      {"if x == T {}", "(IfStmt (BinaryExpr (Ident x) (Ident T)) (Block))"},
      // ...but it does within parentheses, and an explicit type literal always does.
      {"if x == (T{}) {}",
       "(IfStmt (BinaryExpr (Ident x) (ParenExpr (CompositeLit (Ident T)))) "
       "(Block))"},
      {"for _, v := range []int{1} {}",
       "(RangeStmt (Ident _) (Ident v) (CompositeLit (ArrayType (Ident int)) (BasicLit 1)) "
       "(Block))"},
      {"switch f(T{}) {}", "(SwitchStmt (CallExpr (Ident f) (CompositeLit (Ident T))) (Block))"},
      {"if f := func() bool { return T{} == x }; f() {}",
       "(IfStmt (AssignStmt (Ident f) (FuncLit (FuncType (FieldList) (FieldList (Field (Ident "
       "bool)))) (Block (ReturnStmt (BinaryExpr (CompositeLit (Ident T)) (Ident x)))))) (CallExpr "
       "(Ident f)) (Block))"},
  });
  expectDecls({
      // Array length or type parameter list after "type T[".
      {"type T[N]int", "(GenDecl (TypeSpec (Ident T) (ArrayType (Ident N) (Ident int))))"},
      {"type T[N * M]int",
       "(GenDecl (TypeSpec (Ident T) (ArrayType (BinaryExpr (Ident N) (Ident M)) (Ident int))))"},
      {"type T[P any] struct{}",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (Ident any))) (StructType "
       "(FieldList))))"},
      {"type T[P []int] struct{}",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (ArrayType (Ident int)))) "
       "(StructType (FieldList))))"},
      {"type T[P *C] struct{}",
       "(GenDecl (TypeSpec (Ident T) (ArrayType (BinaryExpr (Ident P) (Ident C)) (StructType "
       "(FieldList)))))"},
      {"type T[P (C)] struct{}",
       "(GenDecl (TypeSpec (Ident T) (ArrayType (CallExpr (Ident P) (Ident C)) (StructType "
       "(FieldList)))))"},
      {"type T[P *C,] struct{}",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (StarExpr (Ident C)))) "
       "(StructType (FieldList))))"},
      {"type T[P *C|Q, R any] struct{}",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (BinaryExpr (StarExpr (Ident C)) "
       "(Ident Q))) (Field (Ident R) (Ident any))) (StructType (FieldList))))"},
      // Only the left spine of the expression read becomes the constraint; an argument list on
      // the spine and a literal off it (holding a reinterpreted list of its own) stay as read.
      {"type T[P (C)(x, y), R any] int",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (CallExpr (ParenExpr (Ident C)) "
       "(Ident x) (Ident y))) (Field (Ident R) (Ident any))) (Ident int)))"},
      {"type T[P *func() { type U[Q *D, S any] int }, R any] int",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (StarExpr (FuncLit (FuncType "
       "(FieldList)) (Block (DeclStmt (GenDecl (TypeSpec (Ident U) (FieldList (Field (Ident Q) "
       "(StarExpr (Ident D))) (Field (Ident S) (Ident any))) (Ident int)))))))) (Field (Ident R) "
       "(Ident any))) (Ident int)))"},
      {"type T[P interface{*C}] struct{}",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (InterfaceType (FieldList "
       "(Field (StarExpr (Ident C))))))) (StructType (FieldList))))"},
      // "[N]" and a type after the name: an array type constraint, as the Go toolchain reads it.
      {"type T[P [N]byte] int",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (ArrayType (Ident N) (Ident "
       "byte)))) (Ident int)))"},
      {"type T[P [2]byte] int",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (ArrayType (BasicLit 2) (Ident "
       "byte)))) (Ident int)))"},
      {"type T[P [a.b]byte] int",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (ArrayType (SelectorExpr (Ident "
       "a) (Ident b)) (Ident byte)))) (Ident int)))"},
      {"type T[P [f()]byte] int",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (ArrayType (CallExpr (Ident f)) "
       "(Ident byte)))) (Ident int)))"},
      {"type T[P [N]byte | int, Q any] int",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (BinaryExpr (ArrayType (Ident N) "
       "(Ident byte)) (Ident int))) (Field (Ident Q) (Ident any))) (Ident int)))"},
      {"type T[P [N][]byte] int",
       "(GenDecl (TypeSpec (Ident T) (FieldList (Field (Ident P) (ArrayType (Ident N) (ArrayType "
       "(Ident byte))))) (Ident int)))"},
      // Otherwise "P[N]" is the start of an array length.
      {"type T[a[0]]int",
       "(GenDecl (TypeSpec (Ident T) (ArrayType (IndexExpr (Ident a) (BasicLit 0)) (Ident "
       "int))))"},
      {"type T[a[0] + n]int",
       "(GenDecl (TypeSpec (Ident T) (ArrayType (BinaryExpr (IndexExpr (Ident a) (BasicLit 0)) "
       "(Ident n)) (Ident int))))"},
      // A function's type parameters are never an array length: every constraint form works.
      {"func f[S []E | int]() {}",
       "(FuncDecl (Ident f) (FuncType (FieldList (Field (Ident S) (BinaryExpr (ArrayType (Ident "
       "E)) (Ident int)))) (FieldList)) (Block))"},
      {"func f[S [2]E | int, E any]() {}",
       "(FuncDecl (Ident f) (FuncType (FieldList (Field (Ident S) (BinaryExpr (ArrayType "
       "(BasicLit 2) (Ident E)) (Ident int))) (Field (Ident E) (Ident any))) (FieldList)) "
       "(Block))"},
      {"func f[S ~[]E, E any]() {}",
       "(FuncDecl (Ident f) (FuncType (FieldList (Field (Ident S) (UnaryExpr (ArrayType (Ident "
       "E)))) (Field (Ident E) (Ident any))) (FieldList)) (Block))"},
      {"func f[P interface{ ~int | ~string }]() {}",
       "(FuncDecl (Ident f) (FuncType (FieldList (Field (Ident P) (InterfaceType (FieldList "
       "(Field (BinaryExpr (UnaryExpr (Ident int)) (UnaryExpr (Ident string)))))))) (FieldList)) "
       "(Block))"},
      {"func f[T []int | map[int]int]() {}",
       "(FuncDecl (Ident f) (FuncType (FieldList (Field (Ident T) (BinaryExpr (ArrayType (Ident "
       "int)) (MapType (Ident int) (Ident int))))) (FieldList)) (Block))"},
      {"func f[P *C | int]() {}",
       "(FuncDecl (Ident f) (FuncType (FieldList (Field (Ident P) (BinaryExpr (StarExpr (Ident "
       "C)) (Ident int)))) (FieldList)) (Block))"},
      {"func f[P chan int | func()]() {}",
       "(FuncDecl (Ident f) (FuncType (FieldList (Field (Ident P) (BinaryExpr (ChanType (Ident "
       "int)) (FuncType (FieldList))))) (FieldList)) (Block))"},
  });
  expectStmts({
      // A function literal opening a line of a body is a statement, not a lost "}".
      {"func() { k() }()\nh()",
       "(ExprStmt (CallExpr (FuncLit (FuncType (FieldList)) (Block (ExprStmt (CallExpr (Ident "
       "k))))))) (ExprStmt (CallExpr (Ident h)))"},
      {"func(x int) int { return x }(1)\nh()",
       "(ExprStmt (CallExpr (FuncLit (FuncType (FieldList (Field (Ident x) (Ident int))) "
       "(FieldList (Field (Ident int)))) (Block (ReturnStmt (Ident x)))) (BasicLit 1))) (ExprStmt "
       "(CallExpr (Ident h)))"},
      {"func (x T) { k() }\nh()",
       "(ExprStmt (FuncLit (FuncType (FieldList (Field (Ident x) (Ident T)))) (Block (ExprStmt "
       "(CallExpr (Ident k)))))) (ExprStmt (CallExpr (Ident h)))"},
      {"func (\n\tx int,\n) {\n}(1)\nh()",
       "(ExprStmt (CallExpr (FuncLit (FuncType (FieldList (Field (Ident x) (Ident int)))) (Block)) "
       "(BasicLit 1))) (ExprStmt (CallExpr (Ident h)))"},
  });
}

// The call inside the parentheses, at any depth, becomes the statement's call; one error for
// the parentheses. What is no call keeps its parentheses.
TEST(ParserTest, ParenthesizedGoAndDeferLoseTheirParenthesesWithAnError) {
  const std::vector<Case> cases = {
      {"defer (mu.Unlock())", "(DeferStmt (CallExpr (SelectorExpr (Ident mu) (Ident Unlock))))"},
      {"go (f())", "(GoStmt (CallExpr (Ident f)))"},
      {"defer ((f()))", "(DeferStmt (CallExpr (Ident f)))"},
      {"defer ( (mu.Unlock()) )",
       "(DeferStmt (CallExpr (SelectorExpr (Ident mu) (Ident Unlock))))"},
      {"defer (((mu.RUnlock())))",
       "(DeferStmt (CallExpr (SelectorExpr (Ident mu) (Ident RUnlock))))"},
      {"go ((f(x)))", "(GoStmt (CallExpr (Ident f) (Ident x)))"},
      {"defer ((func() { g() }()))",
       "(DeferStmt (CallExpr (FuncLit (FuncType (FieldList)) (Block (ExprStmt (CallExpr (Ident "
       "g)))))))"},
      {"defer (x)", "(DeferStmt (ParenExpr (Ident x)))"},
      {"defer ((mu.Unlock))",
       "(DeferStmt (ParenExpr (ParenExpr (SelectorExpr (Ident mu) (Ident Unlock)))))"},
      {"go ((f)())", "(GoStmt (CallExpr (ParenExpr (Ident f))))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Parsed parsed = parse("package p\nfunc f() {\n" + std::string(c.src) + "\n}\n");
    EXPECT_EQ(parsed.errors, 1u);
    EXPECT_EQ(inside(parsed.tree,
                     "(File (Ident p) (FuncDecl (Ident f) (FuncType (FieldList)) "
                     "(Block ",
                     ")))"),
              c.tree);
  }
}

// Texts with errors: the tree keeps what surrounds the damage.
TEST(ParserTest, RecoversAtStatementAndDeclarationBoundaries) {
  const std::vector<Case> cases = {
      {"func f() { x := ); mu.Lock() }\nfunc g() { mu.Unlock() }",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (AssignStmt (Ident x)) "
       "(ExprStmt (CallExpr (SelectorExpr (Ident mu) (Ident Lock)))))) (FuncDecl (Ident g) "
       "(FuncType (FieldList)) (Block (ExprStmt (CallExpr (SelectorExpr (Ident mu) (Ident "
       "Unlock))))))"},
      {"func f() { b(); c d e; g() }",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (ExprStmt (CallExpr (Ident b))) "
       "(ExprStmt (Ident c)) (ExprStmt (CallExpr (Ident g)))))"},
      // A missing closing brace: the next declaration still starts at top level.
      {"func f() { mu.Lock()\nfunc g() { mu.Unlock() }",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (ExprStmt (CallExpr (SelectorExpr "
       "(Ident mu) (Ident Lock)))))) (FuncDecl (Ident g) (FuncType (FieldList)) (Block (ExprStmt "
       "(CallExpr (SelectorExpr (Ident mu) (Ident Unlock))))))"},
      {"func f() { if x { mu.Lock()\nfunc (s *S) g() { s.mu.Unlock() }",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (IfStmt (Ident x) (Block (ExprStmt "
       "(CallExpr (SelectorExpr (Ident mu) (Ident Lock)))))))) (FuncDecl (FieldList (Field (Ident "
       "s) (StarExpr (Ident S)))) (Ident g) (FuncType (FieldList)) (Block (ExprStmt (CallExpr "
       "(SelectorExpr (SelectorExpr (Ident s) (Ident mu)) (Ident Unlock))))))"},
      // A lost "}" before a function or a method starting a line: they stay declarations.
      {"func f() {\n\tif x {\n}\nfunc g() {\n\tmu.Lock()\n\tmu.Unlock()\n}\n",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (IfStmt (Ident x) (Block)))) (FuncDecl "
       "(Ident g) (FuncType (FieldList)) (Block (ExprStmt (CallExpr (SelectorExpr (Ident mu) "
       "(Ident Lock)))) (ExprStmt (CallExpr (SelectorExpr (Ident mu) (Ident Unlock))))))"},
      {"func f() {\n\tg()\nfunc (s *S[T]) m[U any]() {}\n",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (ExprStmt (CallExpr (Ident g))))) "
       "(FuncDecl (FieldList (Field (Ident s) (StarExpr (IndexExpr (Ident S) (Ident T))))) (Ident "
       "m) (FuncType (FieldList (Field (Ident U) (Ident any))) (FieldList)) (Block))"},
      // Garbage between functions.
      {"func f() {}\n@@ ))) garbage ]]\nfunc g() { a() }",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block)) (FuncDecl (Ident g) (FuncType "
       "(FieldList)) (Block (ExprStmt (CallExpr (Ident a)))))"},
      {"func f() { for { switch { case 1: a( } } }\nfunc g() { h() }",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (ForStmt (Block (SwitchStmt (Block "
       "(CaseClause (BasicLit 1) (ExprStmt (CallExpr (Ident a)))))))))) (FuncDecl "
       "(Ident g) (FuncType (FieldList)) (Block (ExprStmt (CallExpr (Ident h)))))"},
      // Half-typed code at the end of the text.
      {"func f() { mu.Lock(); x :=",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (ExprStmt (CallExpr (SelectorExpr "
       "(Ident mu) (Ident Lock)))) (AssignStmt (Ident x))))"},
      {"func f() { mu.",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (ExprStmt "
       "(SelectorExpr (Ident mu)))))"},
  };
  expectDeclsWithErrors(cases);
}

// What is missing has no node, unless a suffix builds on a missing operand: ".Lock()" is still
// a call on a receiver, and a "{" after it may still open a literal.
TEST(ParserTest, WhatIsMissingHasNoNodeUnlessASuffixBuildsOnIt) {
  const std::vector<Case> cases = {
      {"const ( [; = )", "(GenDecl (ValueSpec (ArrayType)) (ValueSpec))"},
      {"type ( ; a[; )", "(GenDecl (TypeSpec) (TypeSpec (Ident a) (ArrayType)))"},
      {"import ( ; . )", "(GenDecl (ImportSpec) (ImportSpec (Ident .)))"},
      {"func (a) (b *, ...) [] c{}",
       "(FuncDecl (FieldList (Field (Ident a))) (FuncType (FieldList (Field (Ident b) (StarExpr)) "
       "(Field (Ellipsis))) (FieldList (Field (ArrayType (Ident c))))) (Block))"},
      {"func f() { g(a[], <-, b.); if {}; defer }",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (ExprStmt (CallExpr (Ident g) "
       "(IndexExpr (Ident a)) (UnaryExpr) (SelectorExpr (Ident b)))) (IfStmt (Block)) "
       "(DeferStmt)))"},
      {"func f() { x = .Lock(); y = {} }",
       "(FuncDecl (Ident f) (FuncType (FieldList)) (Block (AssignStmt (Ident x) (CallExpr "
       "(SelectorExpr (BadExpr) (Ident Lock)))) (AssignStmt (Ident y) (CompositeLit "
       "(BadExpr)))))"},
  };
  expectDeclsWithErrors(cases);
}

// The parse reserves one node per byte of text (and a few more), so that a large text's nodes
// are never copied to grow. No text needs more, errors or not: short pieces repeated in every
// context, with and without errors (bench/e2e/shape-search measures the same shapes on the
// daemon).
TEST(ParserTest, NoTextNeedsMoreNodesThanBytes) {
  const char* contexts[] = {
      "",
      "const(\n",
      "var(\n",
      "type(\n",
      "import(\n",
      "func g(){\n",
      "func g(",
      "func g()(",
      "func g(){ g(",
      "var x = T{",
      "func g[",
      "type T[",
      "func g(){ switch { case ",
      "func g(){ switch x.(type) { case ",
      "func g(){ select { case ",
      "type T struct{",
      "type T interface{",
  };
  const char* pieces[] = {
      ";",    ",",     "(",     ")",     "[",    "]",    "{",       "}",    "a",   "-",    "*",
      ".",    ":",     "=",     "<-",    "...",  "&",    "func",    "chan", "map", "case", "~",
      "|",    "[;",    "=;",    "a;",    "a,",   "(;",   "{;",      "*;",   "<-;", ",;",   ":;",
      "a.",   "a[",    "a(",    "a:",    "a=",   "[]",   "()",      "{}",   "-,",  "*,",   ".;",
      "...,", "func(", "map[",  "a[;",   "a b;", "a,b",  "a:b",     "(a)",  "[a]", "a:=",  "a.b",
      "*a;",  "a[]",   "a()",   "func;", "[]a;", "a b{", "case a:", "<-a;", "a{,", ":,",   ".{}",
      ".a;",  ".a",    ".(a);", ".{};",  "(),",  "a.{",
  };
  for (const char* context : contexts) {
    for (const char* piece : pieces) {
      const std::string src = "package p\n" + std::string(context) + repeat(piece, 3000);
      SCOPED_TRACE(std::string(context) + " then " + piece + " repeated");
      Parsed parsed = parseDeep(src);
      EXPECT_LE(parsed.nodes.size(), src.size());
    }
  }
}

// "x.(type)" anywhere but as a type switch guard is an error; the tree stays as it reads.
TEST(ParserTest, TypeGuardOutsideTypeSwitchIsAnError) {
  const std::vector<Case> cases = {
      {"x.(type)", "(ExprStmt (TypeAssertExpr (Ident x)))"},
      {"_ = f(x.(type))", "(AssignStmt (Ident _) (CallExpr (Ident f) (TypeAssertExpr (Ident x))))"},
      {"switch (x.(type)) {}", "(SwitchStmt (ParenExpr (TypeAssertExpr (Ident x))) (Block))"},
      {"switch x.(type) + 1 {}",
       "(SwitchStmt (BinaryExpr (TypeAssertExpr (Ident x)) (BasicLit 1)) (Block))"},
      {"switch y := x.(type); y {}",
       "(SwitchStmt (AssignStmt (Ident y) (TypeAssertExpr (Ident x))) (Ident y) (Block))"},
      {"if v, ok := x.(type); ok {}",
       "(IfStmt (AssignStmt (Ident v) (Ident ok) (TypeAssertExpr (Ident x))) (Ident ok) "
       "(Block))"},
      {"switch x.(type) { case int: y.(type) }",
       "(TypeSwitchStmt (ExprStmt (TypeAssertExpr (Ident x))) (Block (CaseClause (Ident int) "
       "(ExprStmt (TypeAssertExpr (Ident y))))))"},
      {"switch f(func() { x.(type) }) {}",
       "(SwitchStmt (CallExpr (Ident f) (FuncLit (FuncType (FieldList)) (Block (ExprStmt "
       "(TypeAssertExpr (Ident x)))))) (Block))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Parsed parsed = parse("package p\nfunc f() {\n" + std::string(c.src) + "\n}\n");
    EXPECT_EQ(parsed.errors, 1u);
    EXPECT_EQ(inside(parsed.tree,
                     "(File (Ident p) (FuncDecl (Ident f) (FuncType (FieldList)) "
                     "(Block ",
                     ")))"),
              c.tree);
  }
  // A guard inside a function literal of a switch header belongs to the literal's own switch.
  EXPECT_EQ(parse("package p\nfunc f() {\n\tswitch g(func() { switch y.(type) {} }) {}\n"
                  "\tswitch v := x.(type) { case int: switch w.(type) {} }\n}\n")
                .errors,
            0u);
}

// Deciding whether "func (" opens a method looks ahead without recording anything: the
// scanner's error inside the receiver is counted once, beside the lost "}".
TEST(ParserTest, MethodLookaheadRecordsNothingTwice) {
  Parsed closed = parse("package p\nfunc f() {\n\tg()\n}\nfunc (r T\x01) M() {}\n");
  Parsed lost = parse("package p\nfunc f() {\n\tg()\nfunc (r T\x01) M() {}\n");
  EXPECT_GT(closed.errors, 0u);
  EXPECT_EQ(lost.errors, closed.errors + 1);
  EXPECT_EQ(lost.tree, closed.tree);
}

// ... and the line directives it passes over number the lines once, each from where it is.
TEST(ParserTest, MethodLookaheadRecordsNoDirective) {
  const std::string method = "func (r /*line x.go:100*/T) /*line y.go:200*/M() {}\n";
  for (const std::string& src :
       {"package p\nfunc f() {\n\tg()\n}\n" + method, "package p\nfunc f() {\n\tg()\n" + method}) {
    SCOPED_TRACE(src);
    LineTable lines(src);
    parseFile("t.go", src, lines);
    EXPECT_EQ(lines.line(static_cast<Pos>(src.find("g("))), 3);
    EXPECT_EQ(lines.line(static_cast<Pos>(src.find("T)"))), 100);
    EXPECT_EQ(lines.line(static_cast<Pos>(src.find("M("))), 200);
    EXPECT_EQ(lines.line(static_cast<Pos>(src.size())), 201);
  }
}

TEST(ParserTest, PackageClauseRule) {
  struct Row {
    std::string src;
    bool empty;
  };
  const std::vector<Row> rows = {
      {"\xEF\xBB\xBF// comment\n/* block */ package p\nfunc f() {}", false},
      {"package p; func f() {}", false},
      {"package p /* spans\n a line */ func f() {}", false},
      {"package p", false},
      {"package p // trailing comment", false},
      {"", true},
      {"func f() {}", true},
      {"package\nfunc f() {}", true},
      {"package 1\nfunc f() {}", true},
      {"package p func f() {}", true},
      {"package p )\nfunc f() {}", true},
      {"package p }\nfunc f() {}", true},
      {"x package p\nfunc f() {}", true},
      {"\x01package p\nfunc f() {}", true},
      {"package p \x01\nfunc f() {}", true},
      {"package p /* unterminated", true},
      // An invalid line directive is a lexical error like any other.
      {"//line x.go:0\npackage p\nfunc f() {}", true},
      {"/*line x.go:0*/package p\nfunc f() {}", true},
      {"//line x.go:abc\npackage p\nfunc f() {}", true},
      {"//line x.go:5:0\npackage p\nfunc f() {}", true},
      {"//line x.go:1073741824\npackage p\nfunc f() {}", true},
      {"package /*line x.go:0*/ p\nfunc f() {}", true},
      {"package p /*line x.go:0*/\nfunc f() {}", true},
      {"//line x.go:1073741823\npackage p\nfunc f() {}", false},
      {"//line x.go\npackage p\nfunc f() {}", false},  // no colon: a plain comment
      {"package p\nfunc f() {\n//line x.go:0\n}", false},
      // After the clause's semicolon, as for any error there, parsing goes on (go/parser gives
      // the empty file when the error comes before the first token after the clause).
      {"package p\n//line x.go:0\nfunc f() {}", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    Parsed parsed = parse(row.src);
    if (row.empty) {
      EXPECT_EQ(parsed.tree, kEmptyFile);
    } else {
      EXPECT_EQ(parsed.tree.rfind("(File (Ident p)", 0), 0u) << parsed.tree;
    }
  }
}

// The end of a block: past its "}", else the end of its last statement, else past its "{".
TEST(ParserTest, BlockEndRule) {
  struct Row {
    std::string src;
    std::string_view endsAfter;  // the text the body ends with
  };
  const std::vector<Row> rows = {
      {"package p\nfunc f() { a() }\n", "{ a() }"},
      {"package p\nfunc f() { a(); b() \n\n", "{ a(); b()"},
      {"package p\nfunc f() { a(); x := 1 ", "{ a(); x := 1"},
      {"package p\nfunc f() {   \n\n", "{"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    LineTable lines(row.src);
    ParseResult result = parseFile("test.go", row.src, lines);
    const Tree& tree = result.tree;
    ASSERT_EQ(tree.kind(tree.root() - 1), NodeKind::FuncDecl);
    std::optional<NodeId> body = tree.funcBody(tree.root() - 1);
    ASSERT_TRUE(body.has_value());
    std::string_view text = tree.text(*body);
    EXPECT_EQ(text, row.endsAfter);
    EXPECT_EQ(tree.node(tree.root() - 1).end, tree.node(*body).end);
  }
}

// Nesting: each construct nested to the last depth go/parser accepts parses without error;
// one level more gives the empty file with one error.
TEST(ParserTest, NestingLimitsOnBothSides) {
  for (const testing_cases::NestedConstruct& c : testing_cases::kNestedConstructs) {
    SCOPED_TRACE(c.name);
    Parsed accepted = parseDeep(testing_cases::nestedText(c, c.lastAccepted));
    EXPECT_EQ(accepted.errors, 0u);
    EXPECT_NE(accepted.tree, kEmptyFile);
    Parsed rejected = parseDeep(testing_cases::nestedText(c, c.lastAccepted + 1));
    EXPECT_EQ(rejected.errors, 1u);
    EXPECT_EQ(rejected.tree, kEmptyFile);
  }
}

TEST(ParserTest, LimitsAreConfigurable) {
  // Eight parentheses are eight levels; the operand's unary expression and primary two more.
  ParseLimits tight{.maxNesting = 10, .maxScopes = 4};
  EXPECT_EQ(parse("package p\nvar x = ((((((((1))))))))", tight).errors, 0u);
  EXPECT_EQ(parse("package p\nvar x = (((((((((1)))))))))", tight).tree, kEmptyFile);
  // The file, the function and two blocks inside its body.
  EXPECT_EQ(parse("package p\nfunc f() {{{}}}", tight).errors, 0u);
  EXPECT_EQ(parse("package p\nfunc f() {{{{}}}}", tight).tree, kEmptyFile);
  // Each link of a chain is a level: the unary expression and the operand's suffixes take
  // two, each suffix one more. The file, the function, the if and its block take four scopes,
  // each else-if one more.
  EXPECT_EQ(parse("package p\nvar x = a" + repeat(".b", 8), tight).errors, 0u);
  EXPECT_EQ(parse("package p\nvar x = a" + repeat(".b", 9), tight).tree, kEmptyFile);
  EXPECT_EQ(parse("package p\nfunc f() { if a {} }", tight).errors, 0u);
  EXPECT_EQ(parse("package p\nfunc f() { if a {} else if a {} }", tight).tree, kEmptyFile);
}

// Long chains loop rather than recurse, yet count a level per link as the Go toolchain does:
// a chain as long as the limits allow parses into a deep tree; twice as long is refused.
TEST(ParserTest, LongChainsAreLimitedLikeNesting) {
  struct Chain {
    std::string_view before, link, after;
    size_t longest;
  };
  const Chain chains[] = {
      {"package p\nvar x = a", ".b", "", 99'998},
      {"package p\nvar x = f", "()", "", 99'998},
      {"package p\nvar x = a", "+a", "", 99'998},
      {"package p\nvar x = x", "[0]", "", 99'997},
      {"package p\nfunc f() { if a {} ", "else if a {} ", "}", 996},
  };
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.link);
    auto text = [&](size_t links) {
      return std::string(c.before) + repeat(c.link, links) + std::string(c.after);
    };
    Parsed accepted = parseDeep(text(c.longest));
    EXPECT_EQ(accepted.errors, 0u);
    EXPECT_GT(accepted.nodes.size(), c.longest);
    Parsed refused = parseDeep(text(2 * c.longest));
    EXPECT_EQ(refused.errors, 1u);
    EXPECT_EQ(refused.tree, kEmptyFile);
  }
}

// Hostile texts come back, in time proportional to their size.
TEST(ParserTest, HostileTextsReturn) {
  std::mt19937 random(20240611);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  std::string tokens;
  const char* pieces[] = {
      "(",  ")",    "{", "}",  "[",  "]",    "func", "f",         ";",      "\n", ",", "*",
      "<-", "chan", "x", ":=", "if", "type", "T",    "interface", "struct", ".",  ":"};
  for (int i = 0; i < 300'000; ++i) {
    tokens += pieces[random() % std::size(pieces)];
    tokens += ' ';
  }
  const std::vector<std::string> texts = {
      repeat("(", 10 << 20),
      "package p\nvar x = " + repeat("(", 10 << 20),
      "package p\n" + repeat(";", 1'000'000),
      "package p\nfunc f() {" + repeat(";", 1'000'000) + "}",
      "package p\n" + noise,
      "package p\n" + tokens,
      "package p\nfunc f(" + repeat("a, ", 300'000) + "int) {}",
      // Each line makes the parser look ahead for a method: each must look at little.
      "package p\nfunc f() {\n" + repeat("func (\n", 100'000) + "}",
      "package p\nfunc f() {\n" + repeat("func (a,\n", 100'000) + "}",
  };
  for (const std::string& text : texts) {
    Parsed parsed = parseDeep(text);
    ASSERT_FALSE(parsed.nodes.empty());
    EXPECT_EQ(parsed.nodes.back().kind(), NodeKind::File);
  }
}

// Every node lies inside the text, every child inside its parent, and the sizes add up.
TEST(ParserTest, NodesNestInsideTheirParents) {
  const std::string texts[] = {
      "package p\nfunc (s *S[T]) f(a, b int, c []T) (x int) {\n\tdefer s.mu.Unlock()\n\t"
      "for k, v := range m { go func() { ch <- T{k: v} }() }\n\tswitch x := y.(type) {\n\t"
      "case int: L: goto L\n\t}\n}\n",
      // Type parameters read as expressions first, and literals opening a line of a body.
      "package p\ntype T[P [N]byte | int, Q any] int\ntype U[P *C,] int\ntype V[P (C)] int\n"
      "func f[S [2]E | []E, E any]() {\nfunc (x T) { k() }\nfunc() {}()\n}\n",
  };
  for (const std::string& src : texts) {
    SCOPED_TRACE(src);
    LineTable lines(src);
    ParseResult result = parseFile("t.go", src, lines);
    const Tree& tree = result.tree;
    ASSERT_EQ(result.errors.count(), 0u);
    std::vector<NodeId> kids;
    for (NodeId id = 0; id < tree.nodes().size(); ++id) {
      const Node& node = tree.node(id);
      ASSERT_LE(node.start, node.end);
      ASSERT_LE(node.end, src.size());
      ASSERT_LE(tree.subtreeSize(id), id + 1);
      tree.children(id, kids);
      uint32_t total = 1;
      Pos previousEnd = node.start;
      for (NodeId kid : kids) {
        total += tree.subtreeSize(kid);
        EXPECT_GE(tree.node(kid).start, previousEnd);  // siblings in order, inside the parent
        EXPECT_LE(tree.node(kid).end, node.end);
        previousEnd = tree.node(kid).end;
      }
      EXPECT_EQ(total, tree.subtreeSize(id));
    }
  }
}

// A function body too large for the bits a node keeps its subtree size in, after parameters
// that turn out to be types: the Fields slipped in after the parse move the body, its function
// and the file along, and their exact sizes with them.
TEST(ParserTest, LargeSubtreesAfterLateFieldsKeepTheirSizes) {
  const uint32_t statements = Node::kLargeSubtree;
  const std::string src = "package p\nfunc f(a, b, int) {" + std::string(statements, ';') + "}\n";
  LineTable lines(src);
  const ParseResult result = parseFile("t.go", src, lines);
  const Tree& tree = result.tree;
  ASSERT_EQ(result.errors.count(), 0u);
  EXPECT_EQ(tree.subtreeSize(tree.root()), tree.nodes().size());

  std::vector<NodeId> kids;
  tree.children(tree.root(), kids);
  ASSERT_EQ(kids.size(), 2u);
  const NodeId func = kids[1];
  const std::optional<NodeId> body = tree.funcBody(func);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(tree.subtreeSize(*body), statements + 1);
  EXPECT_EQ(tree.subtreeSize(func), tree.nodes().size() - 2);  // all but the File and "p"
  EXPECT_EQ(tree.text(*body).size(), statements + 2);

  // "(a, b, int)": one Field per type, the body just after the signature.
  const NodeId signature = *body - tree.subtreeSize(*body);
  ASSERT_EQ(tree.kind(signature), NodeKind::FuncType);
  tree.children(tree.firstChild(signature), kids);
  ASSERT_EQ(kids.size(), 3u);
  for (NodeId field : kids) {
    EXPECT_EQ(tree.kind(field), NodeKind::Field);
    EXPECT_EQ(tree.subtreeSize(field), 2u);
  }
  EXPECT_EQ(tree.text(tree.firstChild(kids[1])), "b");
}

// Parsing text after text into the same buffers gives each text the tree, errors and lines of a
// fresh parse: a broken text before a good one, a large one before small ones, line directives
// before a text without, storage freed in between or not.
TEST(ParseBuffersTest, ReusedBuffersParseLikeFreshOnes) {
  std::string large = "package p\n";
  for (int i = 0; i < 300; ++i) {
    if (i == 150) large += "//line gen.go:7\n";
    large += "func f" + std::to_string(i) + "(int, string) (a, b T) { g(func(x, y) {}) }\n";
  }
  const std::vector<std::string> texts = {
      "package p\nfunc f() {\n\tif x {\n",  // unclosed: errors, widened nodes
      large,
      "package p\nfunc g(a, b int) { h() }\n",
      "func f() {}\n",  // no package clause: the empty file
      "package p\n//line a.go:10\nvar x = 1\n",
      "package p\n\nvar y = [2]int{1, 2}\n",
  };
  ParseBuffers buffers;
  for (const size_t kept : {SIZE_MAX, size_t{0}}) {
    for (const std::string& src : texts) {
      LineTable freshLines(src);
      const ParseResult fresh = parseFile("t.go", src, freshLines);
      parseFile("t.go", src, buffers);
      EXPECT_EQ(dumpTree(buffers.tree), dumpTree(fresh.tree)) << src;
      EXPECT_EQ(buffers.errors.count(), fresh.errors.count()) << src;
      for (const Node& node : fresh.tree.nodes()) {
        ASSERT_EQ(buffers.lines.line(node.start), freshLines.line(node.start)) << src;
      }
      buffers.releaseStorageOver(kept);
    }
  }
}

// The node storage is reserved well beyond what a text needs, so it is freed by what parses
// wrote into it since it was allocated, not by its size: kept after texts that wrote little,
// freed once one wrote more than the bound, even when a smaller text came after it.
TEST(ParseBuffersTest, NodeStorageIsFreedByWhatWasWritten) {
  std::string large = "package p\n";
  for (int i = 0; i < 200; ++i) large += "func f" + std::to_string(i) + "() { mu.Lock() }\n";
  // Few nodes, but text enough that the reservation alone is over the bound.
  const std::string small = "package p\n// " + std::string(100'000, 'x') + "\nfunc g() {}\n";
  const auto writtenBytes = [](const std::string& src) {
    ParseBuffers once;
    parseFile("t.go", src, once);
    return once.tree.nodes().size() * sizeof(Node);
  };
  const size_t bound = (writtenBytes(small) + writtenBytes(large)) / 2;
  ASSERT_GT(writtenBytes(large), bound);
  ASSERT_GT(small.size() * sizeof(Node), bound);
  const auto storageKept = [](ParseBuffers& buffers) {
    std::vector<Node> nodes = buffers.tree.takeNodes();
    const bool kept = nodes.capacity() > 0;
    buffers.tree = Tree({}, std::move(nodes));
    return kept;
  };

  ParseBuffers buffers;
  parseFile("t.go", small, buffers);
  buffers.releaseStorageOver(bound);
  EXPECT_TRUE(storageKept(buffers)) << "a small text's storage, reserved beyond the bound";

  parseFile("t.go", large, buffers);
  parseFile("t.go", small, buffers);
  buffers.releaseStorageOver(bound);
  EXPECT_FALSE(storageKept(buffers)) << "the large text wrote more than the bound";

  parseFile("t.go", small, buffers);
  buffers.releaseStorageOver(bound);
  EXPECT_TRUE(storageKept(buffers)) << "fresh storage counts only what was written to it";
}

}  // namespace
}  // namespace varnel::syntax
