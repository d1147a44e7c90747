// Work that follows what the screen shows runs at most once a frame, just
// before the frame is painted, with the newest state: asking again before
// then changes nothing, so a burst of scroll events or key repeats never
// queues work for states the screen has already passed.
export function onceAFrame(run) {
  let frame = 0;
  const request = () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      run();
    });
  };
  request.cancel = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
  };
  return request;
}
