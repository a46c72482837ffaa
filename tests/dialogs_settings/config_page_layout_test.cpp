// The configuration pages' layouts: what a page shows lies inside it, and a
// long choice has the width its whole text needs.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/resources.hpp"

namespace {

using quillon::ui::FindDialogTemplate;

// The write-protect page (CONFIG 8-10): its last word, Config 10, was below
// the page's bottom edge, half hidden.
TEST(ConfigPageLayout, EveryControlOfTheWriteProtectPageLiesInsideIt) {
  const auto* page = FindDialogTemplate(259);
  ASSERT_NE(page, nullptr);
  for (const auto& c : page->controls) {
    EXPECT_LE(c.rect.bottom, page->rect.bottom) << c.id << " " << c.text;
    EXPECT_LE(c.rect.right, page->rect.right) << c.id << " " << c.text;
  }
  // The Chip Settings window that shows it (Hozmar, Ixtral and the TrustZone
  // parts) is as wide as the page, so that the regions' ranges show whole.
  const auto* window = FindDialogTemplate(257);
  ASSERT_NE(window, nullptr);
  int tabs = 0;
  for (const auto& c : window->controls) {
    if (c.id != 1405) continue;
    ++tabs;
    EXPECT_GE(c.rect.Width(), page->rect.Width()) << "the tab";
  }
  EXPECT_EQ(tabs, 1);
}

// The Brixol-group page: the watchdog's third choice was cut after
// "power-dow". About 4.5 dialog units a character, and the radio's circle.
TEST(ConfigPageLayout, TheWatchdogChoicesHaveTheWidthOfTheirText) {
  const auto* page = FindDialogTemplate(243);
  ASSERT_NE(page, nullptr);
  int checked = 0;
  for (const auto& c : page->controls) {
    if (c.id < 3136 || c.id > 3138) continue;
    ++checked;
    EXPECT_GE(c.rect.Width() * 2, static_cast<int>(std::strlen(c.text.c_str())) * 9 + 20) << c.text;
    EXPECT_LE(c.rect.right, page->rect.right) << c.text;
  }
  EXPECT_EQ(checked, 3);
}

}  // namespace
