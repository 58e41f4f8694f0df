// What the stand-in runtime offers to drive the module's callback tables the
// way .NET does, and the journal in which delegates record what they received.
//
//   journal   journal_record(line) appends one line; tests take the lines with
//             standin_journal_take() (joined by "\n", the journal emptied).
//   decoding  describe_variant / describe_string / describe_handle turn the
//             records a delegate receives into one text each, reading the
//             values behind a VariantRef through the registered ValueReaders
//             and BufferApi, as .NET reads them. A reader that fails has its
//             Python error taken through the catch-and-clear callback and
//             thrown as a .NET exception (so inside guard() it comes back to
//             Python as the proxy error).
//
// Texts of describe_variant, by kind:
//   kind=0 null                          kind=0 handle type=<.NET type name>
//   kind=1 handle type=<.NET type name>
//   kind=2 str width=<1|2|4> length=<code points> value=<UTF-8 text>
//   kind=3 bytes length=<n> value=<lower-case hex>
//   kind=4 bool value=<true|false>
//   kind=5 int width=<32|64|u64> value=<decimal>
//   kind=6 float value=<%.17g>
//   kind=7 / kind=8 decimal value=<[-]digits[.digits]>
//   kind=9 datetime ticks=<n>[ offset=<n>]   kind=10 date ticks=<n>
//   kind=11 time ticks=<n>[ offset=<n>]      kind=12 timedelta ticks=<n>
//   kind=13 uuid value=<8-4-4-4-12 hex, as .NET's Guid prints it>
//   kind=14 list                         kind=15 tuple
#pragma once

#include <cstdint>
#include <string>

#include "interop/records.h"
#include "runtime.h"

namespace clr {

CLR_API void journal_record(std::string line);

// The text of a StringRef ("None" for length -1), its code points read in its
// width.
CLR_API std::u16string string_ref_text(const vantrel::StringRef& text);
CLR_API std::string describe_string(const vantrel::StringRef& text);
// "kind=<k> null", "kind=<k> handle type=<name>", or "kind=<k> python" for the
// kinds that carry a Python object.
CLR_API std::string describe_handle(const vantrel::HandleRef& reference);
CLR_API std::string describe_variant(const vantrel::VariantRef& variant);
// A .NET decimal as text: sign, digits, a point before the last <scale> digits.
CLR_API std::string decimal_text(const vantrel::NetDecimal& value);

// Takes the pending Python error through the catch-and-clear callback and
// throws it as a .NET exception of the given type carrying its text.
[[noreturn]] CLR_API void throw_python_error(const char* exception_type);

} // namespace clr
