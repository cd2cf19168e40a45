#include "platform/core/qtext.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "system/gbk.h"

namespace kefan {
namespace {

const std::string kZhongWen = "\xd6\xd0\xce\xc4";  // 中文
const std::string kEmojiGb = "\x94\x39\xfc\x36";   // U+1F600

TEST(QtEdge, ConvertsThroughUtf8) {
    struct Case {
        QString text;
        std::string gb;
    };
    const std::vector<Case> cases = {
        {QString::fromUtf16(u"magnet:?xt=urn"), "magnet:?xt=urn"},
        {QString::fromUtf16(u"中文"), kZhongWen},
        {QString::fromUtf16(u"（ed2k、magnet、bt）"), Utf8ToGbk("（ed2k、magnet、bt）")},
        {QString::fromUtf16(u"a😀b"), "a" + kEmojiGb + "b"},
        {QString::fromUtf16(u"𠀀"), "\x95\x32\x82\x36"},
        {QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FromQString(c.text), c.gb);
        EXPECT_EQ(ToQString(c.gb), c.text);
    }
    EXPECT_EQ(ToQString("a\xd6"), QString::fromUtf16(u"a\uFFFD"));
}

}  // namespace
}  // namespace kefan
