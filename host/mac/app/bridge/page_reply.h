#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace lum::mac {

// The answer owed to one message the page posted to a handler with replies:
// settled exactly once, by answer, decline or, failing both, the destructor
// (the call will not run: the page's promise is refused). Move-only; main
// thread only, the destructor included.
class PageReply {
 public:
  // Takes a reference to both; `context` makes the answer's engine value.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
  PageReply(PageReply&& other) noexcept;
  PageReply& operator=(PageReply&& other) noexcept;
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  ~PageReply();

  // The page receives `json` as text (a string), which it parses.
  void answer(std::string_view json);
  // The page receives undefined: no answer at all.
  void decline();

 private:
  void refuse();
  void release();

  WebKitScriptMessageReply* reply_ = nullptr;
  JSCContext* context_ = nullptr;
};

}  // namespace lum::mac
