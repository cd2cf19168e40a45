#include "torrent/atom.h"

#include <algorithm>
#include <cstring>

#include "torrent/bytes.h"
#include <random>
#include <utility>

namespace kefan {

int DecimalDigits(std::int64_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

std::int64_t StringCanonicalLength(std::int64_t byteCount) {
    return DecimalDigits(byteCount) + 1 + byteCount;
}

namespace {

// Length of the signed decimal form, without leading zeros.
std::int64_t SignedDecimalLength(std::int64_t value) {
    if (value >= 0) {
        return DecimalDigits(value);
    }
    // -(INT64_MIN) does not fit; its magnitude has the same digit count as INT64_MAX.
    const std::int64_t magnitude = value == INT64_MIN ? INT64_MAX : -value;
    return 1 + DecimalDigits(magnitude);
}

}  // namespace

std::int64_t CAtomInt::CanonicalLength() const { return SignedDecimalLength(m_value) + 2; }
std::int64_t CAtomInt::DataLength() const { return SignedDecimalLength(m_value); }
std::string CAtomInt::ToText() const { return std::to_string(m_value); }

std::int64_t CAtomLong::CanonicalLength() const { return SignedDecimalLength(m_value) + 2; }
std::int64_t CAtomLong::DataLength() const { return SignedDecimalLength(m_value); }
std::string CAtomLong::ToText() const { return std::to_string(m_value); }

CAtomString::CAtomString(std::string_view bytes) : m_size(bytes.size()) {
    std::shared_ptr<char[]> storage = AllocateBytes(bytes.size());
    std::memcpy(storage.get(), bytes.data(), bytes.size());
    m_bytes = std::move(storage);
}

std::int64_t CAtomString::CanonicalLength() const {
    return StringCanonicalLength(static_cast<std::int64_t>(m_size));
}

std::int64_t CAtomString::DataLength() const { return static_cast<std::int64_t>(m_size); }

std::string CAtomString::ToText() const {
    std::string text(Bytes());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// ---- list

CAtomList::CAtomList(const CAtomList& other) : CAtom(other) {
    for (const AtomPtr& element : other.m_elements) {
        Append(CloneAtom(*element));
    }
}

CAtomList& CAtomList::operator=(const CAtomList& other) {
    if (this != &other) {
        CAtomList copy(other);
        Clear();
        m_elements = std::move(copy.m_elements);
        m_canonicalLength = copy.m_canonicalLength;
        copy.m_canonicalLength = 2;
    }
    return *this;
}

CAtomList::~CAtomList() { Clear(); }

void CAtomList::Clear() {
    std::vector<AtomPtr> pending = std::move(m_elements);
    m_elements.clear();
    m_canonicalLength = 2;
    DestroyTree(pending);
}

void CAtomList::Shuffle() {
    std::shuffle(m_elements.begin(), m_elements.end(), std::mt19937_64{std::random_device{}()});
}

void CAtomList::Append(AtomPtr element) {
    m_canonicalLength += element->CanonicalLength();
    m_elements.push_back(std::move(element));
}

// ---- dictionary

CAtomDicti::CAtomDicti(const CAtomDicti& other) : CAtom(other) {
    for (const auto& [key, value] : other.m_entries) {
        Set(key, CloneAtom(*value));
    }
}

CAtomDicti& CAtomDicti::operator=(const CAtomDicti& other) {
    if (this != &other) {
        *this = CAtomDicti(other);
    }
    return *this;
}

CAtomDicti::CAtomDicti(CAtomDicti&& other) noexcept
    : CAtom(other),
      m_entries(std::move(other.m_entries)),
      m_canonicalLength(std::exchange(other.m_canonicalLength, 2)) {
    other.m_entries.clear();
}

CAtomDicti& CAtomDicti::operator=(CAtomDicti&& other) noexcept {
    if (this != &other) {
        Clear();
        m_entries = std::move(other.m_entries);
        other.m_entries.clear();
        m_canonicalLength = std::exchange(other.m_canonicalLength, 2);
    }
    return *this;
}

CAtomDicti::~CAtomDicti() { Clear(); }

void CAtomDicti::Clear() {
    std::vector<AtomPtr> pending;
    pending.reserve(m_entries.size());
    for (auto& entry : m_entries) {
        pending.push_back(std::move(entry.second));
    }
    m_entries.clear();
    m_canonicalLength = 2;
    DestroyTree(pending);
}

void CAtomDicti::Set(std::string key, AtomPtr value) {
    const std::int64_t keyLength = StringCanonicalLength(static_cast<std::int64_t>(key.size()));
    const std::int64_t valueLength = value->CanonicalLength();
    auto [it, inserted] = m_entries.try_emplace(std::move(key));
    if (inserted) {
        m_canonicalLength += keyLength;
    } else {
        m_canonicalLength -= it->second->CanonicalLength();
        std::vector<AtomPtr> old;
        old.push_back(std::move(it->second));
        DestroyTree(old);
    }
    m_canonicalLength += valueLength;
    it->second = std::move(value);
}

const CAtom* CAtomDicti::Find(std::string_view key) const {
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.get();
}

// ---- whole trees

void DestroyTree(std::vector<AtomPtr>& pending) {
    // Children are moved out before their parent dies, so no destructor ever recurses.
    while (!pending.empty()) {
        AtomPtr node = std::move(pending.back());
        pending.pop_back();
        if (!node) {
            continue;
        }
        if (node->IsList()) {
            auto& list = static_cast<CAtomList&>(*node);
            for (AtomPtr& child : list.m_elements) {
                pending.push_back(std::move(child));
            }
            list.m_elements.clear();
            list.m_canonicalLength = 2;
        } else if (node->IsDictionary()) {
            auto& dict = static_cast<CAtomDicti&>(*node);
            for (auto& entry : dict.m_entries) {
                pending.push_back(std::move(entry.second));
            }
            dict.m_entries.clear();
            dict.m_canonicalLength = 2;
        }
    }
}

namespace {

AtomPtr CloneLeaf(const CAtom& atom) {
    if (atom.IsString()) {
        return std::make_unique<CAtomString>(static_cast<const CAtomString&>(atom));
    }
    if (atom.IsLong()) {
        return std::make_unique<CAtomLong>(static_cast<const CAtomLong&>(atom));
    }
    return std::make_unique<CAtomInt>(static_cast<const CAtomInt&>(atom));
}

}  // namespace

AtomPtr CloneAtom(const CAtom& atom) {
    if (!atom.IsList() && !atom.IsDictionary()) {
        return CloneLeaf(atom);
    }

    // Depth-first with an explicit stack; a container is handed to its parent only once it is
    // complete, so the parent's cached length counts the whole child.
    struct Frame {
        const CAtom* source;
        AtomPtr copy;
        std::size_t index = 0;                  // lists
        CAtomDicti::Map::const_iterator entry;  // dictionaries
    };
    std::vector<Frame> stack;
    auto open = [&stack](const CAtom& source) {
        Frame frame{&source, nullptr};
        if (source.IsList()) {
            frame.copy = std::make_unique<CAtomList>();
        } else {
            frame.copy = std::make_unique<CAtomDicti>();
            frame.entry = static_cast<const CAtomDicti&>(source).begin();
        }
        stack.push_back(std::move(frame));
    };
    open(atom);

    while (true) {
        Frame& top = stack.back();
        const CAtom* next = nullptr;
        if (top.source->IsList()) {
            const auto& list = static_cast<const CAtomList&>(*top.source);
            if (top.index < list.Size()) {
                next = list.At(top.index++);
            }
        } else {
            const auto& dict = static_cast<const CAtomDicti&>(*top.source);
            if (top.entry != dict.end()) {
                next = top.entry->second.get();
            }
        }

        AtomPtr child;
        if (next == nullptr) {
            child = std::move(top.copy);
            stack.pop_back();
            if (stack.empty()) {
                return child;
            }
        } else if (next->IsList() || next->IsDictionary()) {
            open(*next);
            continue;
        } else {
            child = CloneLeaf(*next);
        }

        Frame& parent = stack.back();
        if (parent.source->IsList()) {
            static_cast<CAtomList&>(*parent.copy).Append(std::move(child));
        } else {
            static_cast<CAtomDicti&>(*parent.copy).Set(parent.entry->first, std::move(child));
            ++parent.entry;
        }
    }
}

}  // namespace kefan
