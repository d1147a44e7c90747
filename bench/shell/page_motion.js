// The page bench's motion: a fast scroll through a whole grid of
// thumbnails, and flips through the viewer, tapped and held, in the
// culling page and in the bare page. Runs after the bench's helpers
// (frame, painted, task, until, onScreen), which are in scope.

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The time of each of `frames` frames while `box` scrolls from its top to
// its end, an equal step a frame: a flick through the whole line.
async function scrollFrames(box, frames) {
  const end = box.scrollHeight - box.clientHeight;
  const times = [];
  let last = await frame();
  for (let i = 1; i <= frames; i += 1) {
    box.scrollTop = Math.round((end * i) / frames);
    const now = await frame();
    times.push(now - last);
    last = now;
  }
  return times;
}

// The culling page with its order line open and its first screen painted.
async function pageScroll(frames) {
  const grid = document.getElementById('culling-grid');
  await painted();
  return scrollFrames(grid, frames);
}

// The floor: the same thumbnails as plain lazily loaded images in a
// scrolling box of the grid's size, the first screen loaded. Answers how
// many it holds.
async function bareScrollBox(urls, width, height) {
  document.body.replaceChildren();
  const box = document.createElement('div');
  box.id = 'bare-box';
  box.style.cssText = `width:${width}px;height:${height}px;overflow-y:auto;display:flex;flex-wrap:wrap;align-content:flex-start;gap:12px`;
  const images = urls.map((url) => {
    const image = document.createElement('img');
    image.loading = 'lazy';
    image.style.cssText = 'width:164px;height:120px;object-fit:contain';
    image.src = url;
    return image;
  });
  box.append(...images);
  document.body.append(box);
  await Promise.all(onScreen(box, images).map((image) => image.decode()));
  await painted();
  return images.length;
}

function bareScroll(frames) {
  return scrollFrames(document.getElementById('bare-box'), frames);
}

// Holds the right arrow for `holdMs` as a desktop repeats a held key: one
// press, `delayMs` later a repeat every `intervalMs`, then the release.
// `onScreen()` answers which photo the screen shows; it is read once a
// frame. Answers the presses, the worst time from a press until the screen
// showed its photo or a later one, and the time from the release until the
// last photo is ready and painted (`ready(index)`).
async function holdArrow({ holdMs, delayMs, intervalMs }, onScreen, ready) {
  const shownAt = []; // [frame time, photo on screen]
  let holding = true;
  const sample = async () => {
    while (holding) shownAt.push([await frame(), onScreen()]);
  };
  const sampling = sample();
  const pressedAt = [];
  const press = (repeat) => {
    pressedAt.push(performance.now());
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', repeat, bubbles: true }));
  };
  const start = performance.now();
  press(false);
  await sleep(delayMs);
  while (performance.now() - start < holdMs) {
    press(true);
    await sleep(intervalMs);
  }
  const released = performance.now();
  document.dispatchEvent(new KeyboardEvent('keyup', { key: 'ArrowRight', bubbles: true }));
  await ready(pressedAt.length);
  await painted();
  const releaseMs = performance.now() - released;
  holding = false;
  await sampling;
  let worstLagMs = 0;
  pressedAt.forEach((time, i) => {
    const caught = shownAt.find(([at, shown]) => at >= time && shown >= i + 1);
    worstLagMs = Math.max(worstLagMs, (caught ? caught[0] : performance.now()) - time);
  });
  return { presses: pressedAt.length, releaseMs, worstLagMs };
}

// The culling page's viewer, opened on the first photo: its keys, and a
// wait for a photo's preview on screen.
async function openPageViewer() {
  const viewer = () => document.getElementById('viewer');
  const key = (name, type = 'keydown') => document.dispatchEvent(new KeyboardEvent(type, { key: name, bubbles: true }));
  const ready = (index) => until(document.body, () => {
    const shown = viewer();
    return Boolean(shown) && shown.dataset.index === String(index) && shown.dataset.state === 'ready';
  });
  key('Home');
  key('Enter');
  await ready(0);
  return { viewer, key, ready };
}

// `flips` taps of the right arrow, each released at once: each time from
// the press to the next preview decoded, shown and painted.
async function pageFlips(flips) {
  const { key, ready } = await openPageViewer();
  const times = [];
  for (let i = 1; i <= flips; i += 1) {
    await task();
    const start = performance.now();
    key('ArrowRight');
    key('ArrowRight', 'keyup');
    await ready(i);
    await painted();
    times.push(performance.now() - start);
  }
  key('Escape');
  return times;
}

async function pageHold(timing) {
  const { viewer, key, ready } = await openPageViewer();
  await painted();
  // The photo on screen: its preview, or its thumbnail while the preview
  // is on its way.
  let lastShown = 0;
  const onScreen = () => {
    const shown = viewer();
    if (shown && ['ready', 'thumb'].includes(shown.dataset.state)) lastShown = Number(shown.dataset.index);
    return lastShown;
  };
  const result = await holdArrow(timing, onScreen, ready);
  key('Escape');
  return result;
}

