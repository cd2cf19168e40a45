// The reader of an HTTP answer, fed the bytes of a connection whole and a byte at a time.

#include "platform/net/httpresponse.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../support/memory.h"

using namespace kefan;
using State = HttpResponseReader::State;

namespace {

// What a reader holds once the bytes are in, copied out because the reader itself ends with Read.
// A failed answer leaves its body empty in the tables below, and its status is not compared.
struct Outcome {
    State state;
    int status = 0;
    std::string body;
    std::string location;
};

// Feeds the answer in pieces of the given size; closed: the server then closes.
Outcome Read(const std::string& answer, std::size_t piece, bool closed, std::int64_t cap) {
    HttpResponseReader reader(cap);
    // substr cuts the last piece to what is left, so a piece larger than the answer feeds it whole
    // in one call, and an empty answer feeds nothing. The piece must not be zero, or the loop
    // would not advance. Feeding goes on after the reader is done or has failed, so that state has
    // to survive further bytes.
    for (std::size_t at = 0; at < answer.size(); at += piece) {
        reader.Feed(std::string_view(answer).substr(at, piece));
    }
    // The close comes after the last byte. It completes a body without a length, but fails one
    // that is short of its length, such as "hel" of 5.
    if (closed) reader.End();
    Outcome outcome{reader.Current(), reader.Status(), {}, reader.Location()};
    // Taken last, after the state, status and location have been read, so that taking the body
    // cannot affect them.
    outcome.body = reader.TakeBody();
    return outcome;
}

// Ends with the blank line that closes the head, so a case appends its first chunk line directly.
const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(HttpResponse, AnswersByTheirFraming) {
    struct Case {
        const char* name;
        std::string answer;
        bool closed;  // the server closes after the answer
        State state;
        std::string body;
        int status = 200;  // of an answer that did not fail
    };
    // The explicit length keeps the zero byte: built from the literal alone, the string would stop
    // at "a" and fall short of the 3 bytes its case announces.
    const std::string withZero("a\0b", 3);
    const std::vector<Case> cases = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::Done,
         "hello"},
        {"length, then bytes past the answer",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n", false, State::Done,
         "ok"},
        {"length, cut short", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true,
         State::Failed, ""},
        {"length of zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, State::Done, ""},
        {"bytes kept as they are", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n" + withZero, false,
         State::Done, withZero},
        {"a length repeated with the same value",
         "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok", false,
         State::Done, "ok"},
        {"lengths that differ",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", false,
         State::Failed, ""},
        {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false,
         State::Failed, ""},
        {"no length: the close ends it", "HTTP/1.0 200 OK\r\n\r\nall of it", true, State::Done,
         "all of it"},
        {"no length, not closed yet", "HTTP/1.0 200 OK\r\n\r\nall of", false, State::Body,
         "all of"},
        {"chunked", kChunkedHead + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", false, State::Done,
         "hello world"},
        {"chunked, sizes in capitals, extensions and trailers",
         kChunkedHead + "A;name=\"v\"\r\n0123456789\r\n0 ; last\r\nExpires: 0\r\nX: y\r\n\r\n",
         false, State::Done, "0123456789"},
        {"chunked, cut before the last chunk", kChunkedHead + "5\r\nhello\r\n", true, State::Failed,
         ""},
        {"chunked, cut inside the trailers", kChunkedHead + "0\r\nExpires: 0\r\n", true,
         State::Failed, ""},
        {"chunked, data longer than its size", kChunkedHead + "3\r\nhello\r\n0\r\n\r\n", false,
         State::Failed, ""},
        {"chunked, no size", kChunkedHead + "\r\nhello\r\n", false, State::Failed, ""},
        {"chunked, a size that is no number", kChunkedHead + "zz\r\nhello\r\n", false,
         State::Failed, ""},
        {"chunked, a size that would overflow",
         kChunkedHead + "10000000000000000000000000000001\r\nx", false, State::Failed, ""},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2\r\nok\r\n0\r\n\r\n",
         false, State::Done, "ok"},
        {"chunked on a folded line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip,\r\n chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         false, State::Done, "ok"},
        {"another coding last: the close ends it",
         "HTTP/1.1 200 OK\r\ntransfer-ENCODING: chunked, gzip\r\n\r\n2\r\nok", true, State::Done,
         "2\r\nok"},
        {"an interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
         State::Done, "ok"},
        {"a switch of protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, State::Failed,
         ""},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, State::Done, "", 204},
        {"error page", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", false,
         State::Done, "gone", 404},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, State::Done, "ok"},
        {"no reason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", false, State::Done, "ok"},
        {"cut inside the head", "HTTP/1.1 200 OK\r\nContent-Le", true, State::Failed, ""},
        {"nothing at all", "", true, State::Failed, ""},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false, State::Failed, ""},
        {"another version", "HTTP/2 200\r\n\r\n", false, State::Failed, ""},
        {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", false, State::Failed, ""},
        {"a space before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nok", false,
         State::Failed, ""},
    };
    for (const Case& c : cases) {
        // One more than the size feeds the whole answer at once and is never zero, even for the
        // empty answer. The second pass splits every line end and chunk size between calls, so the
        // reader must carry its parsing across them.
        for (const std::size_t piece : {c.answer.size() + 1, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (piece == 1 ? ", a byte at a time" : ", whole"));
            // A cap of 1 MiB is far above these bodies, so a failure here comes from the framing
            // and not from the size.
            const Outcome outcome = Read(c.answer, piece, c.closed, 1 << 20);
            EXPECT_EQ(outcome.state, c.state);
            // Also compared for an unfinished answer, whose bytes so far can be taken, and for a
            // failed one, which must give out nothing even if part of its body had arrived.
            EXPECT_EQ(outcome.body, c.body);
            if (c.state != State::Failed) {
                EXPECT_EQ(outcome.status, c.status);
            }
        }
    }
}

