#include "platform/core/qtext.h"

#include "system/gbk.h"

namespace kefan {

QString ToQString(std::string_view gbk) {
    const std::string utf8 = GbkToUtf8(gbk);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text) { return Utf8ToGbk(text.toStdString()); }

}  // namespace kefan
