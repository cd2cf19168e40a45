#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kefan {

// What one answer may take, set by the caller.
struct HttpReaderLimits {
    std::int64_t maxBodyBytes = 0;
    // The status lines and fields of all heads of one exchange together, interim answers
    // included, their line ends counted: interim answers cannot come forever.
    std::size_t maxHeadBytes = 64 << 10;
    // A chunk-size line, or the line end after a chunk's data, with its own line end.
    std::size_t maxChunkLineBytes = 4 << 10;
    // The trailer fields after the last chunk, with the empty line that ends them.
    std::size_t maxTrailerBytes = 64 << 10;
};

// One HTTP/1.x answer to a GET, read as its bytes arrive, in pieces of any size. It keeps
// nothing of size but the line being read, which has its limit; the body is handed out as it
// comes, and a body that would pass the cap fails before a byte past it is handed out.
//
// Lenient where common clients are: a line may end in LF alone; blanks before a field's colon
// are dropped; a field name with a blank inside, or a line without a colon, is a field nobody
// knows; folded lines continue the field before them; blank lines before the status line and
// interim answers (1xx) are skipped. Strict where a misread would take the wrong bytes for the
// body: lengths that differ, a length that is empty or not all digits, a NUL in the head, a
// chunk line that is no size, a switch of protocols (101). Transfer codings frame the body as
// chunks only when "chunked" comes last; otherwise it runs to the close.
class HttpResponseReader {
public:
    enum class State { Head, Body, Done, Failed };
    enum class Failure {
        None,
        Head,      // a head over its limit or with a NUL
        Status,    // no status line of HTTP/1.x, or a switch of protocols
        Framing,   // a length or a chunk that cannot be read
        TooLarge,  // a body that is, or would grow, past the cap
        Cut,       // the connection ended before the answer did
    };
    enum class Framing {
        Unknown,     // the head is not in yet
        None,        // no body: 204, 304
        Length,      // Content-Length
        Chunked,     // "chunked" as the last transfer coding
        UntilClose,  // the body runs to the end of the connection
    };

    HttpResponseReader() = default;
    explicit HttpResponseReader(const HttpReaderLimits& limits);

    // The next bytes of the connection; the body bytes among them are appended to body. Bytes
    // after the end of the answer are ignored.
    State Feed(std::string_view bytes, std::string& body);
    // The server closed the connection: a body that runs to the close ends here; an answer cut
    // short anywhere else fails.
    State End();

    State Current() const { return m_state; }
    Failure Why() const { return m_failure; }
    // Whether the final answer's head has been read (also when its framing then failed).
    bool HeadDone() const { return m_headDone; }
    // The final answer's status code, once HeadDone.
    int Status() const { return m_headDone ? m_status : 0; }
    Framing BodyFraming() const { return m_framing; }
    // The length the head gave, -1 without one.
    std::int64_t ContentLength() const { return m_framing == Framing::Length ? m_length : -1; }
    // Body bytes handed out so far.
    std::int64_t BodyBytes() const { return m_bodyBytes; }
    // The Location field's value, "" without one.
    const std::string& Location() const { return m_location; }
    // The transfer codings other than a last "chunked", lower case, as listed ("gzip"); "" when
    // there are none. They stay on the body: nothing here decodes them.
    const std::string& OtherCodings() const { return m_otherCodings; }

private:
    enum class Step { StatusLine, HeaderLine, ChunkSize, ChunkData, ChunkEnd, Trailer, Data };
    enum class Field { None, ContentLength, TransferEncoding, Location };

    bool TakeLine(std::string_view& bytes, std::size_t& used, std::size_t limit, Failure why);
    void StatusLine();
    void HeaderLine();
    void HeadEnded();
    void Framed();
    void ChunkSizeLine();
    void TakeData(std::string_view& bytes, std::string& body);
    void Fail(Failure why);

    HttpReaderLimits m_limits;
    State m_state = State::Head;
    Failure m_failure = Failure::None;
    Step m_step = Step::StatusLine;
    Framing m_framing = Framing::Unknown;
    bool m_headDone = false;
    std::string m_line;           // the line being read, its end included once it has come
    std::size_t m_headBytes = 0;  // of all heads so far
    std::size_t m_lineBytes = 0;  // of the chunk line being read
    std::size_t m_trailerBytes = 0;
    int m_status = 0;
    bool m_hasLength = false;
    std::string m_contentLength;  // the values of every Content-Length field, as one list
    std::string m_transferEncoding;
    std::string m_location;
    std::string m_otherCodings;
    Field m_lastField = Field::None;  // the one a folded line continues
    std::int64_t m_length = 0;
    std::int64_t m_remaining = 0;  // of the body or of the current chunk
    std::int64_t m_bodyBytes = 0;
};

// An answer read whole into memory, up to the cap: for callers that keep the body.
class HttpAnswerReader {
public:
    explicit HttpAnswerReader(const HttpReaderLimits& limits)
        : m_reader(limits), m_cap(limits.maxBodyBytes) {}

    HttpResponseReader::State Feed(std::string_view bytes);
    HttpResponseReader::State End();
    const HttpResponseReader& Reader() const { return m_reader; }
    // The body read so far; all of it once the state is Done.
    std::string TakeBody();

private:
    void Kept();

    HttpResponseReader m_reader;
    std::int64_t m_cap;
    std::string m_body;
    bool m_roomMade = false;
};

}  // namespace kefan
