// Loads the Go corpus (every .go file below a folder) into memory once, so benchmarks measure
// the work on the bytes, not the disk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varnel::bench {

struct CorpusFile {
  std::string path;
  std::string text;
};

struct Corpus {
  std::vector<CorpusFile> files;
  size_t totalBytes = 0;
};

inline Corpus loadCorpus(const std::filesystem::path& root, bool skipTestdata = false) {
  Corpus corpus;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".go") continue;
    std::string path = it->path().string();
    if (skipTestdata && path.find("/testdata/") != std::string::npos) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    corpus.totalBytes += text.size();
    corpus.files.push_back({std::move(path), std::move(text)});
  }
  std::sort(corpus.files.begin(), corpus.files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
  return corpus;
}

}  // namespace varnel::bench
