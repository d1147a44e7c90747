/*
 * Lists the regular JPEG files directly in one folder, reads the signals of each and prints a
 * single text for all of them on standard output. A photo that cannot be read is named on standard
 * error and left out, and the run still succeeds. Only a failure to list the folder gives exit
 * code 1.
 */
#include "folder_signals.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "imageio/photo_signals_reader.h"
#include "signals_file.h"

namespace fs = std::filesystem;

namespace {

bool isJpegName(const fs::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".jpg" || extension == ".jpeg";
}

}  // namespace

int runFolderSignals(const std::string& dir) {
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && isJpegName(it->path())) files.push_back(it->path());
  }
  if (error) {
    std::fprintf(stderr, "lum-host: cannot read %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  // Directory iteration has no defined order, so sorting the paths keeps the entries in the same
  // order from run to run.
  std::sort(files.begin(), files.end());
  std::vector<lum::SignalsEntry> entries;
  for (const fs::path& file : files) {
    lum::PhotoSignals signals;
    if (lum::mac::ReadPhotoSignals(file, &signals)) {
      entries.push_back({file.filename().string(), signals});
    } else {
      std::fprintf(stderr, "lum-host: not a readable JPEG: %s\n", file.c_str());
    }
  }
  std::printf("%s\n", lum::signalsFileText(entries).c_str());
  return 0;
}
