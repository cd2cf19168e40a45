/*
 * Builds an element tree bottom-up, with everything below the root placed in one arena. Children
 * of open containers wait on two stacks, one for list items and one for dictionary entries, and
 * each Open remembers where its own children start. Close moves that tail into an exactly sized
 * arena array and returns the container, which the caller hands to the parent with Append or Set.
 * CloseRoot puts the outermost container on the heap and moves the arena into it, so the builder
 * can allocate nothing afterwards.
 */
#include "torrent/atomtree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "system/memory.h"

namespace kefan::atom_detail {

namespace {

// Blocks double up to this size; a request above a quarter of it gets a block of its own.
constexpr std::size_t kMaxBlock = 1 << 20;
constexpr std::size_t kAlign = 8;

static_assert(alignof(CAtomInt) <= kAlign && alignof(CAtomLong) <= kAlign &&
              alignof(CAtomString) <= kAlign && alignof(CAtomList) <= kAlign &&
              alignof(CAtomDicti) <= kAlign && alignof(CAtomDicti::Entry) <= kAlign &&
              alignof(Key) <= kAlign);

}  // namespace

// Elements and string bytes each have a cursor but share the block list and the block size. A
// fresh cursor has both ends null, so a zero-byte request on it returns null; an empty nested
// container gets by with that because nothing is written there.
char* Arena::Take(Cursor& cursor, std::size_t size) {
    if (static_cast<std::size_t>(cursor.end - cursor.next) >= size) {
        char* out = cursor.next;
        cursor.next += size;
        return out;
    }
    if (size > kMaxBlock / 4) {
        // Leaves the current block in use. Large string bytes need no alignment and may go on
        // huge pages.
        m_blocks.push_back(&cursor == &m_bytes ? AllocateLargeBlock(size)
                                               : std::shared_ptr<char[]>(new char[size]));
        return m_blocks.back().get();
    }
    // Doubling alone may fall short of a request that skipped several sizes at once.
    m_blockSize = std::min(m_blockSize * 2, kMaxBlock);
    // Size is at most 262144 here, so this cannot pass kMaxBlock. A 100000-byte request after a
    // 4096-byte block starts at 8192 and ends at 131072.
    while (m_blockSize < size) {
        m_blockSize *= 2;
    }
    // operator new[] aligns to at least 16, which kAlign needs.
    m_blocks.push_back(std::shared_ptr<char[]>(new char[m_blockSize]));
    cursor.next = m_blocks.back().get() + size;
    cursor.end = m_blocks.back().get() + m_blockSize;
    return m_blocks.back().get();
}

void* Arena::Allocate(std::size_t size) {
    // Rounding up adds as much as 7 bytes; near SIZE_MAX the sum would wrap and yield a tiny
    // allocation.
    if (size > SIZE_MAX - kAlign) {
        throw std::bad_alloc();
    }
    // 13 bytes become 16. Rounding every request keeps the element cursor on an 8-byte boundary
    // for the next one.
    return Take(m_elements, (size + kAlign - 1) / kAlign * kAlign);
}

std::string_view Arena::CopyBytes(std::string_view bytes) {
    if (bytes.empty()) {
        return {"", 0};  // never a null data pointer: memcpy must not see one
    }
    char* out = Take(m_bytes, bytes.size());
    std::memcpy(out, bytes.data(), bytes.size());
    return {out, bytes.size()};
}

const Key* Arena::NewKey(std::string_view bytes) {
    const std::string_view copy = CopyBytes(bytes);
    return new (Allocate(sizeof(Key))) Key{copy.data(), copy.size()};
}

// ---- builder

TreeBuilder::TreeBuilder() : m_arena(std::make_unique<Arena>()) {}

const CAtom* TreeBuilder::Long(std::int64_t value) {
    return new (m_arena->Allocate(sizeof(CAtomLong))) CAtomLong(value);
}

const CAtom* TreeBuilder::Int(std::int64_t value) {
    return new (m_arena->Allocate(sizeof(CAtomInt))) CAtomInt(value);
}

const CAtom* TreeBuilder::String(std::string_view bytes) {
    const std::string_view copy = m_arena->CopyBytes(bytes);
    return new (m_arena->Allocate(sizeof(CAtomString))) CAtomString(CAtomString::InArena{}, copy);
}

const Key* TreeBuilder::KeyFor(std::string_view bytes) {
    if (auto it = m_keys.find(bytes); it != m_keys.end()) {
        return it->second;
    }
    const Key* key = m_arena->NewKey(bytes);
    // The map's view must point at the arena copy, since the decoder may pass bytes from a scratch
    // buffer it reuses.
    m_keys.emplace(key->Bytes(), key);
    return key;
}

void TreeBuilder::OpenList() { m_open.push_back(Open{true, m_listItems.size(), 2}); }

void TreeBuilder::OpenDictionary() { m_open.push_back(Open{false, m_dictItems.size(), 2}); }

// Needs an open container. The running length starts at 2 for the l and the e, so i5e and 4:spam
// give 2 + 3 + 6 = 11.
void TreeBuilder::Append(const CAtom* element) {
    m_open.back().canonicalLength += element->CanonicalLength();
    m_listItems.push_back(element);
}

void TreeBuilder::Set(const Key* key, const CAtom* value) {
    m_dictItems.push_back(CAtomDicti::Entry(key, Slot::Held(value)));
}

// Entries arrive in input order. Canonical input is already sorted and pays only for the
// check; otherwise a stable sort brings duplicates together in input order and the last wins.
std::size_t TreeBuilder::FinishDictionary(std::size_t first) {
    const auto begin = m_dictItems.begin() + static_cast<std::ptrdiff_t>(first);
    const auto byKey = [](const CAtomDicti::Entry& a, const CAtomDicti::Entry& b) {
        return a.Key() < b.Key();
    };
    // Also true for equal neighbours, so a duplicate in otherwise sorted input still takes the
    // sorting path.
    const auto strictlyAfter = [](const CAtomDicti::Entry& a, const CAtomDicti::Entry& b) {
        return !(a.Key() < b.Key());
    };
    if (std::adjacent_find(begin, m_dictItems.end(), strictlyAfter) != m_dictItems.end()) {
        std::stable_sort(begin, m_dictItems.end(), byKey);
        auto out = begin;
        // Input b=1, a=2, b=3 is now a=2, b=1, b=3; the second b overwrites the first, leaving
        // a=2, b=3.
        for (auto it = begin; it != m_dictItems.end(); ++it) {
            if (out != begin && (out - 1)->Key() == it->Key()) {
                *(out - 1) = *it;
            } else {
                *out++ = *it;
            }
        }
        m_dictItems.erase(out, m_dictItems.end());
    }
    return m_dictItems.size() - first;
}

// Must run after FinishDictionary, or dropped duplicates would be counted. One key a with value
// i1e gives 2 + 3 + 3 = 8.
std::int64_t TreeBuilder::DictionaryLength(std::size_t first) const {
    std::int64_t length = 2;
    for (std::size_t i = first; i < m_dictItems.size(); ++i) {
        length += StringCanonicalLength(static_cast<std::int64_t>(m_dictItems[i].Key().size())) +
                  m_dictItems[i].Value()->CanonicalLength();
    }
    return length;
}

const CAtom* TreeBuilder::Close() {
    const Open open = m_open.back();
    m_open.pop_back();
    if (open.isList) {
        const std::size_t count = m_listItems.size() - open.first;
        auto* items = static_cast<Slot*>(m_arena->Allocate(count * sizeof(Slot)));
        for (std::size_t i = 0; i < count; ++i) {
            new (items + i) Slot(Slot::Held(m_listItems[open.first + i]));
        }
        // Uncovers the parent's pending items, so the next Append continues the parent's run.
        m_listItems.resize(open.first);
        return new (m_arena->Allocate(sizeof(CAtomList)))
            CAtomList(items, count, open.canonicalLength);
    }
    const std::size_t count = FinishDictionary(open.first);
    const std::int64_t length = DictionaryLength(open.first);
    auto* entries =
        static_cast<CAtomDicti::Entry*>(m_arena->Allocate(count * sizeof(CAtomDicti::Entry)));
    // The arena memory is raw, so entries are constructed in place, not assigned.
    std::uninitialized_copy(m_dictItems.begin() + static_cast<std::ptrdiff_t>(open.first),
                            m_dictItems.end(), entries);
    m_dictItems.erase(m_dictItems.begin() + static_cast<std::ptrdiff_t>(open.first),
                      m_dictItems.end());
    return new (m_arena->Allocate(sizeof(CAtomDicti))) CAtomDicti(entries, count, length);
}

AtomPtr TreeBuilder::CloseRoot() {
    const Open open = m_open.back();
    m_open.pop_back();
    if (open.isList) {
        auto list = std::make_unique<CAtomList>();
        CAtomList::Storage& storage = list->MutableStorage();
        storage.items.reserve(m_listItems.size() - open.first);
        for (std::size_t i = open.first; i < m_listItems.size(); ++i) {
            storage.items.push_back(Slot::Held(m_listItems[i]));
        }
        // Moving the pointer leaves the arena's blocks where they are, so the children's addresses
        // stay valid.
        storage.arena = std::move(m_arena);
        list->m_items = storage.items.data();
        list->m_size = storage.items.size();
        list->m_canonicalLength = open.canonicalLength;
        return list;
    }
    FinishDictionary(open.first);
    auto dict = std::make_unique<CAtomDicti>();
    CAtomDicti::Storage& storage = dict->MutableStorage();
    storage.items.assign(m_dictItems.begin() + static_cast<std::ptrdiff_t>(open.first),
                         m_dictItems.end());
    storage.arena = std::move(m_arena);
    dict->m_items = storage.items.data();
    dict->m_size = storage.items.size();
    // The pending entries were copied, not moved, and what they point to lives on in the arena
    // dict now owns.
    dict->m_canonicalLength = DictionaryLength(open.first);
    return dict;
}

}  // namespace kefan::atom_detail
