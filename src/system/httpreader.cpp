#include "system/httpreader.h"

#include <algorithm>
#include <limits>

namespace kefan {

namespace {

constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
// Beyond this a kept body of unknown length grows as it comes.
constexpr std::int64_t kMaxRoomBytes = 64 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameAs(std::string_view name, std::string_view lowerCase) {
    return name.size() == lowerCase.size() &&
           std::equal(name.begin(), name.end(), lowerCase.begin(),
                      [](char a, char b) { return Lower(a) == b; });
}

// A value of digits only; past 64 bits it is over every cap.
struct Decimal {
    bool valid = false;
    bool overflow = false;
    std::int64_t value = 0;
};

Decimal DecimalOf(std::string_view text) {
    Decimal number;
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return number;
    number.valid = true;
    for (const char c : text) {
        const int digit = c - '0';
        if (number.value > (kMaxInt64 - digit) / 10) {
            number.overflow = true;
            return number;
        }
        number.value = number.value * 10 + digit;
    }
    return number;
}

// The list of every Content-Length value: the same length repeated is one length; an empty
// value, one that is not all digits, or two that differ is none.
Decimal LengthOf(std::string_view values) {
    Decimal length;
    for (bool first = true;; first = false) {
        const std::size_t comma = values.find(',');
        const Decimal one = DecimalOf(Trim(values.substr(0, comma)));
        if (!one.valid ||
            (!first && (one.overflow != length.overflow || one.value != length.value)))
            return {};
        length = one;
        if (comma == std::string_view::npos) return length;
        values.remove_prefix(comma + 1);
    }
}

}  // namespace

HttpResponseReader::HttpResponseReader(const HttpReaderLimits& limits) : m_limits(limits) {}

HttpResponseReader::State HttpResponseReader::Feed(std::string_view bytes, std::string& body) {
    while (!bytes.empty() && (m_state == State::Head || m_state == State::Body)) {
        switch (m_step) {
            case Step::StatusLine:
            case Step::HeaderLine:
                if (!TakeLine(bytes, m_headBytes, m_limits.maxHeadBytes, Failure::Head)) break;
                if (m_line.find('\0') != std::string::npos) {
                    Fail(Failure::Head);
                } else if (m_step == Step::StatusLine) {
                    StatusLine();
                } else if (m_line.empty()) {
                    HeadEnded();
                } else {
                    HeaderLine();
                }
                m_line.clear();
                break;
            case Step::ChunkSize:
            case Step::ChunkEnd:
                if (!TakeLine(bytes, m_lineBytes, m_limits.maxChunkLineBytes, Failure::Framing))
                    break;
                m_lineBytes = 0;
                if (m_step == Step::ChunkSize) {
                    ChunkSizeLine();
                } else if (m_line.empty()) {
                    m_step = Step::ChunkSize;
                } else {
                    Fail(Failure::Framing);
                }
                m_line.clear();
                break;
            case Step::Trailer:
                if (!TakeLine(bytes, m_trailerBytes, m_limits.maxTrailerBytes, Failure::Framing))
                    break;
                // Trailer fields are not used.
                if (m_line.empty()) m_state = State::Done;
                m_line.clear();
                break;
            case Step::Data:
            case Step::ChunkData: TakeData(bytes, body); break;
        }
    }
    return m_state;
}

HttpResponseReader::State HttpResponseReader::End() {
    if (m_state == State::Body && m_framing == Framing::UntilClose) {
        m_state = State::Done;
    } else if (m_state == State::Head || m_state == State::Body) {
        Fail(Failure::Cut);
    }
    return m_state;
}

// Takes the bytes up to and including the next LF into m_line, each counted against what is
// left of the limit; true once the line is whole, its end (LF or CR LF) then dropped.
bool HttpResponseReader::TakeLine(std::string_view& bytes, std::size_t& used, std::size_t limit,
                                  Failure why) {
    const std::size_t end = bytes.find('\n');
    const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    if (take > limit - std::min(used, limit)) {
        Fail(why);
        return false;
    }
    used += take;
    m_line.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (end == std::string_view::npos) return false;
    m_line.pop_back();
    if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
    return true;
}

void HttpResponseReader::StatusLine() {
    const std::string& line = m_line;
    if (line.empty()) return;
    // "HTTP/1.x 200", then the end of the line or a space and a reason.
    const bool valid = line.size() >= 12 && line.compare(0, 7, "HTTP/1.") == 0 &&
                       IsDigit(line[7]) && line[8] == ' ' && IsDigit(line[9]) &&
                       IsDigit(line[10]) && IsDigit(line[11]) &&
                       (line.size() == 12 || line[12] == ' ');
    if (!valid || line[9] == '0') {
        Fail(Failure::Status);
        return;
    }
    m_status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    m_step = Step::HeaderLine;
}

void HttpResponseReader::HeaderLine() {
    const std::string_view line = m_line;
    if (IsBlank(line.front())) {
        // A folded line continues the field before it.
        std::string* continued = m_lastField == Field::ContentLength      ? &m_contentLength
                                 : m_lastField == Field::TransferEncoding ? &m_transferEncoding
                                 : m_lastField == Field::Location         ? &m_location
                                                                          : nullptr;
        if (continued) (*continued += ' ') += Trim(line);
        return;
    }
    m_lastField = Field::None;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = Trim(line.substr(0, colon));
    // "Content Length" is not Content-Length: such a name is a field nobody knows.
    if (name.find_first_of(" \t") != std::string_view::npos) return;
    const std::string_view value = Trim(line.substr(colon + 1));
    if (SameNameAs(name, "content-length")) {
        m_lastField = Field::ContentLength;
        // Every value counts, so that two lengths are seen to differ.
        if (m_hasLength) m_contentLength += ',';
        m_hasLength = true;
        m_contentLength += value;
    } else if (SameNameAs(name, "transfer-encoding")) {
        m_lastField = Field::TransferEncoding;
        if (!m_transferEncoding.empty()) m_transferEncoding += ',';
        m_transferEncoding += value;
    } else if (SameNameAs(name, "location")) {
        m_lastField = Field::Location;
        m_location = value;
    }
}

void HttpResponseReader::HeadEnded() {
    if (m_status < 200) {
        // A switch of protocols was never asked for.
        if (m_status == 101) {
            Fail(Failure::Status);
            return;
        }
        // An interim answer: the final one follows on the same connection.
        m_status = 0;
        m_hasLength = false;
        m_contentLength.clear();
        m_transferEncoding.clear();
        m_location.clear();
        m_lastField = Field::None;
        m_step = Step::StatusLine;
        return;
    }
    m_headDone = true;
    m_state = State::Body;
    Framed();
}

// How the final head frames its body.
void HttpResponseReader::Framed() {
    if (m_status == 204 || m_status == 304) {
        m_framing = Framing::None;
        m_state = State::Done;
        return;
    }
    // The codings as a list without its empty elements, lower case.
    std::string codings;
    std::string_view last;
    for (std::string_view rest = m_transferEncoding; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        const std::string_view coding = Trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (coding.empty()) continue;
        if (!codings.empty()) codings += ", ";
        for (const char c : coding) codings += Lower(c);
        last = coding;
    }
    if (!codings.empty()) {
        // Only a last "chunked" frames the body; a length beside a coding does not count.
        if (SameNameAs(last, "chunked")) {
            const std::size_t cut = codings.size() - last.size();
            m_otherCodings = codings.substr(0, cut >= 2 ? cut - 2 : 0);
            m_framing = Framing::Chunked;
            m_step = Step::ChunkSize;
        } else {
            m_otherCodings = codings;
            m_framing = Framing::UntilClose;
            m_step = Step::Data;
        }
        return;
    }
    if (!m_hasLength) {
        m_framing = Framing::UntilClose;
        m_step = Step::Data;
        return;
    }
    const Decimal length = LengthOf(m_contentLength);
    if (!length.valid) {
        Fail(Failure::Framing);
        return;
    }
    if (length.overflow || length.value > m_limits.maxBodyBytes) {
        Fail(Failure::TooLarge);
        return;
    }
    m_length = length.value;
    m_remaining = length.value;
    m_framing = Framing::Length;
    if (length.value == 0) {
        m_state = State::Done;
        return;
    }
    m_step = Step::Data;
}

void HttpResponseReader::ChunkSizeLine() {
    // Hex digits, then optional extensions after ';', which are not used.
    std::int64_t size = 0;
    bool overflow = false;
    std::size_t i = 0;
    for (; i < m_line.size() && HexValue(m_line[i]) >= 0; ++i) {
        if (size > (kMaxInt64 >> 4)) overflow = true;
        if (!overflow) size = size * 16 + HexValue(m_line[i]);
    }
    const std::string_view rest = Trim(std::string_view(m_line).substr(i));
    if (i == 0 || !(rest.empty() || rest.front() == ';')) {
        Fail(Failure::Framing);
        return;
    }
    if (overflow || size > m_limits.maxBodyBytes - m_bodyBytes) {
        Fail(Failure::TooLarge);
        return;
    }
    if (size == 0) {
        m_step = Step::Trailer;
        return;
    }
    m_remaining = size;
    m_step = Step::ChunkData;
}

void HttpResponseReader::TakeData(std::string_view& bytes, std::string& body) {
    if (m_framing == Framing::UntilClose) {
        // Up to the cap, so that the same bytes are handed out however they arrive.
        const std::int64_t room = m_limits.maxBodyBytes - m_bodyBytes;
        const std::size_t length = static_cast<std::size_t>(
            std::min<std::int64_t>(room, static_cast<std::int64_t>(bytes.size())));
        body.append(bytes.substr(0, length));
        m_bodyBytes += static_cast<std::int64_t>(length);
        if (length < bytes.size()) Fail(Failure::TooLarge);
        bytes = {};
        return;
    }
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::int64_t>(m_remaining, static_cast<std::int64_t>(bytes.size())));
    body.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
    m_bodyBytes += static_cast<std::int64_t>(length);
    m_remaining -= static_cast<std::int64_t>(length);
    if (m_remaining > 0) return;
    if (m_framing == Framing::Length) {
        m_state = State::Done;
    } else {
        m_step = Step::ChunkEnd;
    }
}

