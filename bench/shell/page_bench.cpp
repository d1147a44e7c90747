// The culling page against a bare page over the same lum://local files, in
// the same engine and run: the time to the first screen of thumbnails of an
// order line of 2,000 cached photos, the page's memory after scrolling
// through all of them, 100 flips through cached previews in the viewer
// (key press to the new image painted), a fast scroll through the whole
// grid (the 90th-percentile frame: at most 1.2x the bare page's and 33 ms),
// the right arrow held for 3 s in the viewer (the last photo painted at
// most 100 ms after the release), the viewer's loupe on a cached preview
// (Z to painted: at most 100 ms) and the comparison of four photos (C,
// half a second after they were chosen, to all four previews painted: at
// most 150 ms). Prints the figures and the ratios.
//   shell_page_bench [first-screen] [memory] [flips] [scroll] [hold] [loupe] [compare]
// measures the parts named, every part when none is.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "bare_view.h"
#include "imageio/vips_support.h"
#include "json.h"
#include "lum_host.h"
#include "main_window.h"
#include "navigation_policy.h"
#include "numbered_jpeg.h"
#include "page_script.h"
#include "photo_cache.h"
#include "web_painting.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 2000;
constexpr int kFlips = 100;
constexpr int kFlipRounds = 3;
constexpr double kFlipP95BudgetMs = 50;
constexpr int kScrollFrames = 120;
constexpr int kScrollRounds = 5;
constexpr double kScrollFrameBudgetMs = 33;
// A held key as a desktop repeats it by default: the press, a pause, then
// a repeat every 30 ms.
constexpr int kHoldMs = 3000;
constexpr int kRepeatDelayMs = 500;
constexpr int kRepeatIntervalMs = 30;
constexpr int kHoldRounds = 5;
constexpr double kReleaseBudgetMs = 100;
// Z in the viewer, in to 100 % and back by turns.
constexpr int kLoupeToggles = 20;
constexpr int kLoupeRounds = 3;
constexpr double kLoupeBudgetMs = 100;
// Comparisons of four photos, a new four each (within the previewed).
constexpr int kCompares = 10;
constexpr int kCompareRounds = 3;
// A person's pause between choosing the photos and C; and none.
constexpr int kChoicePauseMs = 500;
constexpr double kCompareBudgetMs = 150;
// The viewer loads this many photos ahead of the shown one.
constexpr int kViewerAhead = 2;
// Photos with a preview: as far as the flips and the held key reach, and
// what the viewer loads ahead of them.
constexpr int kPreviewed = std::max(kFlips, 2 + (kHoldMs - kRepeatDelayMs) / kRepeatIntervalMs) + kViewerAhead;
constexpr int kGridRuns = 7;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;
// Thumbnails are copies of a few distinct pictures: decoding costs the same.
constexpr int kDistinctThumbs = 50;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "page bench: %s\n", what.c_str());
  std::exit(1);
}

std::string hostText(char* text) {
  if (!text) die("the host answered nothing");
  std::string copy(text);
  lum_host_free(text);
  return copy;
}

std::string localUrl(lum_host* host, const fs::path& path) {
  lum::Json params = lum::Json::object();
  params.set("path", lum::Json(path.string()));
  std::string error;
  const lum::Json answer = lum::Json::parse(hostText(lum_host_call(host, "convert_file_src", params.dump().c_str())), &error);
  if (!error.empty() || !answer.isString()) die("convert_file_src failed");
  return answer.asString();
}

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// One order line of kPhotos cached photos, as a cache task leaves it;
// previews only for the first kPreviewed. Answers the
// lum://local URLs of the thumbnails and of those previews.
struct CachedLine {
  std::vector<std::string> thumbUrls;
  std::vector<std::string> previewUrls;
};

