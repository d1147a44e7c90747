// A path's UTF-8 bytes in a URL: every byte that is not an ASCII character
// `keep` matches becomes %XX (upper-case hex).
const encoder = new TextEncoder();

export function percentEncodePath(path, keep) {
  let encoded = '';
  for (const byte of encoder.encode(path)) {
    const char = String.fromCharCode(byte);
    encoded += byte < 0x80 && keep.test(char) ? char : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return encoded;
}
