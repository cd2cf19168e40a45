#include "platform/net/httpresponse.h"

#include <algorithm>
#include <limits>

namespace kefan {

namespace {

// Beyond this a body of unknown length grows as it comes.
constexpr std::int64_t kMaxRoomBytes = 64 << 20;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameNameAs(std::string_view name, std::string_view lowerCase) {
    return name.size() == lowerCase.size() &&
           std::equal(name.begin(), name.end(), lowerCase.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// A Content-Length value, also repeated as a list of equal values; -1 when it is none.
std::int64_t ContentLength(std::string_view values) {
    std::int64_t length = -1;
    while (true) {
        const std::size_t comma = values.find(',');
        const std::string_view value = Trim(values.substr(0, comma));
        // 18 digits cannot overflow, and no body we take comes near them.
        if (value.empty() || value.size() > 18 ||
            !std::all_of(value.begin(), value.end(), IsDigit)) {
            return -1;
        }
        std::int64_t number = 0;
        for (const char c : value) number = number * 10 + (c - '0');
        if (length >= 0 && number != length) return -1;
        length = number;
        if (comma == std::string_view::npos) return length;
        values.remove_prefix(comma + 1);
    }
}

}  // namespace

HttpResponseReader::HttpResponseReader(std::int64_t maxBodyBytes) : m_maxBody(maxBodyBytes) {}

HttpResponseReader::State HttpResponseReader::Feed(std::string_view bytes) {
    std::string line;
    while (!bytes.empty() && (m_state == State::Head || m_state == State::Body)) {
        switch (m_step) {
            case Step::StatusLine:
            case Step::HeaderLine:
                if (!TakeLine(bytes, kMaxHeadBytes - m_sectionBytes, line)) break;
                m_sectionBytes += line.size() + 2;
                if (m_step == Step::StatusLine) {
                    StatusLine(line);
                } else if (line.empty()) {
                    HeadEnded();
                } else {
                    HeaderLine(line);
                }
                break;
            case Step::ChunkSize:
                if (TakeLine(bytes, kMaxChunkLineBytes, line)) ChunkSizeLine(line);
                break;
            case Step::ChunkEnd:
                if (!TakeLine(bytes, kMaxChunkLineBytes, line)) break;
                if (line.empty()) {
                    m_step = Step::ChunkSize;
                } else {
                    Fail();
                }
                break;
            case Step::Trailer:
                if (!TakeLine(bytes, kMaxTrailerBytes - m_sectionBytes, line)) break;
                m_sectionBytes += line.size() + 2;
                if (line.empty()) m_state = State::Done;
                break;
            case Step::Data:
            case Step::ChunkData: TakeData(bytes); break;
        }
    }
    return m_state;
}

HttpResponseReader::State HttpResponseReader::End() {
    if (m_state == State::Body && m_framing == Framing::UntilClose) {
        m_state = State::Done;
    } else if (m_state == State::Head || m_state == State::Body) {
        Fail();
    }
    return m_state;
}

bool HttpResponseReader::TakeLine(std::string_view& bytes, std::size_t limit, std::string& line) {
    const std::size_t end = bytes.find('\n');
    const std::size_t length = std::min(end, bytes.size());
    // Counted with a CR and LF, as the head and trailers count their lines, so that what is
    // left of a section never goes below zero.
    if (m_line.size() + length + 2 > limit) {
        Fail();
        return false;
    }
    m_line.append(bytes.substr(0, length));
    if (end == std::string_view::npos) {
        bytes = {};
        return false;
    }
    bytes.remove_prefix(end + 1);
    if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
    line = std::move(m_line);
    m_line.clear();
    return true;
}

void HttpResponseReader::StatusLine(const std::string& line) {
    // Empty lines ahead of the status line are tolerated; the head's limit bounds them.
    if (line.empty()) return;
    // "HTTP/1.x 200" and an optional reason after a space.
    const bool valid = line.size() >= 12 && line.compare(0, 7, "HTTP/1.") == 0 &&
                       IsDigit(line[7]) && line[8] == ' ' && IsDigit(line[9]) &&
                       IsDigit(line[10]) && IsDigit(line[11]) &&
                       (line.size() == 12 || line[12] == ' ');
    if (!valid || line[9] == '0') {
        Fail();
        return;
    }
    m_status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    m_step = Step::HeaderLine;
}

void HttpResponseReader::HeaderLine(const std::string& line) {
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the header before it.
        if (m_lastHeader) *m_lastHeader += ' ' + std::string(Trim(line));
        return;
    }
    const std::size_t colon = line.find(':');
    const std::string_view name = std::string_view(line).substr(0, colon);
    if (colon == std::string::npos || name.empty() ||
        name.find_first_of(" \t") != std::string_view::npos) {
        Fail();
        return;
    }
    const std::string_view value = Trim(std::string_view(line).substr(colon + 1));
    m_lastHeader = nullptr;
    if (SameNameAs(name, "transfer-encoding")) {
        m_lastHeader = &m_transferEncoding;
    } else if (SameNameAs(name, "content-length")) {
        m_lastHeader = &m_contentLength;
    } else if (SameNameAs(name, "location")) {
        m_location.clear();
        m_lastHeader = &m_location;
    }
    if (!m_lastHeader) return;
    // Repeated headers count as one list.
    if (!m_lastHeader->empty()) *m_lastHeader += ',';
    *m_lastHeader += value;
}

void HttpResponseReader::HeadEnded() {
    if (m_status < 200) {
        // An interim answer; a switch of protocols was not asked for.
        if (m_status == 101) {
            Fail();
            return;
        }
        m_status = 0;
        m_location.clear();
        m_transferEncoding.clear();
        m_contentLength.clear();
        m_lastHeader = nullptr;
        m_sectionBytes = 0;
        m_step = Step::StatusLine;
        return;
    }
    m_state = State::Body;
    if (m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return;
    }
    m_step = Step::Data;
    m_framing = Framing::UntilClose;
    if (!m_transferEncoding.empty()) {
        // Chunked only as the last coding; otherwise the body ends with the connection. A
        // length beside a transfer coding does not count.
        const std::size_t comma = m_transferEncoding.rfind(',');
        const std::string_view last = Trim(std::string_view(m_transferEncoding)
                                               .substr(comma == std::string::npos ? 0 : comma + 1));
        if (SameNameAs(last, "chunked")) {
            m_framing = Framing::Chunked;
            m_step = Step::ChunkSize;
        }
    } else if (!m_contentLength.empty()) {
        const std::int64_t length = ContentLength(m_contentLength);
        if (length < 0 || length > m_maxBody) {
            Fail();
            return;
        }
        m_framing = Framing::Length;
        m_remaining = length;
        if (length == 0) {
            m_state = State::Done;
            return;
        }
        m_body.reserve(static_cast<std::size_t>(length));
        return;
    }
    // A body of unknown length gets room up to the cap at once: grown step by step, it would
    // leave each smaller block behind and touch about twice the cap. Room not yet written costs
    // address space only.
    if (m_maxBody <= kMaxRoomBytes) m_body.reserve(static_cast<std::size_t>(m_maxBody));
}

std::string HttpResponseReader::TakeBody() {
    // The room is given back when the body used less than half of it.
    if (m_body.capacity() / 2 > m_body.size()) m_body.shrink_to_fit();
    return std::move(m_body);
}

void HttpResponseReader::ChunkSizeLine(const std::string& line) {
    // Hex digits, then optional extensions after ';', which we do not use.
    const std::int64_t room = m_maxBody - static_cast<std::int64_t>(m_body.size());
    std::int64_t size = 0;
    std::size_t i = 0;
    for (; i < line.size() && HexValue(line[i]) >= 0; ++i) {
        // Checked at every digit, so a long run of digits can neither overflow nor pass.
        if (size > (std::numeric_limits<std::int64_t>::max() >> 4)) {
            Fail();
            return;
        }
        size = size * 16 + HexValue(line[i]);
        if (size > room) {
            Fail();
            return;
        }
    }
    const std::string_view rest = Trim(std::string_view(line).substr(i));
    if (i == 0 || !(rest.empty() || rest.front() == ';')) {
        Fail();
        return;
    }
    if (size == 0) {
        m_sectionBytes = 0;
        m_step = Step::Trailer;
        return;
    }
    m_remaining = size;
    m_step = Step::ChunkData;
}

void HttpResponseReader::TakeData(std::string_view& bytes) {
    if (m_framing == Framing::UntilClose) {
        if (static_cast<std::int64_t>(m_body.size() + bytes.size()) > m_maxBody) {
            Fail();
            return;
        }
        m_body.append(bytes);
        bytes = {};
        return;
    }
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::int64_t>(m_remaining, bytes.size()));
    m_body.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
    m_remaining -= static_cast<std::int64_t>(length);
    if (m_remaining > 0) return;
    if (m_framing == Framing::Length) {
        m_state = State::Done;
    } else {
        m_step = Step::ChunkEnd;
    }
}

void HttpResponseReader::Fail() {
    m_state = State::Failed;
    std::string().swap(m_body);
    std::string().swap(m_line);
}

}  // namespace kefan