TEST(HttpResponse, RedirectKeepsItsLocation) {
    const Outcome outcome =
        Read("HTTP/1.1 302 Found\r\nLocation: /cvp/gg.txt?v=1\r\nContent-Length: 0\r\n\r\n", 1,
             false, 100);
    // A redirect is an ordinary finished answer: the reader reports the status and the address as
    // written, still relative and with its query, and leaves following it to the caller.
    EXPECT_EQ(outcome.state, State::Done);
    EXPECT_EQ(outcome.status, 302);
    EXPECT_EQ(outcome.location, "/cvp/gg.txt?v=1");
}

// Every part of an answer has a limit, reached before the bytes past it are taken.
TEST(HttpResponse, NothingGrowsPastItsLimit) {
    struct Case {
        const char* name;
        std::string answer;
        bool closed;
        State state;
    };
    // 1000 is 3e8 in hexadecimal, the chunk size used below; the two must change together.
    const std::int64_t cap = 1000;
    const std::string head = "HTTP/1.1 200 OK\r\n";
    const std::string line(HttpResponseReader::kMaxHeadBytes, 'a');
    // The failing cases are not closed, so the failure must come from the limit itself and not
    // from an answer cut short. A length or chunk size over the cap fails on its announcement,
    // before any of its data is fed.
    const std::vector<Case> cases = {
        {"length at the cap", head + "Content-Length: 1000\r\n\r\n" + std::string(1000, 'x'), false,
         State::Done},
        {"length over the cap", head + "Content-Length: 1001\r\n\r\n", false, State::Failed},
        {"chunked to the cap", kChunkedHead + "3e8\r\n" + std::string(1000, 'x') + "\r\n0\r\n\r\n",
         false, State::Done},
        {"chunked a byte over the cap",
         kChunkedHead + "3e8\r\n" + std::string(1000, 'x') + "\r\n1\r\n", false, State::Failed},
        {"no length to the cap", "HTTP/1.0 200 OK\r\n\r\n" + std::string(1000, 'x'), true,
         State::Done},
        {"no length a byte over the cap", "HTTP/1.0 200 OK\r\n\r\n" + std::string(1001, 'x'), false,
         State::Failed},
        {"a head line without end", head + "X: " + line, false, State::Failed},
        {"many head lines",
         head +
             [] {
                 // Each line is only 6 bytes, so this fails only if the head is counted as a whole
                 // and not line by line.
                 std::string lines;
                 while (lines.size() <= HttpResponseReader::kMaxHeadBytes) lines += "X: y\r\n";
                 return lines;
             }(),
         false, State::Failed},
        {"a chunk line without end",
         kChunkedHead + "1;" + std::string(HttpResponseReader::kMaxChunkLineBytes, 'e'), false,
         State::Failed},
        {"trailers without end",
         kChunkedHead + "0\r\nX: " + std::string(HttpResponseReader::kMaxTrailerBytes, 't'), false,
         State::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 4096 bytes a piece, the answers around the 1000-byte cap arrive in a single call, so
        // the limit must hold inside one piece too.
        EXPECT_EQ(Read(c.answer, 4096, c.closed, cap).state, c.state);
    }
}

// Grown piece by piece, a body would leave each smaller block behind and touch about twice
// what it holds.
TEST(HttpResponse, ABodyOfUnknownLengthCostsTheCapNotTwice) {
    const std::int64_t cap = 8 << 20;
    // 64 KiB is 0x10000, the size written in the chunk lines below. The cap of 8 MiB is 128 such
    // pieces, so the body ends exactly at it.
    const std::string piece(64 << 10, 'x');
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "until the close");
        // Made anew for each framing and before the reader, so that what the reader allocates
        // falls within the measured growth.
        PeakMemory peak;
        HttpResponseReader reader(cap);
        reader.Feed(chunked ? kChunkedHead : "HTTP/1.0 200 OK\r\n\r\n");
        // Counts body bytes only; the chunk lines around them do not use up the cap.
        for (std::int64_t taken = 0; taken < cap; taken += piece.size()) {
            if (chunked) reader.Feed("10000\r\n");
            reader.Feed(piece);
            if (chunked) reader.Feed("\r\n");
        }
        chunked ? reader.Feed("0\r\n\r\n") : reader.End();
        EXPECT_EQ(reader.Current(), State::Done);
        // Taken before the memory is checked, so a second copy made in handing the body over would
        // count as well.
        EXPECT_EQ(reader.TakeBody().size(), static_cast<std::size_t>(cap));
        // The 1 MiB allowance puts the bound at 9 MiB, well under the 16 MiB or so that doubling
        // would touch.
        EXPECT_LT(peak.GrowthBytes(), cap + (1 << 20));
    }
}

TEST(HttpResponse, ChunkSizesCannotOverflow) {
    // With the largest possible cap, the cap cannot be what refuses a size.
    const std::int64_t noCap = std::numeric_limits<std::int64_t>::max();
    // 2^63 - 1, the largest signed 64-bit value, is accepted, and the reader waits for the data.
    EXPECT_EQ(Read(kChunkedHead + "7fffffffffffffff\r\n", 1, false, noCap).state, State::Body);
    // 2^64 would wrap to 0 in 64 bits and pass for the last chunk.
    EXPECT_EQ(Read(kChunkedHead + "10000000000000000\r\n", 1, false, noCap).state, State::Failed);
}

}  // namespace
