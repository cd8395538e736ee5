// lifei6671/interview-go#14: the first program of the repository's
// concurrency quiz (question/q015.md) had `defer mu.Lock()` where
// `defer mu.Unlock()` was meant. The pull request's title does not say which
// of the program's two deferred calls it was; this fixture puts it in C. The
// program's intended point, A holding mu while C locks it again through B, is
// a reentrant lock through a call.
package main

import (
	"fmt"
	"sync"
)

var mu sync.Mutex
var chain string

func main() {
	chain = "main"
	A()
	fmt.Println(chain)
}

func A() {
	mu.Lock()
	defer mu.Unlock()
	chain = chain + " --> A"
	B()
}

func B() {
	chain = chain + " --> B"
	C()
}

func C() {
	mu.Lock()
	defer mu.Lock() // BUG: should be mu.Unlock()
	chain = chain + " --> C"
}