// The floor's viewer: one image whose source is swapped on every key
// press, showing the first.
async function openBareViewer(urls) {
  document.body.replaceChildren();
  document.body.style.cssText = 'margin:0;height:100vh;display:flex;background:#111';
  const image = document.createElement('img');
  image.style.cssText = 'max-width:100%;max-height:100%;object-fit:contain;margin:auto';
  document.body.append(image);
  const shown = { image, index: 0 };
  document.addEventListener('keydown', () => { image.src = urls[++shown.index]; });
  image.src = urls[0];
  await image.decode();
  return shown;
}

async function bareFlips(urls, flips) {
  const { image } = await openBareViewer(urls);
  const times = [];
  for (let i = 1; i <= flips; i += 1) {
    await task();
    const start = performance.now();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }));
    await image.decode();
    await painted();
    times.push(performance.now() - start);
  }
  return times;
}

async function bareHold(urls, timing) {
  const shown = await openBareViewer(urls);
  await painted();
  const onScreen = () => (shown.image.complete ? shown.index : shown.index - 1);
  const ready = () => shown.image.decode();
  return holdArrow(timing, onScreen, ready);
}

// Each of `times` presses of `press()`, after `prepare()`, from the press
// until `reached()` and the change painted.
async function timedPresses(times, press, reached, prepare = async () => {}) {
  const spent = [];
  for (let i = 0; i < times; i += 1) {
    await prepare(i);
    await task();
    const start = performance.now();
    const done = press(i);
    await until(document.body, () => reached(done));
    await painted();
    spent.push(performance.now() - start);
  }
  return spent;
}

// The loupe on the first photo's cached preview: Z `toggles` times, in to
// 100 % and back to fitted by turns.
async function pageLoupe(toggles) {
  const { viewer, key } = await openPageViewer();
  await painted();
  const times = await timedPresses(toggles, (i) => {
    key('z');
    return i % 2 === 0 ? '100' : 'fit';
  }, (zoom) => viewer().dataset.zoom === zoom);
  while (viewer()) key('Escape');
  return times;
}

// The floor's loupe: one fitted image that a key press shows at its
// natural size, as far from the corner as the page's zoomed photo, and
// back.
async function bareLoupe(url, toggles) {
  document.body.replaceChildren();
  document.body.style.cssText = 'margin:0;height:100vh;display:flex;background:#111';
  const box = document.createElement('div');
  box.style.cssText = 'flex:1;position:relative;overflow:hidden;display:flex;align-items:center;justify-content:center';
  const image = document.createElement('img');
  const fitted = 'max-width:100%;max-height:100%';
  image.style.cssText = fitted;
  box.append(image);
  document.body.append(box);
  image.src = url;
  await image.decode();
  await painted();
  const x = (box.clientWidth - image.naturalWidth) / 2;
  const y = (box.clientHeight - image.naturalHeight) / 2;
  const zoomed = `position:absolute;left:0;top:0;max-width:none;max-height:none;transform:translate(${x}px,${y}px)`;
  let zoom = false;
  document.addEventListener('keydown', () => {
    zoom = !zoom;
    image.style.cssText = zoom ? zoomed : fitted;
    image.dataset.zoom = zoom ? '100' : 'fit';
  });
  return timedPresses(toggles, (i) => {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z' }));
    return i % 2 === 0 ? '100' : 'fit';
  }, (want) => image.dataset.zoom === want);
}

// `rounds` comparisons of four photos, a new four each round (the first
// four, then the next), chosen with Shift+→ `pauseMs` before C: each from
// C to the four previews painted.
async function pageCompare(rounds, pauseMs) {
  const key = (name, shiftKey = false) => document.dispatchEvent(new KeyboardEvent('keydown', { key: name, shiftKey, bubbles: true }));
  const compare = () => document.getElementById('compare');
  const choose = async (round) => {
    if (compare()) key('Escape');
    key('Home');
    for (let i = 0; i < 4 * round; i += 1) key('ArrowRight');
    for (let i = 0; i < 3; i += 1) key('ArrowRight', true);
    await sleep(pauseMs);
  };
  const times = await timedPresses(rounds, () => key('c'), () => compare() && compare().dataset.state === 'ready', choose);
  if (compare()) key('Escape');
  return times;
}

// The floor: four images side by side, given the same previews each round.
async function bareCompare(urls, rounds) {
  document.body.replaceChildren();
  document.body.style.cssText = 'margin:0;height:100vh;display:flex;gap:8px;background:#111';
  const images = [0, 1, 2, 3].map(() => {
    const image = document.createElement('img');
    image.style.cssText = 'flex:1;min-width:0;max-height:100%;object-fit:contain';
    document.body.append(image);
    return image;
  });
  const times = [];
  for (let round = 0; round < rounds; round += 1) {
    await task();
    const start = performance.now();
    images.forEach((image, i) => { image.src = urls[4 * round + i]; });
    await Promise.all(images.map((image) => image.decode()));
    await painted();
    times.push(performance.now() - start);
  }
  return times;
}
