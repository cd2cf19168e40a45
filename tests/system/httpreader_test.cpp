// The HTTP answer reader, fed the table of answers whole, a byte at a time and in uneven
// pieces, and at the limits its callers give it.

#include "system/httpreader.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "httpanswers.h"

using namespace kefan;
using kefan::testing::HttpAnswerCase;
using kefan::testing::HttpAnswerCases;
using State = HttpResponseReader::State;
using Failure = HttpResponseReader::Failure;
using Framing = HttpResponseReader::Framing;

namespace {

// As a body cap this rules nothing out that a signed 64-bit size can hold, so a TooLarge under it
// can only come from a number that does not fit.
constexpr std::int64_t kNoCap = std::numeric_limits<std::int64_t>::max();

// Only labels the trace. An answer of six bytes is fed whole with a piece of 7, and is then named
// as the seven-byte run.
const char* PieceName(std::size_t piece) {
    return piece == 1 ? "a byte at a time" : piece == 7 ? "seven bytes at a time" : "whole";
}

TEST(HttpReader, AnswersOfTheTable) {
    for (const HttpAnswerCase& c : HttpAnswerCases()) {
        // A piece one longer than the answer takes it in a single Feed, as substr clips the
        // excess. An empty answer is never fed at all and meets only End.
        for (const std::size_t piece : {c.answer.size() + 1, std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + PieceName(piece));
            // Both readers get the same bytes: this one hands the body out through Feed's second
            // argument as it arrives, the other keeps it until TakeBody.
            HttpResponseReader reader({.maxBodyBytes = c.cap});
            HttpAnswerReader whole({.maxBodyBytes = c.cap});
            std::string body;
            for (std::size_t at = 0; at < c.answer.size(); at += piece) {
                const std::string_view bytes = std::string_view(c.answer).substr(at, piece);
                reader.Feed(bytes, body);
                whole.Feed(bytes);
                ASSERT_LE(static_cast<std::int64_t>(body.size()), c.cap) << "never past the cap";
            }
            // Checked before End, so an answer that ought to finish by its own framing cannot pass
            // merely because the connection closed.
            if (c.byClose) {
                EXPECT_TRUE(reader.Current() == State::Head || reader.Current() == State::Body)
                    << "over before the close";
            } else {
                EXPECT_EQ(reader.Current(), c.state) << "the answer's own framing ends it";
            }
            // Also called on answers already Done or Failed: the close must not change an outcome
            // that was reached earlier.
            reader.End();
            whole.End();
            EXPECT_EQ(reader.Current(), c.state);
            EXPECT_EQ(reader.Why(), c.failure);
            EXPECT_EQ(whole.Reader().Current(), c.state);
            EXPECT_EQ(reader.BodyBytes(), static_cast<std::int64_t>(body.size()));
            // The streaming reader may have handed out bytes before the fault, so `body` is not
            // compared here; BodyBytes above must still count exactly those bytes.
            if (c.state == State::Failed) {
                EXPECT_EQ(whole.TakeBody(), "") << "a kept body goes with a failure";
                continue;
            }
            EXPECT_EQ(reader.Status(), c.status);
            EXPECT_EQ(body, c.body);
            EXPECT_EQ(whole.TakeBody(), c.body);
            EXPECT_EQ(reader.OtherCodings(), c.codings);
            if (reader.BodyFraming() == Framing::Length) {
                EXPECT_EQ(reader.ContentLength(), static_cast<std::int64_t>(body.size()));
            }
        }
    }
}

// How the head frames the body, from the head alone.
TEST(HttpReader, FramingOfTheHead) {
    struct Case {
        std::string fields;
        Framing framing;
        // What ContentLength() reports when the body is framed in another way.
        std::int64_t length = -1;
    };
    // 3000000000 does not fit a signed 32-bit int, and two equal Content-Length fields count as
    // one. A coding other than chunked marks no end of its own, so such a body runs until the
    // close.
    const std::vector<Case> cases = {
        {.fields = "Content-Length: 1234", .framing = Framing::Length, .length = 1234},
        {.fields = "Content-Length: 3000000000",
         .framing = Framing::Length,
         .length = 3'000'000'000},
        {.fields = "Content-Length: 1000000000000000000",
         .framing = Framing::Length,
         .length = 1'000'000'000'000'000'000},
        {.fields = "Content-Length: 9223372036854775807",
         .framing = Framing::Length,
         .length = std::numeric_limits<std::int64_t>::max()},
        {.fields = "Content-Length: 9\r\nContent-Length: 9",
         .framing = Framing::Length,
         .length = 9},
        {.fields = "Transfer-Encoding: chunked", .framing = Framing::Chunked},
        {.fields = "Transfer-Encoding: gzip", .framing = Framing::UntilClose},
        // Empty elements of a list do not count.
        {.fields = "Transfer-Encoding: , chunked ,", .framing = Framing::Chunked},
        {.fields = "Transfer-Encoding:", .framing = Framing::UntilClose},
        {.fields = "Server: x", .framing = Framing::UntilClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        HttpResponseReader reader({.maxBodyBytes = kNoCap});
        std::string body;
        // Only the head is fed and End is not called, so the state stays at Body for each framing.
        EXPECT_EQ(reader.Feed("HTTP/1.1 200 OK\r\n" + c.fields + "\r\n\r\n", body), State::Body);
        EXPECT_TRUE(reader.HeadDone());
        EXPECT_EQ(reader.BodyFraming(), c.framing);
        EXPECT_EQ(reader.ContentLength(), c.length);
    }
    HttpResponseReader past({.maxBodyBytes = kNoCap});
    std::string body;
    // 2^63, one more than the largest length in the table above.
    past.Feed("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", body);
    EXPECT_EQ(past.Why(), Failure::TooLarge) << "past 64 bits, not wrapped round";
}

TEST(HttpReader, RedirectKeepsItsLocation) {
    HttpResponseReader reader({.maxBodyBytes = 100});
    std::string body;
    // Each view points at the loop's own char, which is gone after the step, so the reader has to
    // gather names and values across Feed calls itself.
    for (const char c : std::string("HTTP/1.1 302 Found\r\nLocation: /a\r\nlocation:  /cvp/gg.txt"
                                    "?v=1 \r\nContent-Length: 0\r\n\r\n")) {
        reader.Feed(std::string_view(&c, 1), body);
    }
    EXPECT_EQ(reader.Current(), State::Done);
    EXPECT_EQ(reader.Status(), 302);
    EXPECT_EQ(reader.Location(), "/cvp/gg.txt?v=1") << "the last one, without its blanks";
}

TEST(HttpReader, ChunkSizesCannotOverflow) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string body;
    HttpResponseReader largest({.maxBodyBytes = kNoCap});
    EXPECT_EQ(largest.Feed(head + "7fffffffffffffff\r\n", body), State::Body);
    HttpResponseReader past({.maxBodyBytes = kNoCap});
    // This is 2^64: kept in 64 bits it would wrap to 0, which is the size that marks the last
    // chunk.
    EXPECT_EQ(past.Feed(head + "10000000000000000\r\n", body), State::Failed);
    EXPECT_EQ(past.Why(), Failure::TooLarge);
}

// The caller sets the limits; each holds at its own value, its line ends counted.
TEST(HttpReader, LimitsAreTheCallers) {
    // End is not called, so Done has to come from the framing. The head limit is a parameter
    // because the chunked head alone takes 47 bytes, more than the 38 tested first.
    const auto read = [](const std::string& answer, std::size_t headBytes) {
        HttpResponseReader reader({.maxBodyBytes = 100,
                                   .maxHeadBytes = headBytes,
                                   .maxChunkLineBytes = 8,
                                   .maxTrailerBytes = 12});
        std::string body;
        reader.Feed(answer, body);
        return reader.Current();
    };
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // 17 + 19 + 2 bytes.
    EXPECT_EQ(read("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 38), State::Done);
    // The second blank makes the head 39 bytes.
    EXPECT_EQ(read("HTTP/1.1 200 OK\r\nContent-Length:  2\r\n\r\nok", 38), State::Failed);
    // The size line is 6 + 2 = 8 bytes with its extension and line end; one more x makes 9.
    EXPECT_EQ(read(chunked + "2;xxxx\r\nok\r\n0\r\n\r\n", 1000), State::Done);
    EXPECT_EQ(read(chunked + "2;xxxxx\r\nok\r\n0\r\n\r\n", 1000), State::Failed);
    // The trailer limit counts the closing empty line too: 10 + 2 = 12 bytes, and 13 in the next
    // case.
    EXPECT_EQ(read(chunked + "0\r\nX: 12345\r\n\r\n", 1000), State::Done);
    EXPECT_EQ(read(chunked + "0\r\nX: 123456\r\n\r\n", 1000), State::Failed);
}

}  // namespace
