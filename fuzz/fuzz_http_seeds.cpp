// Writes the seeds of fuzz_http into a folder: every answer of the reader's table of cases,
// whole and cut into pieces, in the fuzz target's input layout.
// Usage: fuzz_http_seeds FOLDER

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "httpanswers.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_http_seeds FOLDER\n");
        return 2;
    }
    int written = 0;
    for (const kefan::testing::HttpAnswerCase& c : kefan::testing::HttpAnswerCases()) {
        // The cap's index in the target's list: 10 or 1 MiB.
        const char cap = c.cap == 10 ? 0 : 1;
        const std::string whole = std::string{cap, 0} + c.answer;
        // Three cuts of 1, 5 and 17 bytes.
        const std::string cut = std::string{cap, 3, 1, 0, 5, 0, 17, 0} + c.answer;
        for (const std::string* seed : {&whole, &cut}) {
            const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(written++);
            std::ofstream out(path, std::ios::binary);
            out.write(seed->data(), static_cast<std::streamsize>(seed->size()));
            if (!out) {
                std::fprintf(stderr, "fuzz_http_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    // Two answers of about 1 MiB, the largest input the target is run on: a length and chunks.
    const std::string large(1000000, 'x');
    std::string chunks;
    for (int i = 0; i < 244; ++i) chunks += "1000\r\n" + std::string(4096, 'x') + "\r\n";
    const std::string largeSeeds[] = {
        std::string{1, 0} + "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + large,
        std::string{1, 2, 0, 16, 1, 0} + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
            chunks + "0\r\n\r\n",
    };
    for (const std::string& seed : largeSeeds) {
        const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(written++);
        std::ofstream(path, std::ios::binary)
            .write(seed.data(), static_cast<std::streamsize>(seed.size()));
    }
    std::printf("fuzz_http_seeds: %d seeds\n", written);
    return 0;
}
