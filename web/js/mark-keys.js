// What a key does to the marks, in the grid and in the viewer alike:
// 1–9 put the photo into a product (again: take it out), Space the product
// used last, P picks (选用), X rejects (淘汰), 0 clears the photo's marks;
// Ctrl+Z takes the last change back, Ctrl+Shift+Z or Ctrl+Y does it again.
// null for any other key.
export function markCommand(event, lastProduct) {
  const command = event.ctrlKey || event.metaKey;
  if (event.altKey) return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (command) {
    if (key === 'z') return { kind: event.shiftKey ? 'redo' : 'undo' };
    if (key === 'y' && !event.shiftKey) return { kind: 'redo' };
    return null;
  }
  if (/^[1-9]$/.test(key)) return { kind: 'product', product: Number(key) - 1 };
  if (key === ' ') return { kind: 'product', product: lastProduct };
  if (key === 'p') return { kind: 'pick' };
  if (key === 'x') return { kind: 'reject' };
  if (key === '0') return { kind: 'clear' };
  return null;
}
