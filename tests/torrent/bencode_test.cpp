/*
 * Checks the bencode reader, its tree of atoms and the canonical encoder, mostly by decoding
 * bytes, encoding the tree again and comparing text. The reader is lenient about sloppy numbers
 * and cut-off containers but gives nothing for broken elements, and a table of cases pins down
 * where that border runs. Other tests build or change trees by hand and watch CanonicalLength,
 * which has to agree with the encoder, and the ownership of elements through copies, moves and
 * clearing. The last group uses huge or deeply nested input to show that neither stack depth nor
 * repeated scanning grows out of hand.
 */
#include "torrent/bencode.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/bencoder.h"
#include "torrent/atom.h"

using namespace kefan;
using namespace bencoder;

namespace {

// pos is the offset at which the element starts; bytes before it are not looked at. The length
// passed on is that of the whole buffer, not of what follows pos.
AtomPtr Decode(const std::string& bytes, std::int64_t pos = 0) {
    return DecodeElement(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         static_cast<std::int64_t>(bytes.size()), pos);
}

// Canonical re-encoding of whatever decodes, or "<none>".
std::string RoundTrip(const std::string& bytes) {
    // A null atom is the reader's only sign of failure, so it is turned into a text that no
    // encoding can equal.
    AtomPtr atom = Decode(bytes);
    return atom ? EncodeCanonical(*atom) : "<none>";
}

// The input and the result are std::string because some cases hold NUL bytes, at which a plain C
// string would end. Such cases pass their length explicitly: "3:a\0b" is 5 bytes.
struct Case {
    const char* name;
    std::string input;
    std::string canonical;  // "<none>" when nothing decodes
};

}  // namespace

TEST(DecodeElement, CasesReencodeCanonically) {
    const Case cases[] = {
        {"integer", "i42e", "i42e"},
        {"negative integer", "i-7e", "i-7e"},
        {"leading zero integer", "i042e", "i42e"},
        {"plus sign and white space", "i \t+5e", "i5e"},
        {"minus zero", "i-0e", "i0e"},
        {"no digits reads as zero", "ie", "i0e"},
        {"digits stop at the first non-digit", "i12x9e", "i12e"},
        {"integer without e", "i42", "<none>"},
        {"integer saturates high", "i99999999999999999999e", "i9223372036854775807e"},
        {"integer saturates low", "i-99999999999999999999e", "i-9223372036854775808e"},
        {"string", "3:abc", "3:abc"},
        {"empty string", "0:", "0:"},
        {"string length with leading zeros", "003:abc", "3:abc"},
        {"binary string", std::string("3:a\0b", 5), std::string("3:a\0b", 5)},
        {"string without colon", "3abc", "<none>"},
        {"non-digit before colon", "3x:abc", "<none>"},
        {"string longer than the data", "9:abc", "<none>"},
        {"length too large for 64 bits", "99999999999999999999:x", "<none>"},
        {"length just past 63 bits", "9223372036854775808:x", "<none>"},
        {"list", L({I(1), S("a")}), L({I(1), S("a")})},
        {"empty list", "le", "le"},
        {"list cut off keeps what was read", "li1ei2e", "li1ei2ee"},
        {"list with undecodable element", "li1exe", "<none>"},
        {"dictionary sorted on encode", D({{"b", I(2)}, {"a", I(1)}}),
         D({{"a", I(1)}, {"b", I(2)}})},
        {"prefix key sorts first", D({{"ab", I(1)}, {"a", I(2)}}), D({{"a", I(2)}, {"ab", I(1)}})},
        {"keys compare as unsigned bytes", D({{"\xff", I(1)}, {"z", I(2)}}),
         D({{"z", I(2)}, {"\xff", I(1)}})},
        {"duplicate key: last wins", D({{"a", I(1)}, {"a", I(2)}}), D({{"a", I(2)}})},
        {"duplicates apart and out of order: the last of each wins",
         D({{"b", I(1)}, {"a", I(2)}, {"b", I(3)}, {"c", I(4)}, {"a", I(5)}, {"b", I(6)}}),
         D({{"a", I(5)}, {"b", I(6)}, {"c", I(4)}})},
        {"NUL key and space key are one key", D({{"a b", I(1)}, {std::string("a\0b", 3), I(2)}}),
         D({{"a b", I(2)}})},
        {"dictionary cut off keeps what was read", "d1:ai1e", "d1:ai1ee"},
        {"key at the end without value is dropped", "d1:ai1e1:b", "d1:ai1ee"},
        {"NUL in key becomes a space", std::string("d3:a\0bi1ee", 10), "d3:a bi1ee"},
        {"integer key fails", "di1ei2ee", "<none>"},
        {"list key fails", "dlei2ee", "<none>"},
        {"undecodable value fails", "d1:axe", "<none>"},
        {"unknown byte", "x", "<none>"},
        {"bytes after the element are ignored", "i1etrailing", "i1e"},
        // Containers step by canonical length: the leading zero puts the list one byte short,
        // on the 'e' of i042e, which closes it early.
        {"leading zero throws a list out of step", "li042ei7ee", "li42ee"},
        // Here the misstep lands on 'c', which is no element, so everything fails.
        {"leading zero length throws a dictionary out of step", "d1:a03:abc1:bi1ee", "<none>"},
    };
    for (const Case& c : cases) {
        // The name is printed on failure, since the inputs alone can be unreadable.
        EXPECT_EQ(RoundTrip(c.input), c.canonical) << c.name;
    }
}

