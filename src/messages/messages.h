// Every line the SDK prints goes through here: to the client's message
// handler (FOVA_Set_Message_Handler) when one is set, else to standard
// output (or, for the one warning that has always gone there, standard
// error) byte for byte as printed before.
#pragma once

#include <string>
#include <string_view>

namespace fova::messages {

enum class Stream { out, err };

// Prints `text`: whole lines, each ending in '\n' (a last piece without one
// is given to the handler as a line of its own). The lines of one call reach
// the handler together, never interleaved with another thread's.
void print(std::string_view text, Stream stream = Stream::out) noexcept;

// printf-style, the result printed as above.
[[gnu::format(printf, 1, 2)]] void printf(const char *format, ...) noexcept;
[[gnu::format(printf, 2, 3)]] void printf_to(Stream stream, const char *format, ...) noexcept;

// `line` and a newline, as puts writes them.
void put_line(std::string_view line) noexcept;

// The message of result `code` with `label` in it, as PrintErrorCode
// writes it ("" for the codes without one), and printing it; the parts
// before and after the label (false for the codes without a message).
bool result_parts(int code, std::string_view &before, std::string_view &after);
std::string result_line(const char *label, int code);
void print_result(const char *label, int code) noexcept;

// Text built piece by piece and printed whole, so that the handler sees
// complete lines however the pieces were cut.
class Text {
 public:
  [[gnu::format(printf, 2, 3)]] void append(const char *format, ...) noexcept;
  void print() noexcept;

 private:
  std::string text_;
};

}  // namespace fova::messages
