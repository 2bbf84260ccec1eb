/*
 * Checks that Result keeps the value side and the error side apart even when both are std::string,
 * with Failure marking the error, and that make_error's kind reads back as text.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brisko {
namespace {

TEST(ResultTest, HoldsAValueOrAnErrorEvenWhenBothAreText) {
  Result<std::string, std::string> ok = std::string("value");
  Result<std::string, std::string> bad = Failure{std::string("error")};
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "value");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "error");

  Status<> failed = Failure{make_error(error_kind::kFailed, "bw failed: x")};
  EXPECT_EQ(failed.error().kind, "failed");
}

}  // namespace
}  // namespace brisko
