#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kefan {

// One HTTP/1.x answer to a GET, read as its bytes arrive. It keeps the body and nothing else
// of size: the head, a chunk's size line and the trailers each have a small limit, and a body
// that would pass maxBodyBytes fails before it is taken, so memory stays within the cap and
// those limits whatever the server sends. Interim answers (1xx) are skipped.
class HttpResponseReader {
public:
    enum class State { Head, Body, Done, Failed };

    explicit HttpResponseReader(std::int64_t maxBodyBytes);

    // The next bytes of the connection. Bytes after the end of the answer are ignored.
    State Feed(std::string_view bytes);
    // The server closed the connection: a body without a length ends here; an answer cut
    // short anywhere else fails.
    State End();

    State Current() const { return m_state; }
    int Status() const { return m_status; }
    // The Location header's value, "" without one.
    const std::string& Location() const { return m_location; }
    std::string TakeBody();

    static constexpr std::size_t kMaxHeadBytes = 64 << 10;
    static constexpr std::size_t kMaxChunkLineBytes = 4 << 10;
    static constexpr std::size_t kMaxTrailerBytes = 64 << 10;

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class Step { StatusLine, HeaderLine, ChunkSize, ChunkData, ChunkEnd, Trailer, Data };

    // Takes a line ending in LF (a CR before it dropped) from the front of bytes. False while
    // the line is incomplete; fails the answer when it grows over limit.
    bool TakeLine(std::string_view& bytes, std::size_t limit, std::string& line);
    void StatusLine(const std::string& line);
    void HeaderLine(const std::string& line);
    void HeadEnded();
    void ChunkSizeLine(const std::string& line);
    void TakeData(std::string_view& bytes);
    void Fail();

    std::int64_t m_maxBody;
    State m_state = State::Head;
    Step m_step = Step::StatusLine;
    Framing m_framing = Framing::None;
    std::string m_line;              // the line being read, without its end
    std::size_t m_sectionBytes = 0;  // of the head or the trailers so far
    int m_status = 0;
    std::string m_location;
    std::string m_transferEncoding;
    std::string m_contentLength;
    std::string* m_lastHeader = nullptr;  // a folded line continues it; null when not kept
    std::int64_t m_remaining = 0;         // of the body or the current chunk
    std::string m_body;
};

}  // namespace kefan
