#include "engine_harness.h"
#include "lum_host.h"

namespace lum::mac::test {
namespace {

// What a fetch from the page sees: status, cache header, type and body.
constexpr char kFetch[] = R"JS(
  const see = async (url) => {
    try {
      const response = await fetch(url);
      return [response.status, response.headers.get('Cache-Control'),
              response.headers.get('Content-Type'), await response.text()];
    } catch (error) {
      return ['failed'];
    }
  };
  // Every byte but ASCII letters and digits escaped, as convert_file_src does.
  const localUrl = (path) => 'lum://local/' + Array.from(new TextEncoder().encode(path),
      (b) => /[A-Za-z0-9]/.test(String.fromCharCode(b)) ? String.fromCharCode(b)
          : '%' + b.toString(16).toUpperCase().padStart(2, '0')).join('');
)JS";

using SchemeEngineTest = EngineTest;

TEST_F(SchemeEngineTest, AppHostAnswersAsTheTableSays) {
  EXPECT_EQ(run(std::string(kFetch) + R"JS(
    const entry = (answer) => answer.slice(0, 3).concat(answer[3].includes('<div id="app">entry</div>'));
    return [entry(await see('lum://app/orders/42')), entry(await see('selection.html')),
            await see('/assets/missing.js')];)JS"),
            R"([[200,"no-store","text/html; charset=utf-8",true],)"
            R"([200,"no-store","text/html; charset=utf-8",true],)"
            R"([404,"no-store","text/plain; charset=utf-8","404 assets/missing.js"]])");
}

// lum://local/ is another origin than the page's: the fetches succeed only
// because every local answer carries Access-Control-Allow-Origin, as the
// refused fetch of another host (whose answer lacks it) shows.
TEST_F(SchemeEngineTest, LocalFilesInsideARootWithTheCorsHeader) {
  // The name holds characters with a meaning in URLs: localUrl turns "a 100%#1.jpg" into
  // "a%20100%25%231%2Ejpg", and the host must decode that exactly once.
  const auto granted = files_.makeDir("photos");
  files_.writeFile("photos/a 100%#1.jpg", "jpeg bytes");
  files_.writeFile("secret.txt", "secret");
  ASSERT_EQ(lum_session_roots_add(host_, granted.c_str()), 1);
  const std::string photo = (granted / "a 100%#1.jpg").string();
  const std::string secret = (files_.path() / "secret.txt").string();
  // The five fetches in order: a file in the root (200), a file beside the root (403), the root
  // folder itself (404), a path that is not absolute (403), and an unknown host, where fetch
  // throws and `see` answers "failed".
  EXPECT_EQ(run(std::string(kFetch) + "return [await see(localUrl('" + photo + "')), await see(localUrl('" +
                secret + "')), await see(localUrl('" + granted.string() +
                "')), await see('lum://local/relative%2Fpath'), await see('lum://other/x')];"),
            R"([[200,"no-store","image/jpeg","jpeg bytes"],[403,"no-store","text/plain; charset=utf-8","403"],)"
            R"([404,"no-store","text/plain; charset=utf-8","404"],[403,"no-store","text/plain; charset=utf-8","403"],)"
            R"(["failed"]])");
}

TEST_F(SchemeEngineTest, ImagesFromLocalFilesLoad) {
  // A 1x1 PNG.
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f,
      0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
      0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
      0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The explicit size matters: the data holds zero bytes, at which a plain C string would end.
  const auto png = files_.writeFile("photos/dot.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
  ASSERT_EQ(lum_session_roots_add(host_, png.parent_path().c_str()), 1);
  // decode() rejects when the image cannot be loaded or decoded, so run() would answer a "throws:
  // " text instead of the size.
  EXPECT_EQ(run(std::string(kFetch) + "const image = new Image(); image.src = localUrl('" + png.string() +
                "'); await image.decode(); return [image.naturalWidth, image.naturalHeight];"),
            "[1,1]");
}

}  // namespace
}  // namespace lum::mac::test