CachedLine writeCachedLine(lum_host* host) {
  const fs::path root = hostText(lum_host_cache_dir(host));
  const fs::path orderDir = lum::cacheOrderDir(root, "1", "BENCH", "L1", 1);
  std::vector<std::string> thumbs;
  for (int i = 0; i < kDistinctThumbs; ++i) thumbs.push_back(lum::samples::numberedJpeg(i + 1, 320, 213));
  lum::PhotoCacheIndex index;
  index.tenantId = "1";
  index.orderId = "BENCH";
  index.orderLineId = "L1";
  index.cachedAt = "1700000000000";
  CachedLine line;
  for (int i = 0; i < kPhotos; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.jpg", i + 1);
    lum::PhotoCacheIndexPhoto photo;
    photo.photoId = "bench" + std::to_string(i);
    photo.fileName = name;
    photo.localThumbPath = (orderDir / "thumb" / name).string();
    photo.localPreviewPath = (orderDir / "preview" / name).string();
    writeFile(photo.localThumbPath, thumbs[i % kDistinctThumbs]);
    line.thumbUrls.push_back(localUrl(host, photo.localThumbPath));
    if (i <= kPreviewed) {
      writeFile(photo.localPreviewPath, lum::samples::numberedJpeg(i + 1, 2048, 1365));
      line.previewUrls.push_back(localUrl(host, photo.localPreviewPath));
    }
    index.photos.push_back(std::move(photo));
  }
  std::string error;
  if (!lum::writeCacheIndex(orderDir, index, &error)) die(error);
  return line;
}

lum::Json runJson(WebKitWebView* view, const std::string& body) {
  const std::string answer = lum::test::runPageScript(view, body);
  std::string error;
  lum::Json value = lum::Json::parse(answer, &error);
  if (!error.empty()) die("script failed: " + answer);
  return value;
}

// Shared by both pages: a frame; "painted", the start of the frame after
// the one that painted what changed before it (a frame's callbacks run
// before it paints); a pause that leaves the frame callbacks, so that each
// key press arrives as a real one does, not inside a frame; a wait for the
// page to change (checked as the page changes, not once a frame, so that
// waiting adds no frame); and the thumbnails within the grid's box.
constexpr char kHelpers[] = R"JS(
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const painted = async () => { await frame(); await frame(); };
  const task = () => new Promise((resolve) => setTimeout(resolve));
  const until = (target, condition) => new Promise((resolve) => {
    if (condition()) return resolve();
    const observer = new MutationObserver(() => {
      if (!condition()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(target, { attributes: true, childList: true, subtree: true });
  });
  const onScreen = (box, items) => {
    const area = box.getBoundingClientRect();
    return items.filter((item) => {
      const r = item.getBoundingClientRect();
      return r.bottom > area.top && r.top < area.bottom;
    });
  };
)JS";

// Opens the order line in the real page; answers the time to the first
// screen painted, how many thumbnails it showed and the grid's size.
std::string openLineScript() {
  return std::string(kHelpers) + R"JS(
    // A load reported finished may still be running the page's modules.
    while (document.readyState !== 'complete' || !document.getElementById('order-id')) await frame();
    document.getElementById('order-id').value = 'BENCH';
    document.getElementById('order-line-id').value = 'L1';
    const grid = document.getElementById('culling-grid');
    // When the grid is given the photo list read from the cache index.
    let listed = 0;
    new MutationObserver(() => { listed = listed || performance.now(); })
      .observe(grid, { attributes: true, attributeFilter: ['data-count'] });
    const start = performance.now();
    document.querySelector('#order-line-panel form').requestSubmit();
    // The tiles on screen are found once the grid has them, and again only
    // when it has put one away (a line reopened on its remembered photo
    // scrolls there at the next frame): measuring their boxes on every
    // change would lay the page out each time, which the bare page is not
    // asked to do.
    let tiles = [];
    await until(grid, () => {
      if (grid.dataset.count !== '2000') return false;
      if (!tiles.length || tiles.some((tile) => tile.hidden)) tiles = onScreen(grid, [...grid.querySelectorAll('.grid-tile:not([hidden])')]);
      return tiles.length > 0 && tiles.every((tile) => tile.dataset.loaded === 'true');
    });
    await painted();
    const end = performance.now();
    return { ms: end - listed, openMs: end - start, tiles: tiles.length, width: grid.clientWidth, height: grid.clientHeight };)JS";
}

// The floor: the same number of thumbnails, from the same URLs, as plain
// images in a box of the grid's size.
std::string bareGridScript(const std::vector<std::string>& urls, const lum::Json& shape) {
  lum::Json list = lum::Json::array();
  for (int i = 0; i < shape["tiles"].asInt(0); ++i) list.push(lum::Json(urls[i]));
  return std::string(kHelpers) + "while (document.readyState !== 'complete') await frame();\n" +
         "const urls = " + list.dump() + ";\n" + "const width = " + std::to_string(shape["width"].asInt(800)) +
         ", height = " + std::to_string(shape["height"].asInt(600)) + ";\n" + R"JS(
    document.body.replaceChildren();
    const box = document.createElement('div');
    box.style.cssText = `width:${width}px;height:${height}px;overflow:hidden;display:flex;flex-wrap:wrap;gap:12px`;
    document.body.append(box);
    const start = performance.now();
    const images = urls.map((url) => {
      const image = document.createElement('img');
      image.style.cssText = 'width:164px;height:120px;object-fit:contain';
      image.src = url;
      box.append(image);
      return image;
    });
    await Promise.all(images.map((image) => image.decode()));
    await painted();
    return { ms: performance.now() - start };)JS";
}

