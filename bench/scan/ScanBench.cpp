// Loading, normalising and scanning a commit log that fills the results view.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scan/CommitScan.h"
#include "scan/LogLines.h"

namespace marrowby {
namespace {

// A log with LF breaks whose normalised text just fits the view: half of it labelled lines of
// many commits, the rest one long comment.
std::string MakeLog() {
  std::string log = "r1 | hook | 2024-01-01\n";
  // Every LF becomes CR LF, so count each line one byte longer.
  std::size_t normalised = log.size() + 1;
  auto add = [&](const std::string& line) {
    // A line that would take the normalised text past kMemoCapacity is refused; the 2 counts the
    // line's CR LF.
    if (normalised + line.size() + 2 > kMemoCapacity) return false;
    log += line;
    log += '\n';
    normalised += line.size() + 2;
    return true;
  };
  // The labelled lines fill about half the capacity; the results of add are ignored here because
  // the comment loop below stops at the first refusal.
  for (int commit = 1; normalised < kMemoCapacity / 2; ++commit) {
    const std::string n = std::to_string(commit);
    add("Revision: " + n);
    add("Repository: /var/svn/repos/project" + n + "/trunk");
    add("Date: 2024-01-01 12:00:00 +0000 (Mon, 01 Jan 2024)");
    add("Author: ");
    add("developer" + n);
    add("Changed paths: M /trunk/src/module" + n + ".cpp");
  }
  add("Comment: ");
  for (int line = 1;; ++line) {
    if (!add("Line " + std::to_string(line) +
             " of a long comment that explains the change in some detail.")) {
      break;
    }
  }
  return log;
}

// Built once, on first use, and shared by every benchmark.
const std::string& Log() {
  static const std::string log = MakeLog();
  return log;
}

class LogFile {
 public:
  // mkstemp creates a uniquely named file; it is reopened in binary mode so the LF breaks reach
  // the file unchanged, and the destructor removes it.
  LogFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench_scan.XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    path_ = pattern;
    std::ofstream(path_, std::ios::binary) << Log();
  }
  ~LogFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void LoadAndScan(benchmark::State& state) {
  // The file is written once, outside the timed loop; each iteration loads and scans it with fresh
  // objects.
  const LogFile file;
  for (auto _ : state) {
    LogLines lines;
    CommitFields fields;
    lines.LoadFromFile(file.Path());
    ScanCommitLog(lines, "/var/svn/repos/", fields);
    // DoNotOptimize on the result keeps the compiler from dropping work whose output is otherwise
    // unused.
    benchmark::DoNotOptimize(fields.Comment.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Log().size()));
}
BENCHMARK(LoadAndScan)->Unit(benchmark::kMillisecond);

void SetTextLf(benchmark::State& state) {
  for (auto _ : state) {
    LogLines lines;
    lines.SetText(Log());
    benchmark::DoNotOptimize(lines.Text().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Log().size()));
}
BENCHMARK(SetTextLf)->Unit(benchmark::kMillisecond);

void SetTextCrLf(benchmark::State& state) {
  // The input is the already normalised text, so this times SetText on text whose breaks are
  // already CR LF.
  LogLines normalised;
  normalised.SetText(Log());
  const std::string text = normalised.Text();
  for (auto _ : state) {
    LogLines lines;
    lines.SetText(text);
    benchmark::DoNotOptimize(lines.Text().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SetTextCrLf)->Unit(benchmark::kMillisecond);

void Scan(benchmark::State& state) {
  // Loading happens once, before the loop, so only ScanCommitLog is timed; bytes are counted from
  // the normalised text.
  LogLines lines;
  lines.SetText(Log());
  for (auto _ : state) {
    CommitFields fields;
    ScanCommitLog(lines, "/var/svn/repos/", fields);
    benchmark::DoNotOptimize(fields.Comment.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lines.Text().size()));
}
BENCHMARK(Scan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace marrowby

// Runs every benchmark registered above, with the library's usual command-line options.
BENCHMARK_MAIN();
