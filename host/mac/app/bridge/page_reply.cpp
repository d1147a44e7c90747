#include "bridge/page_reply.h"

#include <utility>

namespace lum::mac {
namespace {

// What the page's promise is refused with when the call will never run.
constexpr char kWithdrawn[] = "宿主已停止";

}  // namespace

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

PageReply::PageReply(PageReply&& other) noexcept
    : reply_(std::exchange(other.reply_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}

PageReply& PageReply::operator=(PageReply&& other) noexcept {
  if (this != &other) {
    refuse();
    reply_ = std::exchange(other.reply_, nullptr);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

PageReply::~PageReply() { refuse(); }

void PageReply::answer(std::string_view json) {
  if (!reply_) return;
  // From bytes: the engine reads UTF-8 straight into its string, where a C
  // string would first be widened to UTF-16 (a third slower for 10 MB).
  GBytes* bytes = g_bytes_new_static(json.data(), json.size());
  JSCValue* text = jsc_value_new_string_from_bytes(context_, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply_, text);
  g_object_unref(text);
  release();
}

void PageReply::decline() {
  if (!reply_) return;
  JSCValue* nothing = jsc_value_new_undefined(context_);
  webkit_script_message_reply_return_value(reply_, nothing);
  g_object_unref(nothing);
  release();
}

void PageReply::refuse() {
  if (!reply_) return;
  webkit_script_message_reply_return_error_message(reply_, kWithdrawn);
  release();
}

void PageReply::release() {
  webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
  g_object_unref(std::exchange(context_, nullptr));
}

}  // namespace lum::mac
