#pragma once

// Answers a server may send to a GET, each with what the program's HTTP reader makes of it:
// one table for every caller of the reader (the reader itself, the configuration read, the
// update download) and the seeds of its fuzz target.

#include <cstdint>
#include <string>
#include <vector>

#include "system/httpreader.h"

namespace kefan::testing {

struct HttpAnswerCase {
    const char* name;
    std::string answer;               // what the server sends before it closes the connection
    HttpResponseReader::State state;  // Done or Failed, once the connection has closed
    HttpResponseReader::Failure failure = HttpResponseReader::Failure::None;
    int status = 200;            // of an answer that did not fail
    std::string body;            // of an answer that did not fail
    std::string codings;         // the transfer codings left on the body
    bool byClose = false;        // the outcome comes only with the close
    std::int64_t cap = 1 << 20;  // the most body bytes the caller takes
};

const std::vector<HttpAnswerCase>& HttpAnswerCases();

}  // namespace kefan::testing
