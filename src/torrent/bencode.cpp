#include "torrent/bencode.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace kefan {

namespace {

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Same set as isspace() in the C locale, without depending on the locale.
bool IsSpace(std::uint8_t byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// 10^19 > INT64_MAX, so more than 19 significant digits never fit.
constexpr std::int64_t kMaxSignificantDigits = 19;

class Reader {
public:
    Reader(const std::uint8_t* data, std::int64_t size) : m_data(data), m_size(size) {
        const std::string_view bytes(reinterpret_cast<const char*>(data),
                                     static_cast<std::size_t>(size));
        const std::size_t last = bytes.rfind('e');
        m_lastE = last == std::string_view::npos ? -1 : static_cast<std::int64_t>(last);
    }

    std::int64_t Size() const { return m_size; }
    std::uint8_t At(std::int64_t pos) const { return m_data[pos]; }

    // Integer element at pos (the byte there is 'i').
    AtomPtr ReadInteger(std::int64_t pos) {
        // Only the existence of an 'e' after the 'i' matters: the number stops at the first byte
        // that is not a digit, and 'e' is not one.
        if (m_lastE <= pos) {
            return nullptr;
        }
        std::int64_t p = pos + 1;
        while (p < m_size && IsSpace(m_data[p])) {
            ++p;
        }
        bool negative = false;
        if (p < m_size && (m_data[p] == '-' || m_data[p] == '+')) {
            negative = m_data[p] == '-';
            ++p;
        }
        // No digits at all ("ie") reads as 0 and does not fail.
        std::uint64_t magnitude = 0;
        std::int64_t end = p;
        if (p < m_size && IsDigit(m_data[p]) && !ReadDigits(p, magnitude, end)) {
            magnitude = UINT64_MAX;  // too large: saturate below
        }
        std::int64_t value;
        if (negative) {
            value = magnitude >= static_cast<std::uint64_t>(INT64_MAX) + 1
                        ? INT64_MIN
                        : -static_cast<std::int64_t>(magnitude);
        } else {
            value = magnitude > static_cast<std::uint64_t>(INT64_MAX)
                        ? INT64_MAX
                        : static_cast<std::int64_t>(magnitude);
        }
        return std::make_unique<CAtomLong>(value);
    }

    // String element at pos (the byte there is a digit).
    AtomPtr ReadString(std::int64_t pos) {
        std::uint64_t length = 0;
        std::int64_t end = pos;
        // A length too large for the integer type fails: it could never fit in the data anyway.
        if (!ReadDigits(pos, length, end)) {
            return nullptr;
        }
        if (end >= m_size || m_data[end] != ':') {
            return nullptr;
        }
        const std::int64_t start = end + 1;
        // A declared length that runs past the data fails rather than reading beyond it.
        if (length > static_cast<std::uint64_t>(m_size - start)) {
            return nullptr;
        }
        return std::make_unique<CAtomString>(
            std::string_view(reinterpret_cast<const char*>(m_data + start), length));
    }

private:
    // Reads the run of digits starting at pos. Leading zeros are allowed. Fails when the value
    // does not fit 63 bits. Containers that fall out of step can land inside the same long run
    // of digits again and again, so the run's extent is remembered: each call is then O(1) and
    // hostile input stays linear.
    bool ReadDigits(std::int64_t pos, std::uint64_t& value, std::int64_t& end) {
        if (pos < m_runStart || pos >= m_runEnd) {
            std::int64_t p = pos;
            while (p < m_size && IsDigit(m_data[p])) {
                ++p;
            }
            m_runStart = pos;
            m_runEnd = p;
            // Last non-zero digit that lies before the final 19 digits of the run.
            m_lastHighNonZero = -1;
            for (std::int64_t i = m_runEnd - kMaxSignificantDigits - 1; i >= m_runStart; --i) {
                if (m_data[i] != '0') {
                    m_lastHighNonZero = i;
                    break;
                }
            }
        }
        end = m_runEnd;
        if (m_lastHighNonZero >= pos) {
            return false;
        }
        std::uint64_t v = 0;
        for (std::int64_t i = std::max(pos, end - kMaxSignificantDigits); i < end; ++i) {
            v = v * 10 + (m_data[i] - '0');
        }
        if (v > static_cast<std::uint64_t>(INT64_MAX)) {
            return false;
        }
        value = v;
        return true;
    }

    const std::uint8_t* m_data;
    std::int64_t m_size;
    std::int64_t m_lastE = -1;
    std::int64_t m_runStart = -1;
    std::int64_t m_runEnd = -1;
    std::int64_t m_lastHighNonZero = -1;
};

}  // namespace

AtomPtr DecodeElement(const std::uint8_t* data, std::int64_t size, std::int64_t pos) {
    if (data == nullptr || pos < 0 || pos >= size) {
        return nullptr;
    }
    Reader reader(data, size);

    // One frame per open list or dictionary, innermost last.
    struct Frame {
        AtomPtr container;
        std::int64_t p;
        std::string key;
        bool haveKey = false;
    };
    std::vector<Frame> stack;

    // Starts the element at p: a scalar is returned at once, a container is pushed and
    // nullptr returned with started set. Both null and !started means failure.
    auto begin = [&](std::int64_t p, bool& started) -> AtomPtr {
        started = false;
        const std::uint8_t byte = reader.At(p);
        if (byte == 'l' || byte == 'd') {
            AtomPtr container;
            if (byte == 'l') {
                container = std::make_unique<CAtomList>();
            } else {
                container = std::make_unique<CAtomDicti>();
            }
            stack.push_back(Frame{std::move(container), p + 1});
            started = true;
            return nullptr;
        }
        if (byte == 'i') {
            return reader.ReadInteger(p);
        }
        if (IsDigit(byte)) {
            return reader.ReadString(p);
        }
        return nullptr;
    };

    bool started = false;
    AtomPtr element = begin(pos, started);
    if (!started) {
        return element;
    }

    const std::int64_t end = reader.Size();
    while (true) {
        Frame& top = stack.back();
        const bool isList = top.container->IsList();
        AtomPtr done;

        if (isList || !top.haveKey) {
            if (top.p >= end || reader.At(top.p) == 'e') {
                // Closed, or cut off by the end of the data: keep what was read.
                done = std::move(top.container);
                stack.pop_back();
            } else if (isList) {
                AtomPtr child = begin(top.p, started);
                if (started) {
                    continue;
                }
                if (!child) {
                    return nullptr;  // the stack's destructors free everything read so far
                }
                top.p += child->CanonicalLength();
                static_cast<CAtomList&>(*top.container).Append(std::move(child));
                continue;
            } else {
                // Keys must be strings; anything else fails the dictionary.
                if (!IsDigit(reader.At(top.p))) {
                    return nullptr;
                }
                AtomPtr key = reader.ReadString(top.p);
                if (!key) {
                    return nullptr;
                }
                top.key = key->ToText();
                top.p += key->CanonicalLength();
                // A key at the very end of the data has no value and is dropped.
                top.haveKey = top.p < end;
                continue;
            }
        } else {
            AtomPtr value = begin(top.p, started);
            if (started) {
                continue;
            }
            if (!value) {
                return nullptr;
            }
            top.p += value->CanonicalLength();
            top.haveKey = false;
            static_cast<CAtomDicti&>(*top.container).Set(std::move(top.key), std::move(value));
            continue;
        }

        // A container is complete: hand it to its parent, or return it.
        if (stack.empty()) {
            return done;
        }
        Frame& parent = stack.back();
        parent.p += done->CanonicalLength();
        if (parent.container->IsList()) {
            static_cast<CAtomList&>(*parent.container).Append(std::move(done));
        } else {
            parent.haveKey = false;
            static_cast<CAtomDicti&>(*parent.container).Set(std::move(parent.key), std::move(done));
        }
    }
}

namespace {

char* WriteDecimal(char* out, std::int64_t value) {
    // The buffer was sized by CanonicalLength, which counts exactly these digits.
    return std::to_chars(out, out + 20, value).ptr;
}

char* WriteString(char* out, std::string_view bytes) {
    out = WriteDecimal(out, static_cast<std::int64_t>(bytes.size()));
    *out++ = ':';
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

char* WriteLeaf(char* out, const CAtom& atom) {
    if (atom.IsString()) {
        return WriteString(out, static_cast<const CAtomString&>(atom).Bytes());
    }
    const std::int64_t value = atom.IsLong() ? static_cast<const CAtomLong&>(atom).Value()
                                             : static_cast<const CAtomInt&>(atom).Value();
    *out++ = 'i';
    out = WriteDecimal(out, value);
    *out++ = 'e';
    return out;
}

}  // namespace

std::string EncodeCanonical(const CAtom& atom) {
    std::string output(static_cast<std::size_t>(atom.CanonicalLength()), '\0');
    EncodeCanonicalInto(atom, output.data());
    return output;
}

char* EncodeCanonicalInto(const CAtom& atom, char* out) {
    struct Frame {
        const CAtom* container;
        std::size_t index = 0;
        CAtomDicti::Map::const_iterator entry;
    };
    std::vector<Frame> stack;
    auto open = [&](const CAtom& container) {
        Frame frame{&container};
        if (container.IsDictionary()) {
            frame.entry = static_cast<const CAtomDicti&>(container).begin();
            *out++ = 'd';
        } else {
            *out++ = 'l';
        }
        stack.push_back(frame);
    };

    if (!atom.IsList() && !atom.IsDictionary()) {
        return WriteLeaf(out, atom);
    }
    open(atom);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const CAtom* next = nullptr;
        if (top.container->IsList()) {
            const auto& list = static_cast<const CAtomList&>(*top.container);
            if (top.index < list.Size()) {
                next = list.At(top.index++);
            }
        } else {
            const auto& dict = static_cast<const CAtomDicti&>(*top.container);
            if (top.entry != dict.end()) {
                out = WriteString(out, top.entry->first);
                next = top.entry->second.get();
                ++top.entry;
            }
        }
        if (next == nullptr) {
            *out++ = 'e';
            stack.pop_back();
        } else if (next->IsList() || next->IsDictionary()) {
            open(*next);
        } else {
            out = WriteLeaf(out, *next);
        }
    }
    return out;
}

}  // namespace kefan
