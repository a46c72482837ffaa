#pragma once
#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test, protected TempFolder {
 protected:
  TempDirTest() : TempFolder("quillon_keys") {}
};
