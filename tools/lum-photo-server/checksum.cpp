/*
 * Computes MD5 digests as hex text with GLib, in one step for bytes in memory and block by block
 * for a file, so that memory use does not grow with the file's size.
 */
#include "checksum.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "failure.h"

namespace lum::server {
namespace {

struct ChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

}  // namespace

std::string Md5Hex(std::string_view bytes) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(bytes.data()),
                                           bytes.size());
  std::string text(hex);
  g_free(hex);
  return text;
}

bool FileMd5Hex(const std::filesystem::path& file, std::string* md5, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(error, "无法读取文件 '" + file.string() + "'：" + std::strerror(errno));
  const std::unique_ptr<GChecksum, ChecksumFree> checksum(g_checksum_new(G_CHECKSUM_MD5));
  char block[64 * 1024];
  // The last, short block makes read() fail yet still has bytes to hash. A file of 100 KiB gives
  // 64 KiB, then 36 KiB with the stream at its end, then 0, which ends the loop.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(block), static_cast<gssize>(in.gcount()));
  }
  // Reaching the end also stops the loop, so only bad() tells a real read error.
  if (in.bad()) return fail(error, "读取文件失败 '" + file.string() + "'");
  *md5 = g_checksum_get_string(checksum.get());
  return true;
}

}  // namespace lum::server
