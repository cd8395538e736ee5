// Requests built to hit the costliest path of each stage of answering one: every shape fills a
// request line of a given size and knows the answer it must get. Used by the resource-bound
// end-to-end tests (just under the line limit) and by bench/worst_case_bench.cpp (1 and 10 MiB).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varnel::service::testing {

struct WorstCase {
  std::string line;    // the request line, without its LF
  std::string answer;  // the response line, with its LF
};

struct WorstCaseShape {
  const char* name;
  // A request line of at most `bytes` bytes (and not far below it), and its answer.
  WorstCase (*build)(size_t bytes);
};

const std::vector<WorstCaseShape>& worstCaseShapes();

}  // namespace varnel::service::testing
