// The loupe's way from the cached preview to the photo's original: the
// first Z zooms the preview, a second one (while the preview is zoomed)
// fetches the original and shows it at 100 %, one more fits. A fetch that
// failed is not tried again until the photo was fitted.

// What Z does now: 'zoom', 'original' or 'fit'. `original` is the
// original's state for the shown photo: '' (not asked for), 'loading',
// 'shown' or 'failed'.
export function zoomKeyStep(zoomed, original, canFetch) {
  if (!zoomed) return 'zoom';
  return canFetch && original === '' ? 'original' : 'fit';
}

export function zoomLabel(zoomed, original) {
  if (original === 'loading') return '正在读取原图…';
  if (!zoomed) return '适应窗口';
  return original === 'shown' ? '100 % 原图' : '100 %';
}

// fetchUrl(photoId) -> Promise<url>, asked once per photo: a fetch under
// way or done is shared, a failed one is forgotten so that it may be tried
// again.
export function originalFetcher(fetchUrl) {
  const fetched = new Map();
  return (photoId) => {
    if (!fetched.has(photoId)) {
      const promise = Promise.resolve().then(() => fetchUrl(photoId));
      fetched.set(photoId, promise);
      promise.catch(() => {
        if (fetched.get(photoId) === promise) fetched.delete(photoId);
      });
    }
    return fetched.get(photoId);
  };
}
