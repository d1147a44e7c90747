import { percentEncodePath } from './path-encoding.js';

// Photos dragged out of the grid reach a file manager, a mail or a chat as
// files: their images on disk as a text/uri-list (RFC 2483: one file URI a
// line, each line ended by CRLF), and their paths as plain text.

// What a file URI's path may keep as it is; a path's "/" stays a separator.
const URI_PATH = /[A-Za-z0-9\-._~/]/;

export function fileUri(path) {
  return `file://${percentEncodePath(path, URI_PATH)}`;
}

// The file a drag hands over for a photo: its original when it is on disk,
// else its cached preview; '' while neither is (a preview on its way).
export function draggedFile(photo) {
  return photo.originalPath || photo.previewPath || '';
}

// What a drag of `photos` hands over; null when none has a file yet.
export function dragOutData(photos) {
  const paths = photos.map(draggedFile).filter(Boolean);
  if (!paths.length) return null;
  return { uriList: paths.map((path) => `${fileUri(path)}\r\n`).join(''), text: paths.join('\n') };
}

// The shell hands the list to the drop target itself: the engine passes a
// page's uri-list on only as far as it parses as one URL, which runs
// several URIs together.
function tellShell(uriList) {
  const handler = globalThis.webkit?.messageHandlers?.lumDragOut;
  if (handler) handler.postMessage(uriList);
}

// Puts what a drag of `photos` hands over on the drag's `transfer`, and
// tells the shell (`tell`); false when there is nothing to hand over, and
// the drag should not start.
export function startDragOut(photos, transfer, tell = tellShell) {
  const data = dragOutData(photos);
  if (!data) return false;
  transfer.setData('text/uri-list', data.uriList);
  transfer.setData('text/plain', data.text);
  transfer.effectAllowed = 'copy';
  tell(data.uriList);
  return true;
}
