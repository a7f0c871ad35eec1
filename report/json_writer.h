// JSON Lines: the one part of the program that knows JSON. Its writer,
// JsonReportWriter (report/report_writer.h), writes one object per line for
// each session record and message; this header offers its string rule.
#pragma once

#include "platform/platform.h"

#include <string>
#include <string_view>

// Appends text, in text form `form`, as a JSON string with its quotes, in
// UTF-16: an unpaired surrogate, or a byte that begins no valid UTF-8
// sequence, becomes U+FFFD; '"', '\\' and every control character (U+0000
// to U+001F, U+007F to U+009F) are escaped.
void AppendJsonString(std::u16string& out, std::u16string_view text, PlatformTextForm form);
