// A synthetic Go package for the package benchmarks: FILES files, each a type Store<i> whose
// methods take its locks and call Store<i+1>'s, so that the package's call graph is one ring.
// File 0 has a method Refresh that holds s.mu and calls "s.Toucx(key)": replacing the x by an h
// makes it call Touch, which takes s.mu again (a reentrant-call finding), and back.
#pragma once

#include <cstddef>
#include <string>

namespace varnel::bench {

// The file of type Store<index>; its methods call Store<next>'s.
inline std::string storeFile(size_t index, size_t next) {
  const std::string me = "Store" + std::to_string(index);
  const std::string other = "Store" + std::to_string(next);
  std::string text = "package pkg\n\nimport (\n\t\"errors\"\n\t\"sort\"\n\t\"sync\"\n)\n\n";
  text += "// " + me + " keeps counters by key, and forwards touches to the next store.\n";
  text += "type " + me + " struct {\n\tmu    sync.Mutex\n\tstate sync.RWMutex\n"
          "\titems map[string]int\n\tnames []string\n\tnext  *" + other +
          "\n\tlog   []string\n\tclosed bool\n}\n\n";
  text += "func New" + me + "(next *" + other + ") *" + me + " {\n\treturn &" + me +
          "{items: map[string]int{}, next: next}\n}\n\n";
  text += "func (s *" + me + ") Get(key string) (int, bool) {\n\ts.state.RLock()\n"
          "\tdefer s.state.RUnlock()\n\tv, ok := s.items[key]\n\treturn v, ok\n}\n\n";
  text += "func (s *" + me + ") Put(key string, v int) error {\n\tif key == \"\" {\n"
          "\t\treturn errors.New(\"empty key\")\n\t}\n\ts.mu.Lock()\n\tif s.closed {\n"
          "\t\ts.mu.Unlock()\n\t\treturn errors.New(\"closed\")\n\t}\n\ts.items[key] = v\n"
          "\ts.record(key)\n\ts.mu.Unlock()\n\treturn nil\n}\n\n";
  text += "func (s *" + me + ") record(key string) {\n\ts.log = append(s.log, key)\n"
          "\tif len(s.log) > 100 {\n\t\ts.log = s.log[1:]\n\t}\n}\n\n";
  text += "func (s *" + me + ") Forward(key string) {\n\ts.mu.Lock()\n\tdefer s.mu.Unlock()\n"
          "\tif s.next != nil {\n\t\ts.next.Touch(key)\n\t}\n}\n\n";
  text += "func (s *" + me + ") Touch(key string) {\n\ts.mu.Lock()\n\ts.items[key]++\n"
          "\ts.mu.Unlock()\n}\n\n";
  text += "func (s *" + me + ") Drain() []string {\n\ts.mu.Lock()\n\tout := s.log\n"
          "\ts.log = nil\n\ts.mu.Unlock()\n\treturn out\n}\n\n";
  text += "func (s *" + me + ") Names() []string {\n\ts.state.RLock()\n\tnames := make([]string, "
          "0, len(s.items))\n\tfor name := range s.items {\n\t\tnames = append(names, name)\n"
          "\t}\n\ts.state.RUnlock()\n\tsort.Strings(names)\n\treturn names\n}\n\n";
  text += "func (s *" + me + ") Close() error {\n\ts.mu.Lock()\n\tdefer s.mu.Unlock()\n"
          "\tif s.closed {\n\t\treturn errors.New(\"closed twice\")\n\t}\n\ts.closed = true\n"
          "\treturn nil\n}\n\n";
  for (int variant = 0; variant < 6; ++variant) {
    const std::string n = std::to_string(variant);
    text += "func (s *" + me + ") Apply" + n + "(ops []string, limit int) (int, error) {\n"
            "\tcount := 0\n\tfor i, op := range ops {\n\t\tswitch {\n\t\tcase op == \"\":\n"
            "\t\t\tcontinue\n\t\tcase i > limit:\n\t\t\treturn count, errors.New(\"too many\")\n"
            "\t\t}\n\t\ts.mu.Lock()\n\t\tif _, ok := s.items[op]; !ok {\n\t\t\ts.items[op] = " +
            n + "\n\t\t\ts.names = append(s.names, op)\n\t\t}\n\t\ts.record(op)\n"
            "\t\ts.mu.Unlock()\n\t\tcount++\n\t}\n\tif s.next != nil && count > " + n +
            " {\n\t\ts.next.Forward(ops[0])\n\t}\n\treturn count, nil\n}\n\n";
    text += "func (s *" + me + ") Scan" + n + "(visit func(string, int) bool) {\n"
            "\ts.state.RLock()\n\tdefer s.state.RUnlock()\n\tfor _, name := range s.names {\n"
            "\t\tif !visit(name, s.items[name]+" + n + ") {\n\t\t\tbreak\n\t\t}\n\t}\n}\n\n";
  }
  if (index == 0) {
    // The method the keystrokes go into: "s.Toucx(key)".
    text += "func (s *" + me + ") Refresh(key string) {\n\ts.mu.Lock()\n\tdefer s.mu.Unlock()\n"
            "\ts.Toucx(key)\n}\n";
  }
  return text;
}


}  // namespace varnel::bench
