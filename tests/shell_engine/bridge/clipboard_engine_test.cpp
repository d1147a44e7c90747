/*
 * Copies an image from the page to the X clipboard and reads it back through xclip, a separate
 * client. post() sends a message to the lumClipboard handler and returns the id, success flag and
 * message that come back through window.__lumClipboardResult. The clipboard is read only after
 * that result has arrived.
 */
#include <string>

#include "bridge/clipboard_protocol.h"
#include "engine_harness.h"

namespace lum::mac::test {
namespace {

// Reads the X clipboard as another client does, while this process keeps
// serving it from its main loop.
std::string readClipboard(const char* target) {
  const char* argv[] = {"xclip", "-selection", "clipboard", "-t", target, "-o", nullptr};
  GError* error = nullptr;
  GSubprocess* xclip = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (!xclip) {
    std::string message = error->message;
    g_error_free(error);
    return "xclip failed: " + message;
  }
  GBytes* output = nullptr;
  bool finished = false;
  // A C callback cannot capture, so the lambda reaches the locals through this struct.
  struct Reply {
    GBytes** output;
    bool* finished;
  } reply{&output, &finished};
  // Asynchronous because this process owns the clipboard: blocking on xclip would stop the loop
  // that has to answer it, and both would wait for each other.
  g_subprocess_communicate_async(
      xclip, nullptr, nullptr,
      [](GObject* process, GAsyncResult* result, gpointer data) {
        auto* waiting = static_cast<Reply*>(data);
        g_subprocess_communicate_finish(G_SUBPROCESS(process), result, waiting->output, nullptr,
                                        nullptr);
        *waiting->finished = true;
      },
      &reply);
  spinUntil([&] { return finished; });
  g_object_unref(xclip);
  // Stays null when the exchange with xclip failed.
  if (!output) return "no output";
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(output, &size));
  // Built with an explicit length, since PNG data contains zero bytes.
  std::string bytes(data, size);
  g_bytes_unref(output);
  return bytes;
}

class ClipboardEngineTest : public EngineTest {
 protected:
  // Posts `body` to lumClipboard and answers the result call it got.
  std::string post(const std::string& body) {
    // The result function is installed before the message is posted, so the answer cannot be
    // missed.
    return run(R"JS(
      const answer = new Promise((resolve) => {
        window.__lumClipboardResult = (id, ok, message) => resolve([id, ok, message]);
      });
      window.webkit.messageHandlers.lumClipboard.postMessage()JS" +
               body + R"JS();
      return await answer;)JS");
  }
};

// A 2x1 PNG drawn by the page itself.
constexpr char kCanvasPng[] = R"JS((() => {
  const canvas = document.createElement('canvas');
  canvas.width = 2;
  canvas.height = 1;
  canvas.getContext('2d').fillRect(0, 0, 1, 1);
  return canvas.toDataURL('image/png');
})())JS";

TEST_F(ClipboardEngineTest, CopyOffersThePngBytesAsTheyArrived) {
  // run() answers JSON, so the URL keeps its quotes and can be pasted into the next script as a
  // string literal.
  const std::string dataUrl = run(std::string("return ") + kCanvasPng + ";");
  ASSERT_EQ(dataUrl.rfind("\"data:image/png;base64,", 0), 0u) << dataUrl;
  EXPECT_EQ(post("{id: 5, dataUrl: " + dataUrl + "}"), R"([5,true,""])");

  const std::string targets = readClipboard("TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
  // Strips the surrounding quotes before decoding.
  const auto sent = pngData(dataUrl.substr(1, dataUrl.size() - 2));
  ASSERT_TRUE(sent);
  // An exact match shows that the image was not encoded anew on its way.
  EXPECT_EQ(readClipboard("image/png"), *sent);
}

// The three messages carry data that is no PNG, a URL without base64, and no dataUrl at all. The
// second has no id either and is answered with 0.
TEST_F(ClipboardEngineTest, RefusesWhatIsNotAnImage) {
  EXPECT_EQ(post("{id: 1, dataUrl: 'data:image/png;base64,YWJj'}"), R"([1,false,"图片数据解析失败"])");
  EXPECT_EQ(post("{dataUrl: 'data:image/png,%89PNG'}"), R"([0,false,"图片数据解析失败"])");
  EXPECT_EQ(post("{id: 2, action: 'save'}"), R"([2,false,"图片数据解析失败"])");
}

}  // namespace
}  // namespace lum::mac::test
