// Micro-benchmarks of the torrent reader: SHA-1 on both paths, and decoding plus hashing of
// large synthetic torrents held in memory.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "torrent/sha1.h"
#include "torrent/torrentfileinfo.h"

namespace {

void Sha1(benchmark::State& state, kefan::sha1::CompressFn compress) {
    const std::vector<std::uint8_t> data(16 << 20, 0x61);
    for (auto _ : state) {
        kefan::CSHA1 sha1(compress);
        sha1.Update(data.data(), data.size());
        sha1.Final();
        benchmark::DoNotOptimize(sha1.ReportHash(0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Sha1Portable(benchmark::State& state) { Sha1(state, kefan::sha1::CompressPortable); }

void Sha1Extensions(benchmark::State& state) {
    if (!kefan::sha1::HasShaExtensions()) {
        state.SkipWithError("no SHA extensions on this processor");
        return;
    }
    Sha1(state, kefan::sha1::CompressShaExtensions);
}

std::string Str(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

std::string ManyPieces(std::size_t pieces) {
    return "d4:infod6:lengthi" + std::to_string(pieces * 262144) + "e4:name9:movie.mkv" +
           "12:piece lengthi262144e6:pieces" + Str(std::string(pieces * 20, '\x33')) + "ee";
}

std::string ManyFiles(std::size_t files) {
    std::string list = "l";
    for (std::size_t i = 0; i < files; ++i) {
        list += "d6:lengthi" + std::to_string(1000 + i) + "e4:pathl" + Str("folder") +
                Str("file-" + std::to_string(i) + ".mp4") + "ee";
    }
    list += "e";
    return "d4:infod5:files" + list + "4:name4:many12:piece lengthi16384e6:pieces" +
           Str(std::string(20 * 1000, '\x44')) + "ee";
}

void Load(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto record =
            kefan::LoadTorrentInfoFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            static_cast<std::int64_t>(bytes.size()));
        benchmark::DoNotOptimize(record->infoHash);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void LoadManyPieces(benchmark::State& state) { Load(state, ManyPieces(2'000'000)); }
void LoadManyFiles(benchmark::State& state) { Load(state, ManyFiles(100'000)); }

}  // namespace

BENCHMARK(Sha1Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(Sha1Extensions)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadManyPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadManyFiles)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
