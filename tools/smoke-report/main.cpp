// Prints a smoke report (the JSON file of "lum-selection --smoke") for a
// person: one line per check.
//   lum-smoke-report FILE
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "json.h"
#include "smoke/smoke_report.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lum-smoke-report FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  const lum::Json report = lum::Json::parse(text, &error);
  if (!report.isObject()) {
    std::cerr << "lum-smoke-report: " << argv[1] << " is not a smoke report"
              << (error.empty() ? "" : "：" + error) << "\n";
    return 1;
  }
  for (const std::string& line : lum::mac::readableSmokeReport(report)) std::cout << line << "\n";
  return 0;
}
