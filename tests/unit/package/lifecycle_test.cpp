/*
 * Pins fixed positions of the REXX function table, then runs registration against a registry
 * double that records each change as text, so that call order, the handling of an existing name
 * and the stop at a failure can all be read from one list.
 */
#include "package/lifecycle.h"

#include <vector>

#include <gtest/gtest.h>

#include "package/log.h"

namespace vorla {
namespace {

class FakeRegistry : public FunctionRegistry {
 public:
  std::vector<std::string> calls;
  std::string fail_on;
  int query(const std::string& name) override { return name == "Scan" ? 0 : 30; }
  int deregister(const std::string& name) override {
    calls.push_back("dereg " + name);
    return 0;
  }
  int register_dll(const std::string& name, const std::string& module,
                   const std::string& entry) override {
    calls.push_back("reg " + name + " " + module + " " + entry);
    return name == fail_on ? 40 : 0;
  }
};

TEST(Registration, TableOrderAliasAndReRegistration) {
  ASSERT_EQ(rexx_function_count, 66);
  EXPECT_STREQ(rexx_functions[0].name, "Scan");
  EXPECT_STREQ(rexx_functions[65].name, "DeInitVorla");
  EXPECT_STREQ(rexx_functions[17].name, "SetFlavour");
  EXPECT_STREQ(rexx_functions[17].entry, "SetFlavor");
  for (int i = 0; i < rexx_function_count; ++i)
    if (i != 17) {
      EXPECT_STREQ(rexx_functions[i].name, rexx_functions[i].entry);
    }

  FakeRegistry reg;
  set_function_registry(&reg);
  EXPECT_TRUE(RegisterRexxFunc());
  ASSERT_EQ(reg.calls.size(), 67u);  // Scan was registered already: dropped first
  EXPECT_EQ(reg.calls[0], "dereg Scan");
  EXPECT_EQ(reg.calls[1], "reg Scan vorla Scan");
  // The single deregistration at the front shifts table index 17 to call 18.
  EXPECT_EQ(reg.calls[18], "reg SetFlavour vorla SetFlavor");

  reg.calls.clear();
  reg.fail_on = "Move";
  EXPECT_FALSE(RegisterRexxFunc());
  // Move is not the last table entry, so finding its call at the end shows that registration stops
  // at the failure.
  EXPECT_EQ(reg.calls.back(), "reg Move vorla Move");
  // The registry is a local of this test, so the pointer handed over above must be withdrawn
  // before it goes out of scope.
  set_function_registry(nullptr);
}

}  // namespace
}  // namespace vorla