TEST(DecodeElement, ElementClassesAndLengths) {
    AtomPtr integer = Decode("i-123e");
    ASSERT_TRUE(integer);
    EXPECT_TRUE(integer->IsLong());
    EXPECT_FALSE(integer->IsInteger());
    EXPECT_EQ(integer->ToText(), "-123");
    // For a number DataLength counts the characters of its text, here the four of "-123"; the
    // canonical length adds the 'i' and the 'e', which makes 6.
    EXPECT_EQ(integer->DataLength(), 4);
    EXPECT_EQ(integer->CanonicalLength(), 6);

    AtomPtr text = Decode(std::string("5:a\0b\0c", 7));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->IsString());
    // ToText shows NUL bytes as spaces while Bytes keeps them, so binary data must be taken from
    // Bytes. The canonical length is 5 data bytes plus the 2 of "5:".
    EXPECT_EQ(text->ToText(), "a b c");
    EXPECT_EQ(static_cast<const CAtomString&>(*text).Bytes(), std::string("a\0b\0c", 5));
    EXPECT_EQ(text->DataLength(), 5);
    EXPECT_EQ(text->CanonicalLength(), 7);

    AtomPtr dict = Decode(D({{"list", L({I(10), S("xyz")})}, {"k", S("")}}));
    ASSERT_TRUE(dict);
    EXPECT_TRUE(dict->IsDictionary());
    // Containers have no data or text of their own; only their canonical length covers what is
    // inside them.
    EXPECT_EQ(dict->DataLength(), 0);
    EXPECT_EQ(dict->ToText(), "");
    EXPECT_EQ(dict->CanonicalLength(), static_cast<std::int64_t>(EncodeCanonical(*dict).size()));
    // Find gives a bare pointer into the dictionary, valid only while the element stays there.
    const CAtom* list = static_cast<const CAtomDicti&>(*dict).Find("list");
    ASSERT_TRUE(list && list->IsList());
    EXPECT_EQ(static_cast<const CAtomList*>(list)->Size(), 2u);
}

TEST(DecodeElement, OffsetsOutsideTheDataGiveNothing) {
    const std::string bytes = "i1e";
    // Offset 3 equals the size, so it is already one past the last byte. Offset 2 in the last
    // check lands on the 'i' behind two junk bytes, and that decodes.
    EXPECT_FALSE(Decode(bytes, 3));
    EXPECT_FALSE(Decode(bytes, 100));
    EXPECT_FALSE(Decode(bytes, -1));
    EXPECT_FALSE(Decode(""));
    EXPECT_TRUE(Decode("xxi5e", 2));
}

