#pragma once

// Inside the element classes: the arena a decoded tree lives in, and the builder that decoding
// and copying share. Not for use outside src/torrent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "torrent/atom.h"

namespace kefan {

namespace atom_detail {

// Bump allocation in growing blocks, freed all at once. Elements placed here are never
// destroyed one by one: none of them owns anything outside the arena.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Room for size bytes aligned for any element.
    void* Allocate(std::size_t size);
    // A copy of bytes, unaligned: string bytes pack tightly apart from the elements.
    std::string_view CopyBytes(std::string_view bytes);
    const Key* NewKey(std::string_view bytes);

private:
    struct Cursor {
        char* next = nullptr;
        char* end = nullptr;
    };
    char* Take(Cursor& cursor, std::size_t size);

    std::vector<std::shared_ptr<char[]>> m_blocks;
    Cursor m_elements;
    Cursor m_bytes;
    std::size_t m_blockSize = 2048;
};

// Builds a tree bottom-up: leaves and finished containers are placed in the arena as they
// complete, each container with exactly the room its elements need. The outermost container
// becomes an ordinary heap element that takes over the arena.
class TreeBuilder {
public:
    TreeBuilder();

    const CAtom* Long(std::int64_t value);
    const CAtom* Int(std::int64_t value);
    const CAtom* String(std::string_view bytes);
    // The tree's one copy of a key.
    const Key* KeyFor(std::string_view bytes);

    void OpenList();
    void OpenDictionary();
    bool InList() const { return m_open.back().isList; }
    std::size_t Depth() const { return m_open.size(); }
    // To the innermost open container.
    void Append(const CAtom* element);
    void Set(const Key* key, const CAtom* value);
    // Closes the innermost container, which must not be the outermost.
    const CAtom* Close();
    // Closes the outermost container; the builder is spent.
    AtomPtr CloseRoot();

private:
    struct Open {
        bool isList;
        std::size_t first;  // its first pending element
        std::int64_t canonicalLength;
    };
    std::size_t FinishDictionary(std::size_t first);
    std::int64_t DictionaryLength(std::size_t first) const;

    std::unique_ptr<Arena> m_arena;
    std::vector<Open> m_open;
    // Elements of all open containers, innermost last.
    std::vector<const CAtom*> m_listItems;
    std::vector<CAtomDicti::Entry> m_dictItems;
    std::unordered_map<std::string_view, const Key*> m_keys;
};

template <typename Item>
struct Container<Item>::Storage {
    std::vector<Item> items;
    std::unique_ptr<Arena> arena;
};

// The next of a container's children in a walk that keeps its place in index, and the child's
// key when the container is a dictionary; nullptr once they are all done.
inline const CAtom* NextChild(const CAtom& container, std::size_t& index, std::string_view& key) {
    if (container.IsList()) {
        const auto& list = static_cast<const CAtomList&>(container);
        return index < list.Size() ? list.At(index++) : nullptr;
    }
    const auto& dict = static_cast<const CAtomDicti&>(container);
    if (index >= dict.Size()) return nullptr;
    const CAtomDicti::Entry& entry = dict.begin()[index++];
    key = entry.Key();
    return entry.Value();
}

}  // namespace atom_detail

}  // namespace kefan
