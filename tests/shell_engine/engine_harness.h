#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "main_window.h"
#include "navigation_policy.h"
#include "page_script.h"
#include "temp_dir.h"

typedef struct lum_host lum_host;

namespace lum::mac::test {

using lum::test::spinPending;
using lum::test::spinUntil;

// A real MainWindow in WebKitGTK on the test display, with a host whose
// handlers the test adds to, showing the fixture page from lum://app/.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A host, or none (every call then answers HOST_UNAVAILABLE).
  virtual bool withHost() const { return true; }

  // Runs `body` as an async function in the page; answers the JSON text of
  // its result, or "throws: " and the message of what it threw.
  std::string run(const std::string& body);
  // Evaluates `script` without waiting for a result.
  void evaluate(const std::string& script);
  // Loads `uri` and waits until the load has finished.
  void load(const char* uri);

  lum::test::TempHome home_;
  lum::test::TempDir files_;
  lum_host* host_ = nullptr;
  std::unique_ptr<NavigationPolicy> policy_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace lum::mac::test
