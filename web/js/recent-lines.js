import { lineKey } from './selection-store.js';

// The order lines opened lately, newest first, so the cache panel can show
// what is cached and let the person clear it, and the page reopens the last
// one on start; and where the cursor was in each line.
const KEY = 'lum.recentLines';
const LIMIT = 20;
const CURSOR_PREFIX = 'lum.cursor:';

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

// The line to reopen on start: the last one opened for `tenantId`; another
// tenant's lines are not this studio's.
export function lastLine(tenantId) {
  const line = recentLines().find((other) => other.tenantId === tenantId);
  if (!line) return null;
  const shootRound = Number(line.shootRound);
  return Number.isInteger(shootRound) && shootRound >= 1
    ? { tenantId, orderId: String(line.orderId), orderLineId: String(line.orderLineId), shootRound }
    : null;
}

// Kept apart from the selection, which is far larger, as the cursor moves
// at every key.
export function rememberCursor(line, photoId) {
  try {
    localStorage.setItem(CURSOR_PREFIX + lineKey(line), photoId);
  } catch {
    // Only the place in the line is lost.
  }
}

export function rememberedCursor(line) {
  try {
    return localStorage.getItem(CURSOR_PREFIX + lineKey(line)) || '';
  } catch {
    return '';
  }
}
