/*
 * Builds the window, navigation policy and optional host for each engine test, and loads the start
 * page before the test body runs. The window is given the host and the policy, so both are created
 * before it, and teardown goes the other way round: window first, then pending main loop work,
 * then the host.
 */
#include "engine_harness.h"

#include "lum_host.h"
#include "web_painting.h"

namespace lum::mac::test {

void EngineTest::SetUp() {
  // A static initializer runs once per process, so later tests reuse the first result. The
  // painting choice has to precede GTK's start.
  static const bool display = [] {
    // The web processes paint as the application's do.
    chooseWebPainting();
    return gtk_init_check(nullptr, nullptr);
  }();
  ASSERT_TRUE(display) << "no display: run through scripts/with-xvfb.sh";
  if (withHost()) {
    host_ = lum_host_create(files_.makeDir("host").c_str(), nullptr, nullptr);
    lum_mac_register_platform_handlers(host_);
  }
  policy_ = std::make_unique<NavigationPolicy>(std::nullopt);
  window_ = std::make_unique<MainWindow>(nullptr, LUM_ENGINE_WEB_ROOT, host_, *policy_);
  gtk_widget_show_all(GTK_WIDGET(window_->window()));
  load("lum://app/");
}

void EngineTest::TearDown() {
  window_.reset();
  spinPending();
  lum_host_destroy(host_);
}

std::string EngineTest::run(const std::string& body) {
  return lum::test::runPageScript(window_->webView(), body);
}

// No callback is passed, so an error in the script goes unreported here.
void EngineTest::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(window_->webView(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void EngineTest::load(const char* uri) {
  EXPECT_TRUE(lum::test::loadAndWait(window_->webView(), uri)) << "page did not load: " << uri;
}

}  // namespace lum::mac::test
