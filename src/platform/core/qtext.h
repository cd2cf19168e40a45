#pragma once

// The Qt edge of the GBK byte strings: widget text, URLs, clipboard, file names.

#include <QString>
#include <string>
#include <string_view>

namespace kefan {

// Decodes GB18030 bytes; malformed bytes show as U+FFFD.
QString ToQString(std::string_view gbk);

// GB18030 bytes of the text; characters outside GBK keep their four-byte form.
std::string FromQString(const QString& text);

}  // namespace kefan
