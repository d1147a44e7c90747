/*
 * Drives the page's lumHost object inside a real WebKit view and compares the JSON text that run()
 * gives back. A call travels through the lum message handler to the CommandDispatcher, and its
 * answer returns through window.__lumHostResolve under the id of the call. Events go one way, from
 * bridge().emit through window.__lumHostEmit to the listeners set with lumHost.on. The fixture's
 * handlers echo, replay or throw, so a test picks what the host answers. Further tests take away
 * the host, the bridge or the page's origin and check how a call then ends.
 */
#include <stdexcept>

#include "bridge/bridge_protocol.h"
#include "engine_harness.h"
#include "json.h"
#include "lum_host.h"
#include "lum_host_cpp.h"

namespace lum::mac::test {
namespace {

// The page script in the real engine, against a host with a few handlers
// that show what reached the core.
class BridgeEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base class has to run first, because the dispatcher is reached through host_.
    EngineTest::SetUp();
    CommandDispatcher& dispatcher = lum_host_cpp(host_).dispatcher();
    // Answers the parameters it received.
    dispatcher.Register("get_photo_client_identity", [](const Json& params) {
      // Wrapped in an object so that a test can tell empty parameters from an empty answer.
      Json answer = Json::object();
      answer.set("received", params);
      return answer;
    });
    // Answers the value in `reply`, so the page meets every answer shape.
    dispatcher.Register("list_photo_import_tasks",
                        [](const Json& params) { return params["reply"]; });
    // A lambda that only throws would be deduced as void, hence the spelled-out return type. The
    // exception's text reaches the page as the message of a HANDLER_ERROR.
    dispatcher.Register("clear_finished_photo_import_tasks",
                        [](const Json&) -> Json { throw std::runtime_error("清理失败：磁盘只读"); });
  }
};

// Settles `promise` as text: "ok " + JSON of the value, or "error CODE MESSAGE".
constexpr char kOutcome[] = R"JS(
  const outcome = (promise) => promise.then(
      (value) => 'ok ' + JSON.stringify(value),
      (error) => 'error ' + error.code + ' ' + error.message);
)JS";

// Absent parameters and the scalars 0, '' and 5 all reach the handler as an empty object, and an
// object arrives unchanged. An array is refused before the handler runs, so no "received" comes
// back for it.
TEST_F(BridgeEngineTest, ParametersAsTheCoreReceivesThem) {
  EXPECT_EQ(run(std::string(kOutcome) + R"JS(
    return [
      await outcome(lumHost.call('get_photo_client_identity')),
      await outcome(lumHost.call('get_photo_client_identity', 0)),
      await outcome(lumHost.call('get_photo_client_identity', '')),
      await outcome(lumHost.call('get_photo_client_identity', 5)),
      await outcome(lumHost.call('get_photo_client_identity', {a: [1, '中']})),
      await outcome(lumHost.call('get_photo_client_identity', [1, 2])),
    ];)JS"),
            R"(["ok {\"received\":{}}","ok {\"received\":{}}","ok {\"received\":{}}",)"
            R"("ok {\"received\":{}}","ok {\"received\":{\"a\":[1,\"中\"]}}",)"
            R"("error INVALID_PARAMS 参数必须是对象"])");
}

// An answer is a failure only when its `error` is an object: {error: false, a: 1} comes through as
// a value. A missing code becomes HANDLER_ERROR and a missing or empty message becomes the code,
// so {error: {}} reads "HANDLER_ERROR HANDLER_ERROR" and code X with an empty message reads "X X".
TEST_F(BridgeEngineTest, AnswerShapes) {
  EXPECT_EQ(run(std::string(kOutcome) + R"JS(
    const reply = (value) => outcome(lumHost.call('list_photo_import_tasks', {reply: value}));
    return [
      await reply(null),
      await reply([]),
      await reply('text'),
      await reply({error: false, a: 1}),
      await reply({error: {message: '只有消息'}}),
      await reply({error: {}}),
      await reply({error: {code: 'X', message: ''}}),
      await outcome(lumHost.call('clear_finished_photo_import_tasks')),
      await outcome(lumHost.call('no_such_method')),
      await outcome(lumHost.call('')),
      await outcome(lumHost.call('list_directory', {})),
    ];)JS"),
            R"(["ok null","ok []","ok \"text\"","ok {\"error\":false,\"a\":1}",)"
            R"("error HANDLER_ERROR 只有消息","error HANDLER_ERROR HANDLER_ERROR","error X X",)"
            R"("error HANDLER_ERROR 清理失败：磁盘只读",)"
            R"("error METHOD_NOT_FOUND 未注册的宿主方法：no_such_method",)"
            R"("error INVALID_PARAMS 缺少 method","error INVALID_PARAMS 缺少必填参数：path"])");
}

