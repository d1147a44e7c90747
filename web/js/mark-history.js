// The marks set on an order line, change by change, so that each can be
// taken back (undo) and done again (redo). Each change keeps the photo's
// marks before and after it (or, made over several photos, each one's). Kept in memory for the run, per order line,
// the oldest changes forgotten beyond HISTORY_LIMIT.
const HISTORY_LIMIT = 500;

const CHANGES = {
  product: (store, photoId, command) => store.toggle(photoId, command.product),
  pick: (store, photoId) => store.togglePick(photoId),
  reject: (store, photoId) => store.toggleReject(photoId),
  clear: (store, photoId) => store.clear(photoId),
};

const sameMarks = (a, b) => a.verdict === b.verdict && a.products.join() === b.products.join();

export class MarkHistory {
  constructor(limit = HISTORY_LIMIT) {
    this.limit = limit;
    this.done = [];
    this.undone = [];
  }

  // Applies a mark command ('product', 'pick', 'reject' or 'clear') to the
  // photo; true when its marks changed, which is then the newest change.
  mark(store, photoId, command) {
    const before = store.marksOf(photoId);
    CHANGES[command.kind](store, photoId, command);
    const after = store.marksOf(photoId);
    if (sameMarks(before, after)) return false;
    this.push({ photoId, before, after });
    return true;
  }

  // Sets several photos' marks (`marks`: photoId -> { products, verdict })
  // as one change, undone and redone whole; `photoId` is the photo it was
  // made for, which undo and redo bring into view.
  setMarks(store, photoId, marks) {
    const steps = [...marks].map(([id, after]) => ({ photoId: id, before: store.marksOf(id), after }));
    if (!steps.length) return false;
    for (const step of steps) store.setMarks(step.photoId, step.after);
    this.push({ photoId, steps });
    return true;
  }

  push(change) {
    this.done.push(change);
    if (this.done.length > this.limit) this.done.shift();
    this.undone = [];
  }

  // The photo whose marks went back, or '' when there was nothing to undo.
  undo(store) {
    return this.replay(store, this.done, this.undone, 'before');
  }

  redo(store) {
    return this.replay(store, this.undone, this.done, 'after');
  }

  replay(store, from, to, side) {
    const change = from.pop();
    if (!change) return '';
    for (const step of change.steps || [change]) store.setMarks(step.photoId, step[side]);
    to.push(change);
    return change.photoId;
  }

  canUndo() {
    return this.done.length > 0;
  }

  canRedo() {
    return this.undone.length > 0;
  }
}

const histories = new Map(); // line key -> MarkHistory

// The history of the order line whose selection `store` holds: the same
// again when the line is reopened in this run.
export function historyOf(store) {
  let history = histories.get(store.key);
  if (!history) {
    history = new MarkHistory();
    histories.set(store.key, history);
  }
  return history;
}
