#include "platform/os/cstring.hpp"

#include <gtest/gtest.h>

TEST(CString, FormatGrowsPastAnyFixedBuffer) {
  CString s;
  const std::string long_text(1000, 'x');
  s.Format("%s-%d", long_text.c_str(), 42);
  EXPECT_EQ(s.GetLength(), 1003);
  EXPECT_EQ(s.Right(3), "-42");
}

TEST(CString, SlicesClampToTheText) {
  const CString s("abcdef");
  EXPECT_EQ(s.Left(10), "abcdef");
  EXPECT_EQ(s.Mid(4), "ef");
  EXPECT_EQ(s.Mid(2, 2), "cd");
  EXPECT_EQ(s.Right(0), "");
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_EQ(s.ReverseFind('c'), 2);
}

TEST(CString, LoadStringUsesTheInstalledResolver) {
  CString s("keep");
  CString::SetStringResolver(nullptr);
  EXPECT_FALSE(s.LoadString(7));
  EXPECT_EQ(s, "keep");
  CString::SetStringResolver([](unsigned id, std::string& out) {
    if (id != 7) return false;
    out = "seven";
    return true;
  });
  EXPECT_TRUE(s.LoadString(7));
  EXPECT_EQ(s, "seven");
  EXPECT_FALSE(s.LoadString(8));
  CString::SetStringResolver(nullptr);
}
