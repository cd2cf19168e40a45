#include "torrent/bencode.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "torrent/atomtree.h"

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
    bool ReadInteger(std::int64_t pos, std::int64_t& value) {
        // Only the existence of an 'e' after the 'i' matters: the number stops at the first byte
        // that is not a digit, and 'e' is not one.
        if (m_lastE <= pos) {
            return false;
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
        if (negative) {
            value = magnitude >= static_cast<std::uint64_t>(INT64_MAX) + 1
                        ? INT64_MIN
                        : -static_cast<std::int64_t>(magnitude);
        } else {
            value = magnitude > static_cast<std::uint64_t>(INT64_MAX)
                        ? INT64_MAX
                        : static_cast<std::int64_t>(magnitude);
        }
        return true;
    }

    // String element at pos (the byte there is a digit).
    bool ReadString(std::int64_t pos, std::string_view& bytes) {
        std::uint64_t length = 0;
        std::int64_t end = pos;
        // A length too large for the integer type fails: it could never fit in the data anyway.
        if (!ReadDigits(pos, length, end)) {
            return false;
        }
        if (end >= m_size || m_data[end] != ':') {
            return false;
        }
        const std::int64_t start = end + 1;
        // A declared length that runs past the data fails rather than reading beyond it.
        if (length > static_cast<std::uint64_t>(m_size - start)) {
            return false;
        }
        bytes = std::string_view(reinterpret_cast<const char*>(m_data + start), length);
        return true;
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

// Key text: the bytes with every NUL turned into a space. Only keys with a NUL are copied.
std::string_view KeyText(std::string_view bytes, std::string& scratch) {
    if (bytes.find('\0') == std::string_view::npos) {
        return bytes;
    }
    scratch.assign(bytes);
    std::replace(scratch.begin(), scratch.end(), '\0', ' ');
    return scratch;
}

// A list or a dictionary, decoded without recursion: one frame per open list or dictionary,
// innermost last, alongside the tree builder's own. Everything below the root is built in the
// tree's arena; on failure the builder takes it all with it.
class ContainerDecoder {
public:
    explicit ContainerDecoder(Reader& reader) : m_reader(reader), m_end(reader.Size()) {}

    AtomPtr Decode(std::uint8_t first, std::int64_t pos) {
        Open(first, pos);
        while (true) {
            Frame& top = m_stack.back();
            const bool inList = m_tree.InList();
            if (inList || top.key == nullptr) {
                if (top.p >= m_end || m_reader.At(top.p) == 'e') {
                    // Closed, or cut off by the end of the data: keep what was read.
                    m_stack.pop_back();
                    if (m_stack.empty()) {
                        return m_tree.CloseRoot();
                    }
                    Add(m_tree.Close());
                    continue;
                }
                if (!inList) {
                    if (!ReadKey(top)) {
                        return nullptr;
                    }
                    continue;
                }
            }
            if (!ReadElement(top.p)) {
                return nullptr;
            }
        }
    }

private:
    struct Frame {
        std::int64_t p;
        const atom_detail::Key* key = nullptr;  // read, waiting for its value
    };

    void Open(std::uint8_t byte, std::int64_t p) {
        if (byte == 'l') {
            m_tree.OpenList();
        } else {
            m_tree.OpenDictionary();
        }
        m_stack.push_back(Frame{p + 1});
    }

    // Hands a complete element to the innermost container.
    void Add(const CAtom* element) {
        Frame& parent = m_stack.back();
        parent.p += element->CanonicalLength();
        if (m_tree.InList()) {
            m_tree.Append(element);
        } else {
            m_tree.Set(parent.key, element);
            parent.key = nullptr;
        }
    }

    // Keys must be strings; anything else fails the dictionary.
    bool ReadKey(Frame& top) {
        std::string_view bytes;
        if (!IsDigit(m_reader.At(top.p)) || !m_reader.ReadString(top.p, bytes)) {
            return false;
        }
        top.p += StringCanonicalLength(static_cast<std::int64_t>(bytes.size()));
        // A key at the very end of the data has no value and is dropped.
        if (top.p < m_end) {
            top.key = m_tree.KeyFor(KeyText(bytes, m_keyScratch));
        }
        return true;
    }

    // An element of a list, or the value of a dictionary's key.
    bool ReadElement(std::int64_t p) {
        const std::uint8_t byte = m_reader.At(p);
        if (byte == 'l' || byte == 'd') {
            Open(byte, p);
        } else if (byte == 'i') {
            std::int64_t value = 0;
            if (!m_reader.ReadInteger(p, value)) {
                return false;
            }
            Add(m_tree.Long(value));
        } else if (IsDigit(byte)) {
            std::string_view bytes;
            if (!m_reader.ReadString(p, bytes)) {
                return false;
            }
            Add(m_tree.String(bytes));
        } else {
            return false;
        }
        return true;
    }

    Reader& m_reader;
    const std::int64_t m_end;
    atom_detail::TreeBuilder m_tree;
    std::vector<Frame> m_stack;
    std::string m_keyScratch;
};

}  // namespace

AtomPtr DecodeElement(const std::uint8_t* data, std::int64_t size, std::int64_t pos) {
    if (data == nullptr || pos < 0 || pos >= size) {
        return nullptr;
    }
    Reader reader(data, size);
    const std::uint8_t first = reader.At(pos);
    if (first == 'i') {
        std::int64_t value = 0;
        return reader.ReadInteger(pos, value) ? std::make_unique<CAtomLong>(value) : nullptr;
    }
    if (IsDigit(first)) {
        std::string_view bytes;
        return reader.ReadString(pos, bytes) ? std::make_unique<CAtomString>(bytes) : nullptr;
    }
    if (first != 'l' && first != 'd') {
        return nullptr;
    }
    return ContainerDecoder(reader).Decode(first, pos);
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
    };
    std::vector<Frame> stack;
    auto open = [&](const CAtom& container) {
        *out++ = container.IsDictionary() ? 'd' : 'l';
        stack.push_back(Frame{&container});
    };

    if (!atom.IsList() && !atom.IsDictionary()) {
        return WriteLeaf(out, atom);
    }
    open(atom);
    while (!stack.empty()) {
        Frame& top = stack.back();
        std::string_view key;
        const CAtom* next = atom_detail::NextChild(*top.container, top.index, key);
        if (next != nullptr && top.container->IsDictionary()) {
            out = WriteString(out, key);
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
