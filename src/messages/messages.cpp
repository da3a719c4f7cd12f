// The process-wide message handler: the one piece of state the library keeps
// for its printed lines. A mutex guards the handler and user pair and is held
// while the handler runs, so that a call never sees half of a new pair, the
// handler never runs twice at once, and once the setter returns the previous
// handler is neither running nor called again.
#include "messages/messages.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

#include "FOVA_SDK.h"

namespace fova::messages {
namespace {

struct Handler {
  FOVA_Message_Handler function = nullptr;
  void *user = nullptr;
};

std::mutex guard;
Handler current;  // guarded by `guard`

// Set while this thread runs the handler: what the handler itself makes the
// SDK print goes to the standard streams instead of back into it, and it
// cannot replace itself (the mutex is held).
thread_local bool in_handler = false;

void write_standard(std::string_view text, Stream stream) noexcept {
  std::fwrite(text.data(), 1, text.size(), stream == Stream::err ? stderr : stdout);
}

// Gives the handler each line of `text` without its newline, as a
// NUL-terminated copy.
void deliver(const Handler &handler, std::string_view text) {
  std::string lines(text);
  in_handler = true;
  size_t from = 0;
  while (from < lines.size()) {
    size_t end = lines.find('\n', from);
    if (end == std::string::npos) end = lines.size();
    if (end < lines.size()) lines[end] = '\0';
    handler.function(lines.c_str() + from, handler.user);
    from = end + 1;
  }
  in_handler = false;
}

std::string vformat(const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace

void print(std::string_view text, Stream stream) noexcept {
  if (text.empty()) return;
  if (!in_handler) {
    const std::lock_guard lock(guard);
    if (current.function != nullptr) {
      try {
        deliver(current, text);
        return;
      } catch (const std::bad_alloc &) {
        // No copy of the lines for the handler: they go out as they are.
      }
    }
  }
  write_standard(text, stream);
}

void printf(const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  try {
    print(vformat(format, args));
  } catch (const std::bad_alloc &) {
    std::vprintf(format, args);
  }
  va_end(args);
}

void printf_to(Stream stream, const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  try {
    print(vformat(format, args), stream);
  } catch (const std::bad_alloc &) {
    std::vfprintf(stream == Stream::err ? stderr : stdout, format, args);
  }
  va_end(args);
}

void put_line(std::string_view line) noexcept {
  try {
    std::string text(line);
    text += '\n';
    print(text);
  } catch (const std::bad_alloc &) {
    write_standard(line, Stream::out);
    write_standard("\n", Stream::out);
  }
}

void Text::append(const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  try {
    text_ += vformat(format, args);
  } catch (const std::bad_alloc &) {
    // What could not be kept is lost; the rest is still printed.
  }
  va_end(args);
}

void Text::print() noexcept {
  messages::print(text_);
  text_.clear();
}

bool result_parts(int code, std::string_view &before, std::string_view &after) {
  const char *format = FOVA_Result_Message(code);
  if (format == nullptr) return false;
  // The label is substituted as text, never interpreted as a format.
  const std::string_view text(format);
  const size_t at = text.find("%s");
  before = text.substr(0, at);
  after = text.substr(at + 2);
  return true;
}

std::string result_line(const char *label, int code) {
  std::string_view before;
  std::string_view after;
  if (!result_parts(code, before, after)) return {};
  std::string line(before);
  if (label != nullptr) line += label;
  line += after;
  return line;
}

void print_result(const char *label, int code) noexcept {
  try {
    print(result_line(label, code));
  } catch (const std::bad_alloc &) {
    PrintErrorCode(stdout, label, code);
  }
}

}  // namespace fova::messages

int FOVA_Set_Message_Handler(FOVA_Message_Handler handler, void *user) {
  using namespace fova::messages;
  // Inside the handler the guard is held by this very thread.
  if (in_handler) {
    print_result("FOVA_Set_Message_Handler", RES_INVALID_OPERATION);
    return RES_INVALID_OPERATION;
  }
  const std::lock_guard lock(guard);
  current = Handler{handler, handler != nullptr ? user : nullptr};
  return RES_OK;
}