TEST(DecodeElement, NeverReadsPastTheData) {
    // The buffer is cut right after every prefix of a valid element; AddressSanitizer (the
    // asan preset) turns any read past the end into a failure.
    const std::string full = D({{"a", L({I(1), S("hello")})}, {"b", S("xyz")}});
    for (std::size_t n = 0; n <= full.size(); ++n) {
        // A heap block of exactly n bytes puts the end of the allocation at the cut. A std::string
        // would not do, because its terminating NUL is a readable byte past the data.
        auto* copy = new std::uint8_t[n];
        std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n), copy);
        AtomPtr atom = DecodeElement(copy, static_cast<std::int64_t>(n), 0);
        if (atom) {
            // A cut can leave both the list and the dictionary open, and encoding gives each its
            // closing 'e' back, hence the two bytes of slack.
            EXPECT_LE(EncodeCanonical(*atom).size(), full.size() + 2) << n;
        }
        delete[] copy;
    }
}

TEST(Atoms, DictionaryKeepsItsLengthThroughReplaceAndCopy) {
    CAtomDicti dict;
    dict.Set("a", std::make_unique<CAtomString>("12345"));
    // Replacing "12345", 7 bytes encoded, by 7, 3 bytes encoded, must take the old value's length
    // out again. The total is 1 + 3 + 3 + 3 + 4 + 1 = 15; with the old value still counted it
    // would be 22.
    dict.Set("a", std::make_unique<CAtomLong>(7));
    dict.Set("b", std::make_unique<CAtomInt>(-1));
    EXPECT_EQ(EncodeCanonical(dict), "d1:ai7e1:bi-1ee");
    EXPECT_EQ(dict.CanonicalLength(), 15);

    CAtomDicti copy(dict);
    EXPECT_EQ(EncodeCanonical(copy), EncodeCanonical(dict));
    // CAtomInt and CAtomLong encode alike, so comparing encodings cannot show a changed class; it
    // has to be asked for.
    EXPECT_TRUE(copy.Find("b")->IsInteger()) << "a copy keeps each element's class";
    EXPECT_TRUE(copy.Find("a")->IsLong());

    dict.Clear();
    EXPECT_TRUE(dict.IsEmpty());
    EXPECT_EQ(EncodeCanonical(dict), "de");
    EXPECT_EQ(EncodeCanonical(copy), "d1:ai7e1:bi-1ee") << "the copy is deep";
}