TEST_F(BridgeEngineTest, BytesThatAreNotUtf8NeverBreakAnAnswer) {
  const std::string folder = files_.makeDir("mixed").string();
  // The byte FF cannot occur in UTF-8. A file with such a name is left out of the listing, while
  // in an error message the byte is replaced by U+FFFD, so both answers stay valid JSON.
  files_.writeFile("mixed/bad\xFF.jpg");
  files_.writeFile("mixed/照片.jpg");
  lum_host_cpp(host_).dispatcher().Register(
      "clear_photo_import_task", [](const Json&) -> Json { throw std::runtime_error("清理失败 'bad\xFF'"); });
  // In the expected text U+FFFD stands in an ordinary literal between two raw ones, because a raw
  // literal would keep the escape as plain characters.
  EXPECT_EQ(run(std::string(kOutcome) + R"JS(
    const listing = await lumHost.call('list_directory', {path: )JS" + jsString(folder) + R"JS(});
    const failed = await outcome(lumHost.call('clear_photo_import_task', {taskId: 't'}));
    return [listing.map((entry) => entry.name), failed];)JS"),
            R"([["照片.jpg"],"error HANDLER_ERROR 清理失败 'bad)" "\uFFFD" R"('"])");
}

// A string id, a missing id and a body that is no object are dropped, since there is no number to
// answer to. Numeric ids do get an error, and 8.9 is answered as 8. The valid call at the end is
// awaited so that the earlier replies are in, and slice(0, 2) cuts off its own; a reply to one of
// the first three posts would shift the pair and show up.
TEST_F(BridgeEngineTest, MalformedMessagesGetNoReply) {
  EXPECT_EQ(run(R"JS(
    const seen = [];
    const resolve = window.__lumHostResolve;
    window.__lumHostResolve = (id, text) => { seen.push([id, text]); resolve(id, text); };
    const post = (body) => window.webkit.messageHandlers.lum.postMessage(body);
    post({id: '7', method: 'get_photo_client_identity'});
    post({method: 'get_photo_client_identity'});
    post('not an object');
    post({id: 7, method: ''});
    post({id: 8.9, method: 'get_photo_client_identity', params: [1]});
    await lumHost.call('get_photo_client_identity');
    window.__lumHostResolve = resolve;
    return seen.slice(0, 2);)JS"),
            R"([[7,"{\"error\":{\"code\":\"INVALID_PARAMS\",\"message\":\"缺少 method\"}}"],)"
            R"([8,"{\"error\":{\"code\":\"INVALID_PARAMS\",\"message\":\"参数必须是对象\"}}"]])");
}

// Id 1 is that of the page's first call, already settled here, while 999 and 'x' belong to no
// call. Their unparsable texts must not throw either, or the script would end before its return.
TEST_F(BridgeEngineTest, SettledAndUnknownIdsChangeNothing) {
  EXPECT_EQ(run(R"JS(
    const first = await lumHost.call('get_photo_client_identity', {n: 1});
    window.__lumHostResolve(1, '{"changed":true}');
    window.__lumHostResolve(999, 'not json');
    window.__lumHostResolve('x', '');
    return first;)JS"),
            R"({"received":{"n":1}})");
}

// postMessage is swapped out only while call() runs, which captures the id and keeps the message
// from the host, so the test can settle the call itself. An empty text counts as null. The error
// message is compared only up to its full-width colon.
TEST_F(BridgeEngineTest, BadJsonAndEmptyAnswersFromTheHost) {
  // The native side never sends these; the page script must still cope.
  EXPECT_EQ(run(R"JS(
    const post = window.webkit.messageHandlers.lum.postMessage.bind(window.webkit.messageHandlers.lum);
    const outcomes = [];
    for (const text of ['', 'not json']) {
      let id = 0;
      window.webkit.messageHandlers.lum.postMessage = (body) => { id = body.id; };
      const promise = lumHost.call('x');
      window.webkit.messageHandlers.lum.postMessage = post;
      window.__lumHostResolve(id, text);
      outcomes.push(await promise.then((v) => 'ok ' + JSON.stringify(v),
                                       (e) => 'error ' + e.code + ' ' + e.message.split('：')[0]));
    }
    return outcomes;)JS"),
            R"(["ok null","error BAD_RESPONSE 宿主返回的不是 JSON"])");
}

// Listener a removes itself during its first delivery and b throws after recording, yet c must
// still get both events. The object reaches a, b and c, and the unparsable payload reaches b and c
// as null, which makes 3 + 2 = 5 records. Subscribing something that is not a function still gives
// back a callable remover, and removing twice is harmless.
TEST_F(BridgeEngineTest, EventsReachSubscribersInOrder) {
  EXPECT_EQ(run(R"JS(
    window.events = [];
    const off = lumHost.on('progress', (p) => { events.push(['a', p]); off(); });
    lumHost.on('progress', (p) => { events.push(['b', p]); throw new Error('listener fails'); });
    lumHost.on('progress', (p) => events.push(['c', p]));
    const nothing = lumHost.on('progress', 5);
    nothing();
    nothing();
    const offTwice = lumHost.on('other', () => events.push(['other']));
    offTwice();
    offTwice();
    return typeof nothing;)JS"),
            R"("function")");
  window_->bridge().emit("progress", R"({"done":1})");
  window_->bridge().emit("progress", "not json");
  window_->bridge().emit("other", "");
  // Every plain JavaScript object inherits a property of this name, so a careless lookup of
  // listeners would find something that is not a list.
  window_->bridge().emit("constructor", "1");
  // The events of a frame arrive together, a frame after the first.
  ASSERT_TRUE(spinUntil([&] { return run("return events.length;") == "5"; }, 5000));
  EXPECT_EQ(run("return events;"),
            R"([["a",{"done":1}],["b",{"done":1}],["c",{"done":1}],["b",null],["c",null]])");
}