// Scrolls the grid a screen at a time, each screen loaded, until `share`
// of its height is behind (1: to its end).
std::string scrollScript(double share) {
  return std::string(kHelpers) + "const share = " + std::to_string(share) + ";\n" + R"JS(
    const grid = document.getElementById('culling-grid');
    const end = share * (grid.scrollHeight - grid.clientHeight) - 1;
    let screens = 0;
    while (grid.scrollTop < end) {
      grid.scrollTop += grid.clientHeight;
      screens += 1;
      for (let waited = 0; waited < 120; waited += 1) {
        await frame();
        const tiles = onScreen(grid, [...grid.querySelectorAll('.grid-tile:not([hidden])')]);
        if (tiles.length && tiles.every((tile) => tile.dataset.loaded === 'true')) break;
      }
    }
    return { screens, elements: document.getElementsByTagName('*').length };)JS";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

lum::Json jsonList(const std::vector<std::string>& texts) {
  lum::Json list = lum::Json::array();
  for (const std::string& text : texts) list.push(lum::Json(text));
  return list;
}

std::vector<double> numbers(const lum::Json& array) {
  std::vector<double> values;
  for (const lum::Json& value : array.items()) values.push_back(value.asDouble(0));
  return values;
}

// The engine's processes this process has started whose command begins
// with `command`: "(WebKitWebProces" for the web processes, "(WebKit" for
// all of them.
std::set<int> engineProcesses(std::string_view command) {
  std::set<int> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    int parent = 0;
    stat >> pid >> comm >> state >> parent;
    if (parent == getpid() && comm.starts_with(command)) pids.insert(std::stoi(pid));
  }
  return pids;
}

std::set<int> webProcesses() {
  return engineProcesses("(WebKitWebProces)");
}

// The CPU time the processes have used so far, in ms.
double cpuMs(const std::set<int>& pids) {
  long ticks = 0;
  for (const int pid : pids) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // After the command: the state, ten more fields, then user and system time.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skipped;
    for (int field = 0; field < 11; ++field) fields >> skipped;
    long user = 0, system = 0;
    fields >> user >> system;
    ticks += user + system;
  }
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What the work costs in CPU time, however busy the machine is with other
// programs meanwhile: the web processes, and the UI side (this process,
// which draws the pages into their windows, and the network process).
struct EngineCpu {
  double web = 0;
  double ui = 0;
};

EngineCpu engineCpu() {
  std::set<int> ui = engineProcesses("(WebKitNetwork");
  ui.insert(getpid());
  return {cpuMs(webProcesses()), cpuMs(ui)};
}

// The sum of the named fields of the process's memory summary, in KiB.
long memoryKiB(int pid, std::initializer_list<std::string_view> fields) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long total = 0;
  for (std::string key; rollup >> key;) {
    long value = 0;
    if (std::find(fields.begin(), fields.end(), key) != fields.end() && rollup >> value) total += value;
    rollup.ignore(1 << 16, '\n');
  }
  return total;
}

// The page's memory: its web processes' private pages, and their
// proportional size. The ratio is taken on the private pages: the
// proportional size shares out the engine's library pages among every
// process mapping them, so it moves whenever another program starts one.
struct PageMemory {
  long privateKiB = 0;
  long proportionalKiB = 0;
};

