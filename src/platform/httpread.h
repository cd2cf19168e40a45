#pragma once

#include <cstdint>
#include <string>

namespace kefan {

// Limits of one HTTP read. The defaults are the program's; tests shorten them.
struct HttpReadLimits {
    int connectMs = 10'000;            // until the request has been sent
    int totalMs = 30'000;              // the whole read
    std::int64_t maxBodyBytes = 8 << 20;
};

// GET of an absolute URL, answered by the server itself (no cache either way), redirects
// followed up to 5 times. Returns the body whatever the status code, so an error page's body
// is the content; every failure (name, connection, transfer, time-out, a body over the limit)
// yields "". Blocks in a local event loop that takes no user input and runs no timer handlers.
std::string HttpRead(const std::string& url);

const HttpReadLimits& CurrentHttpReadLimits();
void SetHttpReadLimitsForTests(const HttpReadLimits& limits);

}  // namespace kefan
