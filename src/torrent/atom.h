#pragma once

// Element classes of a decoded bencoded tree. Containers own their elements and keep their
// canonical length up to date as elements are added, so asking a container for it costs nothing
// and never walks the tree. Elements are reachable from outside only as const pointers, which
// keeps those cached lengths true.
//
// A tree made by DecodeElement or CloneAtom keeps everything below its root in one arena that
// the root owns: a 100,000-file torrent is then a few large blocks rather than half a million
// small allocations, and destroying it never walks the tree. Containers built by hand own the
// elements appended to them one by one, as before.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kefan {

class CAtom {
public:
    virtual ~CAtom() = default;
    virtual bool IsInteger() const { return false; }
    virtual bool IsLong() const { return false; }
    virtual bool IsList() const { return false; }
    virtual bool IsDictionary() const { return false; }
    virtual bool IsString() const { return false; }
    // Byte length of the element's canonical encoding.
    virtual std::int64_t CanonicalLength() const = 0;
    virtual std::int64_t DataLength() const = 0;
    virtual std::string ToText() const = 0;

protected:
    CAtom() = default;
    CAtom(const CAtom&) = default;
    CAtom& operator=(const CAtom&) = default;
};

using AtomPtr = std::unique_ptr<CAtom>;

// Number of decimal digits of a non-negative value.
int DecimalDigits(std::int64_t value);

// Canonical length of a string element of the given byte count: digits, ':', bytes.
std::int64_t StringCanonicalLength(std::int64_t byteCount);

class CAtomDicti;

namespace atom_detail {

class Arena;
class TreeBuilder;

// A container's hold on one element: either owned (destroyed with the container) or held by the
// arena of the tree the container belongs to. Elements are at least 8-aligned, so the low bit of
// the address is free to tell which.
class Slot {
public:
    static Slot Owned(AtomPtr atom) {
        return Slot(reinterpret_cast<std::uintptr_t>(atom.release()) | 1);
    }
    static Slot Held(const CAtom* atom) { return Slot(reinterpret_cast<std::uintptr_t>(atom)); }
    const CAtom* Get() const { return reinterpret_cast<const CAtom*>(m_bits & ~std::uintptr_t{1}); }
    bool IsOwned() const { return (m_bits & 1) != 0; }
    // The owned element, handed over; nothing for a held one.
    AtomPtr Release() { return IsOwned() ? AtomPtr(const_cast<CAtom*>(Get())) : AtomPtr(); }

private:
    static_assert(alignof(CAtom) >= 2);
    explicit Slot(std::uintptr_t bits) : m_bits(bits) {}
    std::uintptr_t m_bits;
};

// Dictionary key bytes. Keys live in the arena of their dictionary's tree, and a decoded tree
// holds each distinct key once however many dictionaries use it.
struct Key {
    const char* data;
    std::size_t size;
    std::string_view Bytes() const { return {data, size}; }
};

template <typename Item>
class Container;

// A dictionary's entry (CAtomDicti::Entry): its key and its value.
class DictEntry {
public:
    std::string_view Key() const { return m_key->Bytes(); }
    const CAtom* Value() const { return m_value.Get(); }

private:
    friend class kefan::CAtomDicti;
    friend class TreeBuilder;
    template <typename>
    friend class Container;
    DictEntry(const atom_detail::Key* key, Slot value) : m_key(key), m_value(value) {}
    const atom_detail::Key* m_key;
    Slot m_value;
};

// What lists and dictionaries share: their items (slots, or entries), either in the arena of
// their tree or in growable storage of their own, and their canonical length, kept up to date.
// It adds no virtual function, so both keep their layout and the order of their own ones.
template <typename Item>
class Container : public CAtom {
public:
    std::int64_t CanonicalLength() const override { return m_canonicalLength; }
    std::int64_t DataLength() const override { return 0; }
    std::string ToText() const override { return {}; }
    std::size_t Size() const { return m_size; }

protected:
    struct Storage;
    Container();
    // An arena-held container of a decoded tree: its items lie in the same arena.
    Container(const Item* items, std::size_t size, std::int64_t canonicalLength);
    // Copies are deep, each in an arena of its own.
    Container(const Container& other);
    Container& operator=(const Container& other);
    Container(Container&& other) noexcept;
    Container& operator=(Container&& other) noexcept;
    ~Container() override;

    Storage& MutableStorage();
    // Empties the container, handing its owned elements to owned.
    void ReleaseAll(std::vector<AtomPtr>& owned);
    // Empties the container and destroys what it owned.
    void DestroyAll();

