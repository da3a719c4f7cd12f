// How camera operations fail: one message, the one PrintErrorCode writes,
// printed (to the message handler or standard output), labelled with the
// operation's name, and the code as the result.
#pragma once

#include "FOVA_SDK.h"
#include "messages/messages.h"

namespace fova {

inline int fail(const char *label, int code) {
  messages::print_result(label, code);
  return code;
}

// The handle check every camera operation starts with.
inline bool has_link(const FOVA_Camera *camera) {
  return camera != nullptr && camera->link != nullptr;
}

// The state check of the operations that send a command word or read the
// pixel pipe: while a continuous acquisition runs they would end it or put
// foreign frames into its files, so they are refused.
inline bool stream_running(const FOVA_Camera *camera) { return camera->cont_acq_active != 0; }

}  // namespace fova