TEST(Atoms, DecodedTreesStayUsableWhenChangedCopiedAndMoved) {
    // Below its root a decoded tree lives in one arena the root owns; elements added by hand
    // are owned one by one. Both kinds must survive changes, copies and moves, and be freed
    // exactly once (the asan preset checks that).
    AtomPtr root = Decode(D({{"a", L({I(1), S("x")})}, {"c", D({{"k", S("v")}})}}));
    ASSERT_TRUE(root && root->IsDictionary());
    auto& dict = static_cast<CAtomDicti&>(*root);
    const CAtom* inner = dict.Find("c");
    // This replaces an element from the arena by one added by hand; the second Set of "b" replaces
    // one that was itself added by hand. The two kinds are freed differently.
    dict.Set("a", std::make_unique<CAtomLong>(5));
    dict.Set("b", std::make_unique<CAtomString>("new"));
    dict.Set("b", std::make_unique<CAtomString>("newer"));
    const std::string expected = D({{"a", I(5)}, {"b", S("newer")}, {"c", D({{"k", S("v")}})}});
    EXPECT_EQ(EncodeCanonical(dict), expected);
    EXPECT_EQ(dict.CanonicalLength(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(dict.Find("c"), inner) << "changing the root leaves the elements below in place";

    // The copy must be taken before the move empties dict. dict is a reference to *root, so its
    // emptiness has to be checked before root is reset.
    AtomPtr copy = CloneAtom(dict);
    CAtomDicti moved(std::move(dict));
    EXPECT_TRUE(dict.IsEmpty());
    root.reset();
    EXPECT_EQ(EncodeCanonical(*copy), expected) << "a copy outlives its source";
    EXPECT_EQ(EncodeCanonical(moved), expected);
    EXPECT_EQ(moved.Find("c"), inner) << "a move takes the arena along";

    AtomPtr list = Decode(L({I(1), L({})}));
    ASSERT_TRUE(list);
    // Adds a hand-made atom behind two decoded ones. The clone then has to keep all three when the
    // source is cleared, with the CAtomInt at index 2 still of its own class.
    static_cast<CAtomList&>(*list).Append(std::make_unique<CAtomInt>(-3));
    EXPECT_EQ(EncodeCanonical(*list), "li1elei-3ee");
    const AtomPtr listCopy = CloneAtom(*list);
    EXPECT_TRUE(static_cast<const CAtomList&>(*listCopy).At(2)->IsInteger());
    static_cast<CAtomList&>(*list).Clear();
    EXPECT_EQ(EncodeCanonical(*list), "le");
    EXPECT_EQ(EncodeCanonical(*listCopy), "li1elei-3ee");
}

TEST(Atoms, DeepHandBuiltChainIsDestroyedWithoutRecursion) {
    AtomPtr chain = std::make_unique<CAtomList>();
    // Each round wraps the chain in one more list. If destroying a list destroyed its child by a
    // nested call, 200,000 levels could exhaust the stack.
    for (int i = 0; i < 200'000; ++i) {
        auto outer = std::make_unique<CAtomList>();
        outer->Append(std::move(chain));
        chain = std::move(outer);
    }
    // 200,000 wraps around the first list make 200,001 lists, each encoded as "le", two bytes
    // apart from its content.
    EXPECT_EQ(chain->CanonicalLength(), 2 * 200'001);
    chain.reset();
}

TEST(Atoms, ListShuffleKeepsTheElements) {
    CAtomList list;
    for (int i = 0; i < 50; ++i) list.Append(std::make_unique<CAtomLong>(i));
    const std::int64_t length = list.CanonicalLength();
    list.Shuffle();
    EXPECT_EQ(list.CanonicalLength(), length);
    std::vector<std::int64_t> values;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        values.push_back(static_cast<const CAtomLong*>(list.At(i))->Value());
    }
    // The shuffled order is random, so the test only sorts the values and checks that 0 to 49 each
    // occur once.
    std::sort(values.begin(), values.end());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
}

TEST(DecodeElement, MillionNestedListsDecodeCopyEncodeAndDestroy) {
    // Deep enough that one stack frame per level would overflow a usual stack in any of the steps
    // below: decode, measure, clone, encode or destroy.
    constexpr std::size_t depth = 1'000'000;
    const std::string nested = std::string(depth, 'l') + std::string(depth, 'e');
    AtomPtr atom = Decode(nested);
    ASSERT_TRUE(atom);
    EXPECT_EQ(atom->CanonicalLength(), static_cast<std::int64_t>(2 * depth));
    AtomPtr copy = CloneAtom(*atom);
    EXPECT_EQ(EncodeCanonical(*copy), nested);
    atom.reset();
    copy.reset();

    // Cut off half way: every open list is kept.
    AtomPtr cut = Decode(std::string(depth, 'l'));
    ASSERT_TRUE(cut);
    // The input has only the opening half, yet the length is 2 * depth because each kept list
    // counts its missing 'e' as well.
    EXPECT_EQ(cut->CanonicalLength(), static_cast<std::int64_t>(2 * depth));

    // A failure deep down unwinds every open container without recursion.
    EXPECT_FALSE(Decode(std::string(depth, 'd') + "x"));
}

TEST(DecodeElement, HostileDigitRunsStayFast) {
    // A list that falls out of step inside a long run of zeros lands in it again and again;
    // the reader must not rescan the run each time (this would take minutes if it did).
    // Every step reads "0...0:" as an empty string and moves on by two bytes.
    const std::string input = "l" + std::string(400'001, '0') + ":e";
    AtomPtr atom = Decode(input);
    ASSERT_TRUE(atom);
    // The zeros fill offsets 1 to 400,001, so elements start at 1, 3, 5 and so on up to 400,001,
    // which makes 200,001. The next step lands on the 'e' that closes the list.
    EXPECT_EQ(static_cast<const CAtomList&>(*atom).Size(), 200'001u);

    // The same trap for integers: each 'i' has its 'e' only at the far end and no digits, so it
    // reads as 0 and the list steps on by three bytes, the length of "i0e". Searching afresh for
    // the 'e' each time would take quadratic time.
    const std::string eless = "l" + std::string(2'000'000, 'i') + "e";
    EXPECT_TRUE(Decode(eless));
}
