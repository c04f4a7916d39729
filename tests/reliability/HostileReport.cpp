// Runs the hostile-server catalogue and writes one tab-separated line per case: name, limits,
// what the peer does, kind, message (C escapes), seconds, peak KiB of the client, and "ok" or
// "WRONG" against the expected failure.
//
//   hostile_report [short|real] [case names...]
//
// "short" (the default) limits reading to 2 s; "real" keeps the shipped 60 s.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/reliability/HostileCatalogue.h"

int main(int argc, char** argv) {
  using namespace marrowby;
  using namespace marrowby::testing;
  const bool real = argc > 1 && std::strcmp(argv[1], "real") == 0;
  const Limits limits = real ? Limits{} : ShortLimits();
  std::vector<std::string> only;
  for (int i = (argc > 1 && (real || std::strcmp(argv[1], "short") == 0)) ? 2 : 1; i < argc; ++i) {
    only.emplace_back(argv[i]);
  }
  int wrong = 0;
  for (const HostileCase& c : HostileCatalogue()) {
    if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
    const HostileResult r = RunHostileCase(c, limits);
    const bool ok = r.kind == c.kind && r.message == c.message &&
                    r.seconds < static_cast<double>(Bound(c, limits).count());
    if (!ok) ++wrong;
    std::printf("%s\t%s\t%s\t%s\t%s\t%.2f\t%ld\t%s\n", c.name,
                real || c.shipped_read_limit ? "real" : "short", c.what, r.kind.c_str(),
                Escaped(r.message).c_str(), r.seconds, r.peak_kib, ok ? "ok" : "WRONG");
    std::fflush(stdout);
  }
  return wrong == 0 ? 0 : 1;
}
