/*
 * Lets tests register dialog templates from text and run against one shared headless host, whose
 * records are cleared before and after each test.
 */
#pragma once
#include <gtest/gtest.h>

#include "platform/ui/headless_host.hpp"
#include "platform/ui/queue.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/ui.hpp"

// Registers dialog templates given in the text format for one test.
inline void RegisterTemplates(const char* text) {
  for (auto& t : quillon::ui::ParseDialogTemplates(text, "test")) quillon::ui::RegisterDialogTemplate(std::move(t));
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon::ui::SetHost(nullptr);
    host().ClearRecords();
    host().SetModalTimeout(10000);
  }
  void TearDown() override {
    // Pumped before the clearing, so that anything still queued work records does not reach the
    // next test.
    quillon::ui::PumpPending();
    host().ClearRecords();
  }
  static quillon::ui::HeadlessHost& host() { return quillon::ui::DefaultHeadlessHost(); }
};
