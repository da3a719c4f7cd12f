#include "message_capture.h"

#include "FOVA_SDK.h"

namespace fova::cli {

MessageCapture::MessageCapture(LineHandler on_line) : on_line_(std::move(on_line)) {
  active_ = FOVA_Set_Message_Handler(&MessageCapture::take, this) == RES_OK;
}

MessageCapture::~MessageCapture() { release(); }

void MessageCapture::take(const char *line, void *user) {
  auto &capture = *static_cast<MessageCapture *>(user);
  capture.text_.append(line).push_back('\n');
  if (capture.on_line_) capture.on_line_(line);
}

std::string MessageCapture::release() {
  if (!active_) return {};
  // Once this returns the SDK no longer calls take(): the text is complete.
  FOVA_Set_Message_Handler(nullptr, nullptr);
  active_ = false;
  return std::move(text_);
}

}  // namespace fova::cli
