// Command go-oracle dumps, for every .go file below the given folders, what the differential
// parser test compares: the bodies of function declarations and function literals, and the
// call statements, as the Go toolchain's own parser (go/parser) sees them.
//
// Usage: go-oracle ROOT...
//
// Output, one record a line, numbers in decimal:
//
//	R <root>                      a folder as given (its files follow, paths relative to it)
//	F <status> <path>             a file; status is ok, err (syntax errors), or pdefer (the only
//	                              errors are parenthesised defer calls, listed as P records)
//	B <lbrace> <line> <rbrace> <line>  a function body: offsets of "{" and "}" and their lines
//	C <offset> <line> <deferred>  a call statement (deferred 1) or an expression statement
//	                              that is directly a call (deferred 0): the call's start
//	P <offset>                    the start of a "defer (...)" that go/parser dropped
//
// B and C records come in the order of a pre-order walk with children in source order. Lines
// have line directives applied. Files are parsed in parallel and printed in walk order.
package main

import (
	"bufio"
	"errors"
	"fmt"
	"go/ast"
	"go/parser"
	"go/scanner"
	"go/token"
	"io/fs"
	"os"
	"path/filepath"
	"runtime"
	"strconv"
	"strings"
	"sync"
)

// The message go/parser gives for a deferred expression that is no call, which is what it
// makes of "defer (f())".
const deferNotCall = "function must be invoked in defer statement"

func main() {
	if len(os.Args) < 2 {
		fmt.Fprintln(os.Stderr, "usage: go-oracle ROOT...")
		os.Exit(2)
	}
	out := bufio.NewWriterSize(os.Stdout, 1<<20)
	for _, root := range os.Args[1:] {
		if err := dumpRoot(out, root); err != nil {
			fmt.Fprintln(os.Stderr, "go-oracle:", err)
			os.Exit(1)
		}
	}
	if err := out.Flush(); err != nil {
		fmt.Fprintln(os.Stderr, "go-oracle:", err)
		os.Exit(1)
	}
}

func dumpRoot(out *bufio.Writer, root string) error {
	// WalkDir does not descend through a symbolic link, and Debian's Go folders are links.
	resolved, err := filepath.EvalSymlinks(root)
	if err != nil {
		return err
	}
	paths, err := goFiles(resolved)
	if err != nil {
		return err
	}
	dumps := make([][]byte, len(paths))
	failures := make([]error, len(paths))
	next := make(chan int)
	var wg sync.WaitGroup
	for w := 0; w < runtime.NumCPU(); w++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for i := range next {
				dumps[i], failures[i] = dumpFile(resolved, paths[i])
			}
		}()
	}
	for i := range paths {
		next <- i
	}
	close(next)
	wg.Wait()

	fmt.Fprintf(out, "R %s\n", root)
	for i := range paths {
		if failures[i] != nil {
			return failures[i]
		}
		out.Write(dumps[i])
	}
	return nil
}

// goFiles lists the regular .go files below root, relative to it, in lexical walk order.
func goFiles(root string) ([]string, error) {
	var paths []string
	err := filepath.WalkDir(root, func(path string, d fs.DirEntry, err error) error {
		if err != nil {
			return err
		}
		if d.Type().IsRegular() && strings.HasSuffix(path, ".go") {
			rel, err := filepath.Rel(root, path)
			if err != nil {
				return err
			}
			paths = append(paths, filepath.ToSlash(rel))
		}
		return nil
	})
	return paths, err
}

func dumpFile(root, rel string) ([]byte, error) {
	src, err := os.ReadFile(filepath.Join(root, rel))
	if err != nil {
		return nil, err
	}
	fset := token.NewFileSet()
	// Object resolution stays on, as in the daemon's reference: it is where go/parser's limit
	// of 1,000 nested scopes lives (a deeper text gives an error and an empty file).
	file, parseErr := parser.ParseFile(fset, rel, src, 0)
	var records []byte
	var droppedDefers []int
	if file != nil {
		tf := fset.File(file.Pos())
		// A broken text can leave positions unset (a missing "}"); such files are not compared,
		// but their walk must not fail.
		offset := func(p token.Pos) int {
			if !p.IsValid() {
				return -1
			}
			return tf.Offset(p)
		}
		line := func(p token.Pos) int { return fset.Position(p).Line }
		ast.Inspect(file, func(n ast.Node) bool {
			switch n := n.(type) {
			case *ast.FuncDecl:
				if n.Body != nil {
					records = appendBody(records, n.Body, offset, line)
				}
			case *ast.FuncLit:
				records = appendBody(records, n.Body, offset, line)
			case *ast.ExprStmt:
				if call, ok := n.X.(*ast.CallExpr); ok {
					records = appendCall(records, call, false, offset, line)
				}
			case *ast.DeferStmt:
				records = appendCall(records, n.Call, true, offset, line)
			case *ast.BadStmt:
				if isParenthesisedDefer(src[offset(n.From):]) {
					droppedDefers = append(droppedDefers, offset(n.From))
				}
			}
			return true
		})
	}

	status := "ok"
	if parseErr != nil {
		status = "err"
		if onlyDroppedDefers(parseErr, droppedDefers) {
			status = "pdefer"
		}
	}
	dump := []byte("F " + status + " " + rel + "\n")
	if status == "err" {
		return dump, nil // only the header: the test compares nothing in such a file
	}
	dump = append(dump, records...)
	for _, off := range droppedDefers {
		dump = append(dump, "P "+strconv.Itoa(off)+"\n"...)
	}
	return dump, nil
}

func appendBody(b []byte, body *ast.BlockStmt, offset, line func(token.Pos) int) []byte {
	return fmt.Appendf(b, "B %d %d %d %d\n",
		offset(body.Lbrace), line(body.Lbrace), offset(body.Rbrace), line(body.Rbrace))
}

func appendCall(b []byte, call *ast.CallExpr, deferred bool, offset, line func(token.Pos) int) []byte {
	d := 0
	if deferred {
		d = 1
	}
	return fmt.Appendf(b, "C %d %d %d\n", offset(call.Pos()), line(call.Pos()), d)
}

// isParenthesisedDefer tells whether text opens with "defer", blanks and "(".
func isParenthesisedDefer(text []byte) bool {
	s := string(text)
	return strings.HasPrefix(s, "defer") && strings.HasPrefix(strings.TrimLeft(s[len("defer"):], " \t"), "(")
}

// onlyDroppedDefers tells whether every syntax error is go/parser's complaint about a deferred
// non-call and the file holds at least one parenthesised defer to explain it.
func onlyDroppedDefers(err error, droppedDefers []int) bool {
	var list scanner.ErrorList
	if !errors.As(err, &list) || len(droppedDefers) == 0 {
		return false
	}
	for _, e := range list {
		if e.Msg != deferNotCall {
			return false
		}
	}
	return true
}