void HttpResponseReader::Fail(Failure why) {
    m_state = State::Failed;
    m_failure = why;
    std::string().swap(m_line);
}

HttpResponseReader::State HttpAnswerReader::Feed(std::string_view bytes) {
    m_reader.Feed(bytes, m_body);
    Kept();
    return m_reader.Current();
}

HttpResponseReader::State HttpAnswerReader::End() {
    m_reader.End();
    Kept();
    return m_reader.Current();
}

void HttpAnswerReader::Kept() {
    if (m_reader.Current() == HttpResponseReader::State::Failed) {
        std::string().swap(m_body);
        return;
    }
    if (m_roomMade || !m_reader.HeadDone()) return;
    m_roomMade = true;
    // A body gets its room at once: grown step by step, it would leave each smaller block
    // behind and touch about twice the cap. Room not yet written costs address space only.
    const std::int64_t length = m_reader.ContentLength();
    if (length >= 0) {
        m_body.reserve(static_cast<std::size_t>(length));
    } else if (m_reader.Current() == HttpResponseReader::State::Body && m_cap <= kMaxRoomBytes) {
        m_body.reserve(static_cast<std::size_t>(m_cap));
    }
}

std::string HttpAnswerReader::TakeBody() {
    // The room is given back when the body used less than half of it.
    if (m_body.capacity() / 2 > m_body.size()) m_body.shrink_to_fit();
    return std::move(m_body);
}

}  // namespace kefan
