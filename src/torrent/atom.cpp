#include "torrent/atom.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "torrent/atomtree.h"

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

CAtomString::CAtomString(std::string_view bytes) : m_data(""), m_size(0) {
    if (!bytes.empty()) {
        char* copy = new char[bytes.size()];
        std::memcpy(copy, bytes.data(), bytes.size());
        m_data = copy;
        m_size = bytes.size() | kOwnsBytes;
    }
}

CAtomString::CAtomString(const CAtomString& other) : CAtomString(other.Bytes()) {}

CAtomString& CAtomString::operator=(const CAtomString& other) {
    CAtomString copy(other);
    std::swap(m_data, copy.m_data);
    std::swap(m_size, copy.m_size);
    return *this;
}

CAtomString::~CAtomString() {
    if ((m_size & kOwnsBytes) != 0) {
        delete[] m_data;
    }
}

std::int64_t CAtomString::CanonicalLength() const { return StringCanonicalLength(DataLength()); }

std::int64_t CAtomString::DataLength() const { return static_cast<std::int64_t>(Bytes().size()); }

std::string CAtomString::ToText() const {
    std::string text(Bytes());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// ---- lists and dictionaries

using atom_detail::Slot;

namespace atom_detail {

template <typename Item>
Container<Item>::Container() : m_items(nullptr), m_size(0), m_canonicalLength(2) {}

template <typename Item>
Container<Item>::Container(const Item* items, std::size_t size, std::int64_t canonicalLength)
    : m_items(items), m_size(size), m_canonicalLength(canonicalLength) {}

template <typename Item>
Container<Item>::Container(const Container& other) : Container() {
    AtomPtr copy = CloneAtom(other);
    TakeOver(static_cast<Container&>(*copy));
}

template <typename Item>
Container<Item>& Container<Item>::operator=(const Container& other) {
    if (this != &other) {
        AtomPtr copy = CloneAtom(other);
        DestroyAll();
        TakeOver(static_cast<Container&>(*copy));
    }
    return *this;
}

template <typename Item>
Container<Item>::Container(Container&& other) noexcept : Container() {
    TakeOver(other);
}

template <typename Item>
Container<Item>& Container<Item>::operator=(Container&& other) noexcept {
    if (this != &other) {
        DestroyAll();
        TakeOver(other);
    }
    return *this;
}

template <typename Item>
Container<Item>::~Container() {
    DestroyAll();
}

template <typename Item>
void Container<Item>::TakeOver(Container& other) noexcept {
    m_items = std::exchange(other.m_items, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_canonicalLength = std::exchange(other.m_canonicalLength, 2);
    m_storage = std::move(other.m_storage);
}

template <typename Item>
typename Container<Item>::Storage& Container<Item>::MutableStorage() {
    // Only containers outside an arena are ever changed, and those start out empty.
    if (!m_storage) {
        m_storage = std::make_unique<Storage>();
    }
    return *m_storage;
}

template <typename Item>
void Container<Item>::DestroyAll() {
    std::vector<AtomPtr> pending;
    ReleaseAll(pending);
    DestroyTree(pending);
}

template <typename Item>
void Container<Item>::ReleaseAll(std::vector<AtomPtr>& owned) {
    if (m_storage) {
        for (Item& item : m_storage->items) {
            if (AtomPtr element = SlotOf(item).Release()) {
                owned.push_back(std::move(element));
            }
        }
    }
    // The arena goes with the storage, and with it every held element below, in one piece.
    m_storage.reset();
    m_items = nullptr;
    m_size = 0;
    m_canonicalLength = 2;
}

template class Container<Slot>;
template class Container<DictEntry>;

}  // namespace atom_detail

// ---- list

void CAtomList::Shuffle() {
    if (m_storage) {
        std::shuffle(m_storage->items.begin(), m_storage->items.end(),
                     std::mt19937_64{std::random_device{}()});
    }
}

void CAtomList::Append(AtomPtr element) {
    const std::int64_t length = element->CanonicalLength();
    Storage& storage = MutableStorage();
    storage.items.push_back(Slot::Held(nullptr));
    storage.items.back() = Slot::Owned(std::move(element));
    m_items = storage.items.data();
    m_size = storage.items.size();
    m_canonicalLength += length;
}

// ---- dictionary

namespace {

const CAtomDicti::Entry* FindEntry(const CAtomDicti::Entry* begin, const CAtomDicti::Entry* end,
                                   std::string_view key) {
    return std::lower_bound(
        begin, end, key,
        [](const CAtomDicti::Entry& entry, std::string_view k) { return entry.Key() < k; });
}

}  // namespace

void CAtomDicti::Set(std::string_view key, AtomPtr value) {
    const std::int64_t valueLength = value->CanonicalLength();
    Storage& storage = MutableStorage();
    auto& entries = storage.items;
    const auto index =
        FindEntry(entries.data(), entries.data() + entries.size(), key) - entries.data();
    auto it = entries.begin() + index;
    if (it != entries.end() && it->Key() == key) {
        m_canonicalLength += valueLength - it->Value()->CanonicalLength();
        std::vector<AtomPtr> old;
        if (AtomPtr owned = it->m_value.Release()) {
            old.push_back(std::move(owned));
        }
        it->m_value = Slot::Owned(std::move(value));
        DestroyTree(old);
        return;
    }
    if (!storage.arena) {
        storage.arena = std::make_unique<atom_detail::Arena>();
    }
    entries.insert(it, Entry(storage.arena->NewKey(key), Slot::Held(nullptr)));
    entries[static_cast<std::size_t>(index)].m_value = Slot::Owned(std::move(value));
    m_items = entries.data();
    m_size = entries.size();
    m_canonicalLength += StringCanonicalLength(static_cast<std::int64_t>(key.size())) + valueLength;
}

const CAtom* CAtomDicti::Find(std::string_view key) const {
    const Entry* it = FindEntry(begin(), end(), key);
    return it != end() && it->Key() == key ? it->Value() : nullptr;
}

// ---- whole trees

void DestroyTree(std::vector<AtomPtr>& pending) {
    // Owned children are moved out before their parent dies, so no destructor ever recurses;
    // held ones go with their arena, which never walks them.
    while (!pending.empty()) {
        AtomPtr node = std::move(pending.back());
        pending.pop_back();
        if (node && node->IsList()) {
            static_cast<CAtomList&>(*node).ReleaseAll(pending);
        } else if (node && node->IsDictionary()) {
            static_cast<CAtomDicti&>(*node).ReleaseAll(pending);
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

const CAtom* CloneLeafInto(atom_detail::TreeBuilder& tree, const CAtom& atom) {
    if (atom.IsString()) {
        return tree.String(static_cast<const CAtomString&>(atom).Bytes());
    }
    if (atom.IsLong()) {
        return tree.Long(static_cast<const CAtomLong&>(atom).Value());
    }
    return tree.Int(static_cast<const CAtomInt&>(atom).Value());
}

}  // namespace

AtomPtr CloneAtom(const CAtom& atom) {
    if (!atom.IsList() && !atom.IsDictionary()) {
        return CloneLeaf(atom);
    }

    // Depth-first with an explicit stack. The copy is a tree of its own, in its own arena;
    // string bytes are copied, since the source may go first.
    struct Frame {
        const CAtom* source;
        const atom_detail::Key* keyInParent;  // when the parent is a dictionary
        std::size_t index = 0;
    };
    atom_detail::TreeBuilder tree;
    std::vector<Frame> stack;
    auto open = [&](const CAtom& source, const atom_detail::Key* keyInParent) {
        if (source.IsList()) {
            tree.OpenList();
        } else {
            tree.OpenDictionary();
        }
        stack.push_back(Frame{&source, keyInParent});
    };
    open(atom, nullptr);

    while (true) {
        Frame& top = stack.back();
        std::string_view keyBytes;
        const CAtom* next = atom_detail::NextChild(*top.source, top.index, keyBytes);
        const atom_detail::Key* key =
            next != nullptr && top.source->IsDictionary() ? tree.KeyFor(keyBytes) : nullptr;

        const CAtom* child;
        if (next == nullptr) {
            key = top.keyInParent;
            stack.pop_back();
            if (stack.empty()) {
                return tree.CloseRoot();
            }
            child = tree.Close();
        } else if (next->IsList() || next->IsDictionary()) {
            open(*next, key);
            continue;
        } else {
            child = CloneLeafInto(tree, *next);
        }

        if (tree.InList()) {
            tree.Append(child);
        } else {
            tree.Set(key, child);
        }
    }
}

}  // namespace kefan
