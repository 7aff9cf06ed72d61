#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/test_world.h"

namespace valdrith::testing {

// A world holding one item that a list row ("2000007,Cap") can be generated from.
struct StartupWorld : ::testing::Test {
  void SetUp() override {
    world.Sql("INSERT INTO item_template (entry, name, displayid, itemlevel) "
              "VALUES (7, 'Cap', 3, 10)");
  }
  int64_t StoredItems() const {
    return std::stoll(world.Value("SELECT COUNT(*) FROM item_template_new_vendor").value_or("-1"));
  }
  TestWorld world;
  const std::string dir = MakeWorkDir();
};

}  // namespace valdrith::testing
