/*
 * Builds the error text piece by piece, leaving the quoting and escaping of both values to
 * appendJsonString.
 */
#include "error_answer.h"

#include "json_writer.h"

namespace lum {

std::string errorJson(std::string_view code, std::string_view message) {
  std::string text = R"({"error":{"code":)";
  appendJsonString(text, code);
  text += R"(,"message":)";
  appendJsonString(text, message);
  text += "}}";
  return text;
}

}  // namespace lum
