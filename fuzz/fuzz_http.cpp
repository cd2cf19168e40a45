// The HTTP answer reader on arbitrary bytes, fed whole and cut at points the input chooses:
// it must never crash, read out of bounds or hit undefined behaviour, must come to the same
// answer however the bytes arrive, and must never hand out more body than the cap or the
// length allows.
//
// Input: one byte choosing the cap and the limits, one byte giving how many cuts follow (at
// most 15), two bytes for each cut (the length of a piece, little-endian), then the answer.

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "system/httpreader.h"

namespace {

using kefan::HttpAnswerReader;
using kefan::HttpReaderLimits;
using kefan::HttpResponseReader;

struct Outcome {
    HttpResponseReader::State state;
    HttpResponseReader::Failure failure;
    bool headDone;
    int status;
    HttpResponseReader::Framing framing;
    std::int64_t length;
    std::int64_t bodyBytes;
    std::string location;
    std::string codings;
    std::string body;

    bool operator==(const Outcome&) const = default;
};

Outcome OutcomeOf(const HttpResponseReader& reader, std::string body) {
    return {reader.Current(),      reader.Why(),           reader.HeadDone(),  reader.Status(),
            reader.BodyFraming(),  reader.ContentLength(), reader.BodyBytes(), reader.Location(),
            reader.OtherCodings(), std::move(body)};
}

void Check(bool holds) {
    if (!holds) std::abort();
}

// What must hold of an answer at any point, whatever the bytes.
void CheckBounds(const HttpResponseReader& reader, const std::string& body, std::int64_t cap) {
    const auto size = static_cast<std::int64_t>(body.size());
    Check(size == reader.BodyBytes());
    Check(size <= cap);
    if (reader.ContentLength() >= 0) Check(size <= reader.ContentLength());
    if (reader.Current() == HttpResponseReader::State::Done) {
        Check(reader.HeadDone());
        if (reader.ContentLength() >= 0) Check(size == reader.ContentLength());
    }
    if (!reader.HeadDone()) Check(size == 0);
}

// Feeds the answer in the given pieces (the rest in one), checking the bounds after each;
// then the close.
Outcome Read(std::string_view answer, const std::vector<std::size_t>& pieces,
             const HttpReaderLimits& limits, Outcome* beforeClose) {
    HttpResponseReader reader(limits);
    std::string body;
    for (const std::size_t piece : pieces) {
        const std::size_t take = std::min(piece, answer.size());
        reader.Feed(answer.substr(0, take), body);
        answer.remove_prefix(take);
        CheckBounds(reader, body, limits.maxBodyBytes);
    }
    reader.Feed(answer, body);
    CheckBounds(reader, body, limits.maxBodyBytes);
    *beforeClose = OutcomeOf(reader, body);
    reader.End();
    CheckBounds(reader, body, limits.maxBodyBytes);
    return OutcomeOf(reader, std::move(body));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    constexpr std::int64_t kCaps[] = {10, 1 << 20, 0,
                                      1,  1000,    std::numeric_limits<std::int64_t>::max()};
    HttpReaderLimits limits{.maxBodyBytes = kCaps[(data[0] & 7) % 6]};
    if (data[0] & 8) {
        limits.maxHeadBytes = 64;
        limits.maxChunkLineBytes = 8;
        limits.maxTrailerBytes = 16;
    }
    const std::size_t cuts = data[1] & 15;
    std::size_t at = 2;
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < cuts && at + 2 <= size; ++i, at += 2) {
        pieces.push_back(data[at] | static_cast<std::size_t>(data[at + 1]) << 8);
    }
    const std::string_view answer(reinterpret_cast<const char*>(data) + at, size - at);

    Outcome wholeBeforeClose{};
    const Outcome whole = Read(answer, {}, limits, &wholeBeforeClose);
    Outcome cutBeforeClose{};
    const Outcome cut = Read(answer, pieces, limits, &cutBeforeClose);
    Check(cut == whole);
    Check(cutBeforeClose == wholeBeforeClose);
    if (answer.size() <= 4096) {
        std::vector<std::size_t> bytes(answer.size(), 1);
        Outcome byteBeforeClose{};
        Check(Read(answer, bytes, limits, &byteBeforeClose) == whole);
        Check(byteBeforeClose == wholeBeforeClose);
    }
    // The kept body is the body handed out.
    HttpAnswerReader kept(limits);
    kept.Feed(answer);
    kept.End();
    Check(kept.Reader().Current() == whole.state);
    if (whole.state == HttpResponseReader::State::Done) Check(kept.TakeBody() == whole.body);
    return 0;
}
