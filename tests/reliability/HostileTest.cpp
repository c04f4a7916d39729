// Every hostile server of the catalogue, with reading and connecting limited to 2 s (the head
// floods keep the shipped limits, see HostileCase): each post ends with the failure named for it,
// within a generous bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/reliability/HostileCatalogue.h"

namespace marrowby::testing {

// Printed by name: printing the bytes would read the unused room inside the strings.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

namespace {

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, EndsWithItsFailure) {
  const HostileCase& c = GetParam();
  const Limits limits = ShortLimits();
  const HostileResult result = RunHostileCase(c, limits);
  EXPECT_EQ(result.kind, c.kind) << Escaped(result.message);
  EXPECT_EQ(Escaped(result.message), Escaped(c.message));
  EXPECT_LT(result.seconds, static_cast<double>(Bound(c, limits).count()));
  // Far above the 64 MiB a reply may fill, and far below what a body without end would take.
  EXPECT_LT(result.peak_kib, 1024L * 1024L);
  std::printf("%s: %.2f s, peak %ld KiB\n", c.name, result.seconds, result.peak_kib);
}

std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Hostile, ::testing::ValuesIn(HostileCatalogue()), CaseName);

}  // namespace
}  // namespace marrowby::testing
