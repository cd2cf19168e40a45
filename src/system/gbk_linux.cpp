#include <iconv.h>

#include <cerrno>

#include "system/gbk.h"
#include "system/gbkbytes.h"

// The conversions through glibc's iconv.
namespace kefan {

namespace {

using namespace gbk;

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (IsOpen()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string Convert(std::string_view in, std::string_view replacement,
                        std::size_t (*faultLength)(std::string_view)) const {
        std::string out;
        out.reserve(in.size() + in.size() / 2);
        if (!IsOpen()) {
            // Without gconv modules keep at least the ASCII text.
            for (std::size_t pos = 0; pos < in.size();) {
                if (ByteAt(in, pos) < 0x80) {
                    out += in[pos++];
                } else {
                    out += replacement;
                    pos += faultLength(in.substr(pos));
                }
            }
            return out;
        }
        // A conversion cut short by an error must not leave state behind for the next one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // glibc's iconv only reads the input despite the non-const pointer.
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char chunk[4096];
        while (inLeft > 0) {
            char* outPtr = chunk;
            std::size_t outLeft = sizeof(chunk);
            const std::size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
            if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
            // EILSEQ or EINVAL (the whole input is given, so a cut-off sequence is final).
            out += replacement;
            const std::size_t skip = faultLength(std::string_view(inPtr, inLeft));
            inPtr += skip;
            inLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    iconv_t m_cd;
};

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
    static const Converter encoder("GB18030", "UTF-8");
    return encoder.Convert(utf8, kReplacementGb18030, Utf8FaultLength);
}

std::string GbkToUtf8(std::string_view gbk) {
    static const Converter decoder("UTF-8", "GB18030");
    return decoder.Convert(gbk, kReplacementUtf8, Gb18030FaultLength);
}

}  // namespace kefan
