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

class CAtomList : public CAtom {
public:
    CAtomList();
    CAtomList(const CAtomList& other);
    CAtomList& operator=(const CAtomList& other);
    CAtomList(CAtomList&& other) noexcept;
    CAtomList& operator=(CAtomList&& other) noexcept;
    ~CAtomList() override;
    bool IsList() const override { return true; }
    std::int64_t CanonicalLength() const override { return m_canonicalLength; }
    std::int64_t DataLength() const override { return 0; }
    std::string ToText() const override { return {}; }
    virtual bool IsEmpty() const { return m_size == 0; }
    virtual void Clear();
    virtual void Shuffle();

    void Append(AtomPtr element);
    std::size_t Size() const { return m_size; }
    const CAtom* At(std::size_t index) const { return m_items[index].Get(); }

private:
    friend class atom_detail::TreeBuilder;
    friend void DestroyTree(std::vector<AtomPtr>& pending);
    struct Storage;
    // An arena-held list of a decoded tree: its slots lie in the same arena.
    CAtomList(const atom_detail::Slot* items, std::size_t size, std::int64_t canonicalLength);
    Storage& MutableStorage();
    // Empties the list, handing its owned elements to owned.
    void ReleaseAll(std::vector<AtomPtr>& owned);

    // m_items and m_size mirror m_storage's slots when there is one.
    const atom_detail::Slot* m_items;
    std::size_t m_size;
    std::int64_t m_canonicalLength;
    // Only on lists outside an arena: their growable slots, and the arena of their tree.
    std::unique_ptr<Storage> m_storage;
};

class CAtomDicti : public CAtom {
public:
    // Entries stay sorted by key: unsigned byte order, a prefix before its extensions.
    class Entry {
    public:
        std::string_view Key() const { return m_key->Bytes(); }
        const CAtom* Value() const { return m_value.Get(); }

    private:
        friend class CAtomDicti;
        friend class atom_detail::TreeBuilder;
        Entry(const atom_detail::Key* key, atom_detail::Slot value) : m_key(key), m_value(value) {}
        const atom_detail::Key* m_key;
        atom_detail::Slot m_value;
    };

    CAtomDicti();
    CAtomDicti(const CAtomDicti& other);
    CAtomDicti& operator=(const CAtomDicti& other);
    CAtomDicti(CAtomDicti&& other) noexcept;
    CAtomDicti& operator=(CAtomDicti&& other) noexcept;
    ~CAtomDicti() override;
    bool IsDictionary() const override { return true; }
    std::int64_t CanonicalLength() const override { return m_canonicalLength; }
    std::int64_t DataLength() const override { return 0; }
    std::string ToText() const override { return {}; }
    virtual bool IsEmpty() const { return m_size == 0; }
    virtual void Clear();

    // Stores value under key; an earlier value under the same key is destroyed.
    void Set(std::string_view key, AtomPtr value);
    const CAtom* Find(std::string_view key) const;
    std::size_t Size() const { return m_size; }
    const Entry* begin() const { return m_entries; }
    const Entry* end() const { return m_entries + m_size; }

private:
    friend class atom_detail::TreeBuilder;
    friend void DestroyTree(std::vector<AtomPtr>& pending);
    struct Storage;
    // An arena-held dictionary of a decoded tree: its entries lie in the same arena.
    CAtomDicti(const Entry* entries, std::size_t size, std::int64_t canonicalLength);
    Storage& MutableStorage();
    // Empties the dictionary, handing its owned values to owned.
    void ReleaseAll(std::vector<AtomPtr>& owned);

    // m_entries and m_size mirror m_storage's entries when there is one.
    const Entry* m_entries;
    std::size_t m_size;
    std::int64_t m_canonicalLength;
    // Only on dictionaries outside an arena: their growable entries, and the arena that holds
    // their keys and the rest of their tree.
    std::unique_ptr<Storage> m_storage;
};

// Deep copy that keeps every element's class. Works without recursion, so any depth is fine.
AtomPtr CloneAtom(const CAtom& atom);

// Destroys the elements in pending and everything below them without recursion.
void DestroyTree(std::vector<AtomPtr>& pending);

}  // namespace kefan
