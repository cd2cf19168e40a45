#pragma once

// Element classes of a decoded bencoded tree. Containers own their elements and keep their
// canonical length up to date as elements are added, so asking a container for it costs nothing
// and never walks the tree. Elements are reachable from outside only as const pointers, which
// keeps those cached lengths true.

#include <cstdint>
#include <map>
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
    bool IsString() const override { return true; }
    std::int64_t CanonicalLength() const override;
    std::int64_t DataLength() const override;
    // The bytes, with every NUL turned into a space.
    std::string ToText() const override;
    // The bytes exactly as stored.
    std::string_view Bytes() const { return {m_bytes.get(), m_size}; }

private:
    // Strings never change after construction, so copies of a tree share their bytes: the
    // pieces string of a large torrent is then held once, not once per copy.
    std::shared_ptr<const char[]> m_bytes;
    std::size_t m_size;
};

class CAtomList : public CAtom {
public:
    CAtomList() = default;
    CAtomList(const CAtomList& other);
    CAtomList& operator=(const CAtomList& other);
    ~CAtomList() override;
    bool IsList() const override { return true; }
    std::int64_t CanonicalLength() const override { return m_canonicalLength; }
    std::int64_t DataLength() const override { return 0; }
    std::string ToText() const override { return {}; }
    virtual bool IsEmpty() const { return m_elements.empty(); }
    virtual void Clear();
    virtual void Shuffle();

    void Append(AtomPtr element);
    std::size_t Size() const { return m_elements.size(); }
    const CAtom* At(std::size_t index) const { return m_elements[index].get(); }

private:
    friend void DestroyTree(std::vector<AtomPtr>& pending);
    std::vector<AtomPtr> m_elements;
    std::int64_t m_canonicalLength = 2;
};

class CAtomDicti : public CAtom {
public:
    // std::string compares as unsigned bytes, and a prefix sorts before its extensions.
    using Map = std::map<std::string, AtomPtr, std::less<>>;

    CAtomDicti() = default;
    CAtomDicti(const CAtomDicti& other);
    CAtomDicti& operator=(const CAtomDicti& other);
    CAtomDicti(CAtomDicti&& other) noexcept;
    CAtomDicti& operator=(CAtomDicti&& other) noexcept;
    ~CAtomDicti() override;
    bool IsDictionary() const override { return true; }
    std::int64_t CanonicalLength() const override { return m_canonicalLength; }
    std::int64_t DataLength() const override { return 0; }
    std::string ToText() const override { return {}; }
    virtual bool IsEmpty() const { return m_entries.empty(); }
    virtual void Clear();

    // Stores value under key; an earlier value under the same key is destroyed.
    void Set(std::string key, AtomPtr value);
    const CAtom* Find(std::string_view key) const;
    std::size_t Size() const { return m_entries.size(); }
    Map::const_iterator begin() const { return m_entries.begin(); }
    Map::const_iterator end() const { return m_entries.end(); }

private:
    friend void DestroyTree(std::vector<AtomPtr>& pending);
    Map m_entries;
    std::int64_t m_canonicalLength = 2;
};

// Deep copy that keeps every element's class. Works without recursion, so any depth is fine.
AtomPtr CloneAtom(const CAtom& atom);

// Destroys the elements in pending and everything below them without recursion.
void DestroyTree(std::vector<AtomPtr>& pending);

}  // namespace kefan
