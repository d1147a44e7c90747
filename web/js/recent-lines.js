// The order lines opened lately, newest first, so the cache panel can show
// what is cached and let the person clear it.
const KEY = 'lum.recentLines';
const LIMIT = 20;

export function recentLines() {
  try {
    const lines = JSON.parse(localStorage.getItem(KEY) || '[]');
    return Array.isArray(lines) ? lines.filter((line) => line && line.orderId && line.orderLineId) : [];
  } catch {
    return [];
  }
}

function same(a, b) {
  return a.tenantId === b.tenantId && a.orderId === b.orderId && a.orderLineId === b.orderLineId && a.shootRound === b.shootRound;
}

export function rememberLine(line) {
  const lines = [line, ...recentLines().filter((other) => !same(other, line))].slice(0, LIMIT);
  try {
    localStorage.setItem(KEY, JSON.stringify(lines));
  } catch {
    // The list is a convenience; the cache itself is unaffected.
  }
}
