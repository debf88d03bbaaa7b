// The simulation's oracle: a version that must stay live, one that may end in a trash and
// one that must stay deleted, each told apart from the trees after the settle.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/sync_sim/sim_oracle.h"

namespace qmrx::testing::sim {
namespace {

struct OracleCase {
  const char* name;
  std::function<void(ContentOracle&)> history;
  Tree live;
  std::multiset<std::string> trashes;
  // The start of each fault line, in order; empty: all checks hold.
  std::vector<std::string> faults;
};

const OracleCase kCases[] = {
    {"an edit live", [](ContentOracle& o) { o.written("v1"); }, {{"a.txt", "v1"}}, {}, {}},
    {"an edit lost", [](ContentOracle& o) { o.written("v1"); }, {}, {}, {"content lost"}},
    {"an edit that ended in a trash only", [](ContentOracle& o) { o.written("v1"); }, {}, {"v1"},
     {"content only in a trash"}},
    {"a replaced version gone", [](ContentOracle& o) { o.written("v1"); o.replaced("v1"); o.written("v2"); },
     {{"a.txt", "v2"}}, {}, {}},
    {"a deleted version in a trash", [](ContentOracle& o) { o.written("v1"); o.replaced("v1"); }, {}, {"v1"}, {}},
    {"a deleted version back", [](ContentOracle& o) { o.written("v1"); o.replaced("v1"); }, {{"a.txt", "v1"}}, {},
     {"replaced or deleted content is back at a.txt"}},
    {"a deleted version brought back from the trash by hand",
     [](ContentOracle& o) { o.written("v1"); o.replaced("v1"); o.restored("v1"); }, {}, {"v1"},
     {"content only in a trash"}},
    {"a version too large to sync left open", [](ContentOracle& o) { o.written("v1"); o.left_open("v1"); }, {}, {},
     {}},
    {"a version kept as a conflict copy, then deleted from its note",
     [](ContentOracle& o) {
       o.written("v1");
       const Tree copies{{"a.txt", "v2"}, {"w/a_conflict_Device-A_20260101_000000.txt", "v1"}};
       o.observe({&copies});
       o.replaced("v1");
     },
     {{"w/a_conflict_Device-A_20260101_000000.txt", "v1"}}, {}, {}},
    {"a version found twice in one tree, then deleted once",
     [](ContentOracle& o) {
       o.written("v1");
       const Tree twice{{"a.txt", "v1"}, {"a (2).txt", "v1"}};
       o.observe({&twice});
       o.replaced("v1");
     },
     {{"a (2).txt", "v1"}}, {}, {}},
};

void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }

class ContentOracleCases : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ContentOracleCases, Checks) {
  const OracleCase& c = GetParam();
  ContentOracle oracle;
  c.history(oracle);
  const auto faults = oracle.check({&c.live}, {&c.live}, c.trashes);
  ASSERT_EQ(faults.size(), c.faults.size()) << c.name;
  for (std::size_t i = 0; i < faults.size(); ++i) EXPECT_TRUE(faults[i].starts_with(c.faults[i])) << faults[i];
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentOracleCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST(ContentOracle, ConflictCopyNames) {
  EXPECT_TRUE(is_conflict_copy_name("w/plan_conflict_PC_20250101_000000.txt"));
  EXPECT_FALSE(is_conflict_copy_name("w_conflict_x/plan.txt"));
  EXPECT_FALSE(is_conflict_copy_name("plan.txt"));
}

}  // namespace
}  // namespace qmrx::testing::sim