    // m_items and m_size mirror m_storage's items when there is one.
    const Item* m_items;
    std::size_t m_size;
    std::int64_t m_canonicalLength;
    // Only on containers outside an arena: their growable items, and the arena that holds the
    // rest of their tree (and a dictionary's keys).
    std::unique_ptr<Storage> m_storage;

private:
    static Slot& SlotOf(Slot& slot) { return slot; }
    static Slot& SlotOf(DictEntry& entry) { return entry.m_value; }
    // Takes other's items; this one must be empty.
    void TakeOver(Container& other) noexcept;
};

// Made once, in atom.cpp.
extern template class Container<Slot>;
extern template class Container<DictEntry>;

}  // namespace atom_detail

class CAtomInt : public CAtom {
public:
    explicit CAtomInt(std::int64_t value = 0) : m_value(value) {}
    bool IsInteger() const override { return true; }
    std::int64_t CanonicalLength() const override;
    std::int64_t DataLength() const override;
    std::string ToText() const override;
    std::int64_t Value() const { return m_value; }

private:
    std::int64_t m_value;
};

class CAtomLong : public CAtom {
public:
    explicit CAtomLong(std::int64_t value = 0) : m_value(value) {}
    bool IsLong() const override { return true; }
    std::int64_t CanonicalLength() const override;
    std::int64_t DataLength() const override;
    std::string ToText() const override;
    std::int64_t Value() const { return m_value; }

private:
    std::int64_t m_value;
};

class CAtomString : public CAtom {
public:
    explicit CAtomString(std::string_view bytes = {});
    CAtomString(const CAtomString& other);
    CAtomString& operator=(const CAtomString& other);
    ~CAtomString() override;
    bool IsString() const override { return true; }
    std::int64_t CanonicalLength() const override;
    std::int64_t DataLength() const override;
    // The bytes, with every NUL turned into a space.
    std::string ToText() const override;
    // The bytes exactly as stored.
    std::string_view Bytes() const { return {m_data, m_size & ~kOwnsBytes}; }

private:
    friend class atom_detail::TreeBuilder;
    static constexpr std::size_t kOwnsBytes = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    struct InArena {};
    // Bytes that the tree's arena holds.
    CAtomString(InArena, std::string_view bytes) : m_data(bytes.data()), m_size(bytes.size()) {}

    const char* m_data;
    // The byte count; the top bit is set when m_data is this element's own allocation.
    std::size_t m_size;
};

class CAtomList : public atom_detail::Container<atom_detail::Slot> {
public:
    CAtomList() = default;
    bool IsList() const override { return true; }
    virtual bool IsEmpty() const { return m_size == 0; }
    virtual void Clear() { DestroyAll(); }
    virtual void Shuffle();

    void Append(AtomPtr element);
    const CAtom* At(std::size_t index) const { return m_items[index].Get(); }

private:
    friend class atom_detail::TreeBuilder;
    friend void DestroyTree(std::vector<AtomPtr>& pending);
    CAtomList(const atom_detail::Slot* items, std::size_t size, std::int64_t canonicalLength)
        : Container(items, size, canonicalLength) {}
};

class CAtomDicti : public atom_detail::Container<atom_detail::DictEntry> {
public:
    // Entries stay sorted by key: unsigned byte order, a prefix before its extensions.
    using Entry = atom_detail::DictEntry;

    CAtomDicti() = default;
    bool IsDictionary() const override { return true; }
    virtual bool IsEmpty() const { return m_size == 0; }
    virtual void Clear() { DestroyAll(); }

    // Stores value under key; an earlier value under the same key is destroyed.
    void Set(std::string_view key, AtomPtr value);
    const CAtom* Find(std::string_view key) const;
    const Entry* begin() const { return m_items; }
    const Entry* end() const { return m_items + m_size; }

private:
    friend class atom_detail::TreeBuilder;
    friend void DestroyTree(std::vector<AtomPtr>& pending);
    CAtomDicti(const Entry* entries, std::size_t size, std::int64_t canonicalLength)
        : Container(entries, size, canonicalLength) {}
};

// Deep copy that keeps every element's class. Works without recursion, so any depth is fine.
AtomPtr CloneAtom(const CAtom& atom);

// Destroys the elements in pending and everything below them without recursion.
void DestroyTree(std::vector<AtomPtr>& pending);

}  // namespace kefan
