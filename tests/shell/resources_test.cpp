/*
 * Checks ResourceTable: add returns a distinct number for each shared object, and get<T> finds it
 * only under a matching type. close removes an entry once and reports false for a closed or
 * unknown number.
 */
#include "shell/resources.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ovlen::shell {
namespace {

TEST(ResourceTable, HoldsByNumberAndTypeUntilClosed) {
  ResourceTable table;
  const std::uint32_t text = table.add(std::make_shared<std::string>("release"));
  const std::uint32_t number = table.add(std::make_shared<int>(5));
  EXPECT_NE(text, number);
  ASSERT_TRUE(table.get<std::string>(text));
  EXPECT_EQ(*table.get<std::string>(text), "release");
  EXPECT_FALSE(table.get<std::string>(number)) << "another type under that number";
  EXPECT_TRUE(table.close(text));
  EXPECT_FALSE(table.get<std::string>(text));
  EXPECT_FALSE(table.close(text)) << "closed once";
  EXPECT_FALSE(table.close(999));
}

}  // namespace
}  // namespace ovlen::shell