PageMemory pageMemory(const std::set<int>& pids) {
  PageMemory memory;
  for (const int pid : pids) {
    memory.privateKiB += memoryKiB(pid, {"Private_Clean:", "Private_Dirty:"});
    memory.proportionalKiB += memoryKiB(pid, {"Pss:"});
  }
  return memory;
}

// The memory once the page has settled.
PageMemory settledMemory(const std::set<int>& pids) {
  lum::test::spinUntil([] { return false; }, 1500);
  return pageMemory(pids);
}

double ratio(long numerator, long denominator) {
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// On top while it is measured, as a person sees it: a covered window need
// not reach the screen.
void bringToTop(GtkWindow* window) {
  gtk_window_present(window);
  lum::test::spinPending();
}

std::unique_ptr<lum::mac::MainWindow> newPageWindow(lum_host* host, const lum::mac::NavigationPolicy& policy) {
  auto window = std::make_unique<lum::mac::MainWindow>(nullptr, LUM_WEB_ROOT, host, policy);
  gtk_window_resize(window->window(), kWindowWidth, kWindowHeight);
  gtk_widget_show_all(GTK_WIDGET(window->window()));
  return window;
}

// The real page and the bare one, each in its window.
struct Pages {
  GtkWindow* pageWindow;
  WebKitWebView* page;
  GtkWindow* bareWindow;
  WebKitWebView* bare;
};

// The page with the order line open and its first screen painted; answers
// the grid's shape.
lum::Json openedPage(const Pages& pages) {
  bringToTop(pages.pageWindow);
  lum::test::loadAndWait(pages.page, "lum://app/");
  return runJson(pages.page, openLineScript());
}

void openBare(const Pages& pages) {
  bringToTop(pages.bareWindow);
  lum::test::loadAndWait(pages.bare, "lum://app/bare.html");
}

// In a window of its own, so that its web process holds nothing of the
// timing runs: the memory of the first screen, then after scrolling through
// every photo.
void measureScrollMemory(lum_host* host, const lum::mac::NavigationPolicy& policy) {
  const std::set<int> before = webProcesses();
  const auto window = newPageWindow(host, policy);
  bringToTop(window->window());
  WebKitWebView* page = window->webView();
  lum::test::loadAndWait(page, "lum://app/");
  std::set<int> ours;
  for (const int pid : webProcesses()) {
    if (!before.contains(pid)) ours.insert(pid);
  }
  runJson(page, openLineScript());
  const PageMemory firstScreen = settledMemory(ours);
  // The first quarter shows whether the rest adds to what it took.
  const int quarterScreens = runJson(page, scrollScript(0.25))["screens"].asInt(0);
  const PageMemory afterQuarter = settledMemory(ours);
  const lum::Json scrolled = runJson(page, scrollScript(1));
  const PageMemory afterScroll = settledMemory(ours);
  std::printf("page memory (web process, private): first screen %ld KiB, after %d screens %ld KiB, "
              "after %d more to the end %ld KiB, %d elements\n",
              firstScreen.privateKiB, quarterScreens, afterQuarter.privateKiB, scrolled["screens"].asInt(0),
              afterScroll.privateKiB, scrolled["elements"].asInt(0));
  std::printf("  (proportional set size: %ld KiB, then %ld KiB)\n", firstScreen.proportionalKiB,
              afterScroll.proportionalKiB);
  std::printf("ratio: %.2fx (target <= 1.2x)\n", ratio(afterScroll.privateKiB, firstScreen.privateKiB));
  std::printf("  (the end against the first quarter: %.2fx)\n", ratio(afterScroll.privateKiB, afterQuarter.privateKiB));
}

// The page-side motion functions (page_motion.js) after the helpers, then
// `call`, whose value is the script's answer.
std::string motionScript(const std::string& call) {
  std::ifstream file(LUM_BENCH_MOTION_SCRIPT);
  if (!file) die("cannot read " LUM_BENCH_MOTION_SCRIPT);
  const std::string functions((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return std::string(kHelpers) + functions + "\nreturn await " + call + ";";
}

// The nearest-rank percentile.
double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<size_t>(share * static_cast<double>(values.size()) + 0.999999);
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

long countOver(const std::vector<double>& values, double limit) {
  return std::count_if(values.begin(), values.end(), [limit](double value) { return value > limit; });
}

void append(std::vector<double>* to, const lum::Json& array) {
  for (const double value : numbers(array)) to->push_back(value);
}

// The first screen of thumbnails, page and bare page in turn.
void measureFirstScreen(const Pages& pages, const CachedLine& line) {
  std::vector<double> gridTimes, openTimes, bareTimes;
  lum::Json shape;
  for (int run = 0; run < kGridRuns; ++run) {
    shape = openedPage(pages);
    gridTimes.push_back(shape["ms"].asDouble(0));
    openTimes.push_back(shape["openMs"].asDouble(0));
    openBare(pages);
    bareTimes.push_back(runJson(pages.bare, bareGridScript(line.thumbUrls, shape))["ms"].asDouble(0));
  }
  std::printf("grid, first screen of %d thumbnails (%d photos), from the photo list to painted: page %.0f ms, bare %.0f ms\n",
              shape["tiles"].asInt(0), kPhotos, median(gridTimes), median(bareTimes));
  std::printf("  (opening the order line, reading its cache index included: %.0f ms)\n", median(openTimes));
  std::printf("ratio: %.2fx (target <= 1.2x)\n", median(gridTimes) / median(bareTimes));
}

// Rounds of both sides in turn, so that a change of the machine's load
// weighs on both.
void measureFlips(const Pages& pages, const CachedLine& line) {
  std::vector<double> flipTimes, bareFlipTimes;
  for (int round = 0; round < kFlipRounds; ++round) {
    openedPage(pages);
    append(&flipTimes, runJson(pages.page, motionScript("pageFlips(" + std::to_string(kFlips) + ")")));
    openBare(pages);
    append(&bareFlipTimes, runJson(pages.bare, motionScript("bareFlips(" + jsonList(line.previewUrls).dump() + ", " +
                                                            std::to_string(kFlips) + ")")));
  }
  const double flips = median(flipTimes), bareFlips = median(bareFlipTimes);
  std::printf("viewer, %d rounds of %d flips through cached previews, median key press to painted: page %.0f ms, bare %.0f ms\n",
              kFlipRounds, kFlips, flips, bareFlips);
  std::printf("ratio: %.2fx (target <= 1.2x)\n", flips / bareFlips);
  const double slowFlips = percentile(flipTimes, 0.95);
  std::printf("  95th percentile: page %.0f ms, bare %.0f ms (target: at most %.0f ms and 1.2x: %s)\n", slowFlips,
              percentile(bareFlipTimes, 0.95), kFlipP95BudgetMs,
              slowFlips <= kFlipP95BudgetMs && slowFlips <= 1.2 * percentile(bareFlipTimes, 0.95) ? "met" : "missed");
}

// A flick through all kPhotos in kScrollFrames frames, in rounds of both
// pages in turn: each frame's time, and the CPU time the flicks took.
void measureFastScroll(const Pages& pages, const CachedLine& line) {
  const std::string scroll = "Scroll(" + std::to_string(kScrollFrames) + ")";
  std::vector<double> page, bare;
  EngineCpu pageCpu, bareCpu;
  const auto flick = [&scroll](WebKitWebView* view, const char* side, std::vector<double>* times, EngineCpu* cpu) {
    const EngineCpu before = engineCpu();
    append(times, runJson(view, motionScript(side + scroll)));
    const EngineCpu after = engineCpu();
    cpu->web += after.web - before.web;
    cpu->ui += after.ui - before.ui;
  };
  for (int round = 0; round < kScrollRounds; ++round) {
    const lum::Json shape = openedPage(pages);
    flick(pages.page, "page", &page, &pageCpu);
    openBare(pages);
    runJson(pages.bare, motionScript("bareScrollBox(" + jsonList(line.thumbUrls).dump() + ", " +
                                     std::to_string(shape["width"].asInt(800)) + ", " +
                                     std::to_string(shape["height"].asInt(600)) + ")"));
    flick(pages.bare, "bare", &bare, &bareCpu);
  }
  const double pageP90 = percentile(page, 0.9), bareP90 = percentile(bare, 0.9);
  const auto perFrame = [](double ms, const std::vector<double>& frames) { return ms / static_cast<double>(frames.size()); };
  std::printf("fast scroll, %d rounds of %d frames from the first photo to the last of %d: 90th-percentile frame "
              "page %.1f ms, bare %.1f ms\n",
              kScrollRounds, kScrollFrames, kPhotos, pageP90, bareP90);
  std::printf("  (frames over 50 ms: page %ld of %zu, bare %ld; worst: page %.0f ms, bare %.0f ms)\n", countOver(page, 50),
              page.size(), countOver(bare, 50), *std::max_element(page.begin(), page.end()),
              *std::max_element(bare.begin(), bare.end()));
  std::printf("  (CPU time a frame, web process + UI side: page %.1f + %.1f ms, bare %.1f + %.1f ms)\n",
              perFrame(pageCpu.web, page), perFrame(pageCpu.ui, page), perFrame(bareCpu.web, bare),
              perFrame(bareCpu.ui, bare));
  std::printf("ratio: %.2fx (target <= 1.2x, and at most %.0f ms: %s)\n", pageP90 / bareP90, kScrollFrameBudgetMs,
              pageP90 <= kScrollFrameBudgetMs ? "met" : "missed");
}

// The right arrow held for kHoldMs in the viewer, in rounds of both pages
// in turn: the release to the last photo painted, and how far the screen
// fell behind the presses meanwhile.
void measureHeldKey(const Pages& pages, const CachedLine& line) {
  lum::Json timing = lum::Json::object();
  timing.set("holdMs", lum::Json(kHoldMs));
  timing.set("delayMs", lum::Json(kRepeatDelayMs));
  timing.set("intervalMs", lum::Json(kRepeatIntervalMs));
  const lum::Json urls = jsonList(line.previewUrls);
  std::vector<double> release, lag, bareRelease;
  int presses = 0;
  for (int round = 0; round < kHoldRounds; ++round) {
    openedPage(pages);
    const lum::Json held = runJson(pages.page, motionScript("pageHold(" + timing.dump() + ")"));
    presses = held["presses"].asInt(0);
    release.push_back(held["releaseMs"].asDouble(0));
    lag.push_back(held["worstLagMs"].asDouble(0));
    openBare(pages);
    const lum::Json bare = runJson(pages.bare, motionScript("bareHold(" + urls.dump() + ", " + timing.dump() + ")"));
    bareRelease.push_back(bare["releaseMs"].asDouble(0));
  }
  const double worstRelease = *std::max_element(release.begin(), release.end());
  std::printf("held arrow key in the viewer, %d rounds of %d ms (%d presses): release to the last photo painted "
              "page %.0f ms (worst %.0f ms), bare %.0f ms\n",
              kHoldRounds, kHoldMs, presses, median(release), worstRelease, median(bareRelease));
  std::printf("  (the screen behind a press while held, at worst: page %.0f ms)\n",
              *std::max_element(lag.begin(), lag.end()));
  std::printf("ratio: %.2fx (target: at most %.0f ms after the release: %s)\n", median(release) / median(bareRelease),
              kReleaseBudgetMs, worstRelease <= kReleaseBudgetMs ? "met" : "missed");
}

// Rounds of the page's call and the floor's in turn, so that a change of
// the machine's load weighs on both; each call answers a list of times.
std::pair<std::vector<double>, std::vector<double>> pageAndBare(const Pages& pages, int rounds, const std::string& pageCall,
                                                                const std::string& bareCall) {
  std::vector<double> page, bare;
  for (int round = 0; round < rounds; ++round) {
    openedPage(pages);
    append(&page, runJson(pages.page, motionScript(pageCall)));
    openBare(pages);
    append(&bare, runJson(pages.bare, motionScript(bareCall)));
  }
  return {page, bare};
}

void printBudget(const char* what, const std::vector<double>& page, const std::vector<double>& bare, double budgetMs) {
  const double worst = *std::max_element(page.begin(), page.end());
  std::printf("%s: median page %.0f ms (90th percentile %.0f ms, worst %.0f ms), bare %.0f ms\n", what, median(page),
              percentile(page, 0.9), worst, median(bare));
  std::printf("ratio: %.2fx (target: the median at most %.0f ms: %s)\n", median(page) / median(bare), budgetMs,
              median(page) <= budgetMs ? "met" : "missed");
}

// Z on the first photo's cached preview, against an image whose style a
// key press switches between fitted and its natural size.
void measureLoupe(const Pages& pages, const CachedLine& line) {
  const std::string toggles = std::to_string(kLoupeToggles);
  const auto [page, bare] = pageAndBare(pages, kLoupeRounds, "pageLoupe(" + toggles + ")",
                                        "bareLoupe(" + lum::Json(line.previewUrls[0]).dump() + ", " + toggles + ")");
  printBudget(("loupe, " + std::to_string(kLoupeRounds) + " rounds of " + toggles +
               " presses of Z (100 % and back) on a cached preview, key press to painted").c_str(),
              page, bare, kLoupeBudgetMs);
}

// Four photos compared, from C to the four previews painted, against four
// images given the same previews: C a person's pause after the choice
// (the page decodes the chosen photos meanwhile), and C at once.
void measureCompare(const Pages& pages, const CachedLine& line) {
  const std::string compares = std::to_string(kCompares);
  const std::string bareCall = "bareCompare(" + jsonList(line.previewUrls).dump() + ", " + compares + ")";
  const std::string rounds = std::to_string(kCompareRounds) + " rounds of " + compares + " fours of cached previews";
  const auto [paused, bare] =
      pageAndBare(pages, kCompareRounds, "pageCompare(" + compares + ", " + std::to_string(kChoicePauseMs) + ")", bareCall);
  printBudget(("comparison of four, " + rounds + ", C " + std::to_string(kChoicePauseMs) +
               " ms after the choice, to all four painted").c_str(),
              paused, bare, kCompareBudgetMs);
  const auto [atOnce, bareAgain] = pageAndBare(pages, kCompareRounds, "pageCompare(" + compares + ", 0)", bareCall);
  std::printf("  (C at once after the choice: median page %.0f ms, worst %.0f ms; bare %.0f ms)\n", median(atOnce),
              *std::max_element(atOnce.begin(), atOnce.end()), median(bareAgain));
}

}  // namespace

int main(int argc, char** argv) {
  // Each figure as it is measured, though the output is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The web processes paint as the application's do.
  lum::mac::chooseWebPainting();
  gtk_init(&argc, &argv);
  if (!lum::mac::StartVips()) die("libvips did not start");
  lum_host* host = lum_host_create(nullptr, nullptr, nullptr);
  lum_mac_register_platform_handlers(host);
  lum_session_roots_add(host, hostText(lum_host_cache_dir(host)).c_str());
  const CachedLine line = writeCachedLine(host);

  const fs::path bareRoot = fs::temp_directory_path() / ("lum-page-bench-" + std::to_string(getpid()));
  writeFile(bareRoot / "bare.html", "<!doctype html><html><body></body></html>");
  WebKitWebView* bare = lum::bench::newBareView(bareRoot);
  GtkWindow* bareWindow = GTK_WINDOW(lum::bench::showInWindow(bare));

  const lum::mac::NavigationPolicy policy(std::nullopt);
  // Both pages in windows of one size.
  auto window = newPageWindow(host, policy);
  gtk_window_resize(bareWindow, kWindowWidth, kWindowHeight);
  WebKitWebView* page = window->webView();
  lum::test::loadAndWait(page, "lum://app/");
  // A photo server is set, so the page opens on the culling view.
  lum::test::runPageScript(page, R"JS(localStorage.setItem('lum.settings', JSON.stringify({ serverUrl: 'http://127.0.0.1:9' }));)JS");

  const Pages pages{window->window(), page, bareWindow, bare};
  const std::set<std::string> chosen(argv + 1, argv + argc);
  const auto wanted = [&chosen](const char* part) { return chosen.empty() || chosen.contains(part); };
  if (wanted("first-screen")) measureFirstScreen(pages, line);
  if (wanted("memory")) measureScrollMemory(host, policy);
  if (wanted("flips")) measureFlips(pages, line);
  if (wanted("scroll")) measureFastScroll(pages, line);
  if (wanted("hold")) measureHeldKey(pages, line);
  if (wanted("loupe")) measureLoupe(pages, line);
  if (wanted("compare")) measureCompare(pages, line);

  window.reset();
  lum::test::spinPending();
  lum_host_destroy(host);
  fs::remove_all(bareRoot);
  return 0;
}
