/*
 * Runs the navigation-menu probe in a page whose markup and stores are made up by the fixture,
 * then checks the JSON report it returns. SetUp() replaces the loaded page's body, and probe()
 * runs the probe's script there and parses the answer. One test looks for an entry that exists,
 * the other for a missing one with the application object removed.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine_harness.h"
#include "json.h"
#include "smoke/smoke_probes.h"

namespace lum::mac::test {
namespace {

// The navigation-menu probe against markup and stores shaped like the web
// application's: the entry appears only once its group is opened.
class NavMenuProbeTest : public EngineTest {
 protected:
  // The list stays empty until the group title is clicked, so a probe that does not open groups
  // finds nothing. Clicking the first entry changes the address and adds text, which shows that
  // the entry was opened. The spaces around labels, the icon text and the entry without a label
  // span test how names are read.
  void SetUp() override {
    EngineTest::SetUp();
    run(R"JS(
      document.body.innerHTML = '<div id="app"><div class="el-sub-menu__title">' +
          '<span class="menu-label"> 门店 </span></div><ul id="items"></ul></div>';
      document.querySelector('.el-sub-menu__title').addEventListener('click', () => {
        document.getElementById('items').innerHTML =
            '<li class="el-menu-item"><i>o</i><span class="menu-label">订单</span></li>' +
            '<li class="el-menu-item"> 设置 </li>';
        document.querySelector('.el-menu-item').addEventListener('click', () => {
          history.pushState(null, '', '/store/orders');
          document.getElementById('app').append('订单列表');
        });
      });
      const stores = new Map([
        ['auth', { menuTree: [{ menuName: '门店', type: 'M', path: '/store',
                                children: [{ menuName: '订单', type: 'C', component: 'store/orders' }] }] }],
        ['menu', { navMenuTree: [{ menuName: '订单', type: 'C', path: '/store/orders' }] }],
      ]);
      const routes = [{ path: '/store/z' }, { path: '/login' }, { path: '/store/a' }];
      document.getElementById('app').__vue_app__ = { config: { globalProperties: {
        $pinia: { _s: stores }, $router: { getRoutes: () => routes } } } };
    )JS");
  }

  // The probe's script expects a `menuName` constant, declared here in front of it. The name goes
  // between single quotes unescaped, so it must hold no quote or backslash.
  Json probe(const std::string& menuName) {
    const PageProbe probe = navMenuProbe(menuName);
    std::string error;
    const Json result =
        Json::parse(run("const menuName = '" + menuName + "';\n" + probe.body), &error);
    EXPECT_TRUE(error.empty()) << error;
    return result;
  }
};

TEST_F(NavMenuProbeTest, OpensTheGroupsFindsAndOpensTheEntry) {
  const Json found = probe("订单");
  EXPECT_TRUE(found["found"].asBool()) << found.dump();
  // Member order does not survive the trip out of the page; values do.
  EXPECT_EQ(found.path("menu.groups").dump(), R"(["门店"])");
  EXPECT_EQ(found.path("menu.items").dump(), R"(["订单","设置"])");
  const Json& diagnostics = found["diagnostics"];
  // An entry without a path is shown by its component, as "store/orders" here.
  EXPECT_EQ(diagnostics["raw"].dump(), R"(["门店 [M] /store","订单 [C] store/orders"])");
  EXPECT_EQ(diagnostics["nav"].dump(), R"(["订单 [C] /store/orders"])");
  // Of the routes /store/z, /login and /store/a, the report leaves out /login and sorts the rest.
  EXPECT_EQ(diagnostics["routes"].dump(), R"(["/store/a","/store/z"])");
  EXPECT_EQ(found["url"].asString(), "lum://app/store/orders");
  EXPECT_NE(found["bodyText"].asString().find("订单列表"), std::string::npos) << found.dump();
}

TEST_F(NavMenuProbeTest, AMissingEntryStillReportsTheMenu) {
  // evaluate() does not wait, but the script is handed to the page ahead of the probe's.
  evaluate("delete document.getElementById('app').__vue_app__;");
  const Json missing = probe("报表");
  EXPECT_FALSE(missing["found"].asBool(true)) << missing.dump();
  // Both entries are listed, so the group was opened although the name was not found.
  EXPECT_EQ(missing["menu"]["items"].size(), 2u) << missing.dump();
  // Without the application object there are no stores or routes to list, and a text takes the
  // place of the diagnostics object.
  EXPECT_TRUE(missing["diagnostics"].isString()) << missing.dump();
  EXPECT_FALSE(missing.has("url"));
}

}  // namespace
}  // namespace lum::mac::test
