// The floor of the cache benchmark: fetches URLs one after the other with
// libcurl, a new easy handle per URL, each body into its file.
//   curl_floor LIST   (LIST: lines "URL<TAB>FILE")
#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: curl_floor LIST\n", stderr);
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    const std::size_t tab = line.find('\t');
    const std::string url = line.substr(0, tab);
    std::FILE* file = std::fopen(line.substr(tab + 1).c_str(), "wb");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    std::fclose(file);
    if (code != CURLE_OK || status != 200) {
      std::fprintf(stderr, "curl_floor: %s: %s, HTTP %ld\n", url.c_str(), curl_easy_strerror(code), status);
      return 1;
    }
  }
  return 0;
}
