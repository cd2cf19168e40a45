// What a kept body of unknown length costs, from the kernel's own count (Linux only).

#include <gtest/gtest.h>

#include <string>

#include "../support/memory.h"
#include "system/httpreader.h"

using namespace kefan;

namespace {

// Grown piece by piece, a body would leave each smaller block behind and touch about twice
// what it holds.
TEST(HttpAnswerMemory, ABodyOfUnknownLengthCostsTheCapNotTwice) {
    const std::int64_t cap = 8 << 20;
    const std::string piece(64 << 10, 'x');
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "until the close");
        PeakMemory peak;
        HttpAnswerReader reader({.maxBodyBytes = cap});
        reader.Feed(chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                            : "HTTP/1.0 200 OK\r\n\r\n");
        for (std::int64_t taken = 0; taken < cap;
             taken += static_cast<std::int64_t>(piece.size())) {
            if (chunked) reader.Feed("10000\r\n");
            reader.Feed(piece);
            if (chunked) reader.Feed("\r\n");
        }
        chunked ? reader.Feed("0\r\n\r\n") : reader.End();
        EXPECT_EQ(reader.Reader().Current(), HttpResponseReader::State::Done);
        EXPECT_EQ(reader.TakeBody().size(), static_cast<std::size_t>(cap));
        // A quarter over: twice would be far past it, and AddressSanitizer's shadow of an
        // eighth stays within it.
        EXPECT_LT(peak.GrowthBytes(), cap + cap / 4);
    }
}

}  // namespace