TEST_F(BridgeEngineTest, AnEventTheScriptCannotDeliverKeepsNoOtherOfItsFrameBack) {
  run(R"JS(
    window.delivered = [];
    const emit = window.__lumHostEmit;
    window.__lumHostEmit = (event, text) => {
      if (text === 'lost') throw new Error('the page cannot take it');
      delivered.push(text);
      emit(event, text);
    };
    return 0;)JS");
  // "1" goes out on its own, and the two after it wait for the next frame together. The throw on
  // "lost" must therefore not stop "2", which shares its delivery.
  for (const char* payload : {"1", "lost", "2"}) window_->bridge().emit("progress", payload);
  ASSERT_TRUE(spinUntil([&] { return run("return delivered.length;") == "2"; }, 5000));
  EXPECT_EQ(run("return delivered;"), R"(["1","2"])");
}

TEST_F(BridgeEngineTest, ASecondInjectionKeepsTheFirstHost) {
  EXPECT_EQ(run(R"JS(
    window.firstHost = lumHost;
    window.firstResolve = __lumHostResolve;
    window.pendingCall = lumHost.call('get_photo_client_identity', {kept: true});
    return lumHost.version;)JS"),
            jsString(hostVersion()));
  // Runs the page script a second time in the same page. Had it replaced lumHost or the resolver,
  // the answer to pendingCall would no longer find the promise waiting for it.
  evaluate(userScriptSource());
  EXPECT_EQ(run(R"JS(
    return [lumHost === firstHost, __lumHostResolve === firstResolve, await pendingCall];)JS"),
            R"([true,true,{"received":{"kept":true}}])");
}

TEST_F(BridgeEngineTest, AfterDetachNeitherBridgeAnswers) {
  // A call made afterwards has to reject at once instead of waiting for an answer that cannot
  // come. The optional chaining in the script allows for the handler objects being gone
  // altogether.
  window_->detachBridge();
  EXPECT_EQ(run(R"JS(
    const failed = await lumHost.call('get_photo_client_identity').catch((e) => e.code);
    return [failed, typeof window.webkit?.messageHandlers?.lumClipboard];)JS"),
            R"(["HOST_UNAVAILABLE","undefined"])");
}

TEST_F(BridgeEngineTest, PagesOfOtherOriginsAreNotServed) {
  // A page without the application's origin (here the built-in notice page)
  // still gets the page script, but the bridge ignores what it posts.
  webkit_web_view_load_html(window_->webView(), "<p>elsewhere</p>", nullptr);
  // Until the load ends, the script could still run in the application's page, which is served.
  spinUntil([&] { return !webkit_web_view_is_loading(window_->webView()); });
  // An ignored call never settles, so awaiting it alone would hang; after 500 ms the timer wins
  // the race.
  EXPECT_EQ(run(R"JS(
    const timeout = new Promise((resolve) => setTimeout(() => resolve('no answer'), 500));
    return await Promise.race([lumHost.call('get_photo_client_identity'), timeout]);)JS"),
            R"("no answer")");
}

TEST_F(BridgeEngineTest, NavigationsLeaveTheApplicationOnlyForTheBrowser) {
  evaluate("location.href = 'lum://local/%2Fetc%2Fpasswd';");
  evaluate("window.open('https://example.com/');");
  // The condition is never true, so this turns the main loop for the full 300 ms and gives both
  // navigations time to be decided.
  spinUntil([] { return false; }, 300);
  EXPECT_STREQ(webkit_web_view_get_uri(window_->webView()), "lum://app/");
  // The original content is still in place, so the page was neither replaced nor emptied.
  EXPECT_EQ(run("return document.getElementById('app').textContent;"), R"("entry")");
}

// Asks the harness for a window with no host behind its bridge.
class HostlessEngineTest : public EngineTest {
 protected:
  bool withHost() const override { return false; }
};

// The unregistered name gets the same error as the others, not METHOD_NOT_FOUND, so a missing host
// is reported before the method is looked up.
TEST_F(HostlessEngineTest, EveryCallIsHostUnavailable) {
  EXPECT_EQ(run(R"JS(
    const codes = [];
    for (const name of ['list_directory', 'open_panel', 'no_such_method']) {
      codes.push(await lumHost.call(name, {path: '/'}).catch((e) => e.code + ' ' + e.message));
    }
    return codes;)JS"),
            R"(["HOST_UNAVAILABLE 宿主运行时未启动","HOST_UNAVAILABLE 宿主运行时未启动",)"
            R"("HOST_UNAVAILABLE 宿主运行时未启动"])");
}

}  // namespace
}  // namespace lum::mac::test
