// Inflate throughput of the kit (InflateToSink) against zlib's own streaming raw inflate, on the
// same level-8 deflate stream of formula XML read from the same page-cached file.
#include "BenchInputs.h"
#include "zipkit/RawInflate.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Sample {
    std::string path;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
};

std::string g_folder = "/tmp";
// Keyed by the uncompressed size asked for. A std::map never moves its nodes, so the references
// SampleOf hands out stay valid when other sizes are added later.
std::map<std::int64_t, Sample> g_samples;

// Builds the sample for a size on the first call and returns the same one afterwards, an empty
// path marking an entry that operator[] has just created. Both benchmarks therefore read one file
// per size, and they call this before their timed loop so that generating and writing the data is
// not measured.
const Sample& SampleOf(std::int64_t size)
{
    Sample& s = g_samples[size];
    if (s.path.empty()) {
        const std::string xml = bench::BenchInputs::XmlText(std::size_t(size), 1);
        const std::string data = bench::BenchInputs::RawDeflate(xml, 8);
        s.path = g_folder + "/obrenta-inflate-" + std::to_string(size) + ".deflate";
        std::FILE* f = std::fopen(s.path.c_str(), "wb");
        if (f) {
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
        }
        s.compressed = data.size();
        s.uncompressed = xml.size();
    }
    return s;
}

void BM_KitInflate(benchmark::State& state)
{
    const Sample& s = SampleOf(state.range(0));
    const QString path = QString::fromStdString(s.path);
    for (auto _ : state) {
        zipkit::InflateHandle* handle = nullptr;
        std::uint64_t produced = 0;
        // The file holds nothing but the deflate stream, so it starts at offset 0 and its
        // compressed length is the file's whole size. Opening and closing are inside the loop here
        // and in the zlib version, so both pay for them in every iteration.
        zipkit::Status r = zipkit::OpenRawInflate(&handle, path, 0, s.compressed);
        if (r.IsOk())
            r = zipkit::InflateToSink(handle, s.compressed, s.uncompressed, [&](const char* data, std::size_t size) {
                benchmark::DoNotOptimize(data);
                produced += size;
                return true;
            });
        zipkit::CloseInflate(handle);
        // A stream that ends early without an error status would look fast, so the byte count from
        // the sink must match as well.
        if (!r.IsOk() || produced != s.uncompressed)
            state.SkipWithError("the kit did not inflate the sample");
    }
    // The rate counts inflated bytes, not bytes read, in both benchmarks: 10 iterations of the 1
    // MiB sample count as 10 MiB whatever the ratio.
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.uncompressed));
    state.counters["ratio"] = double(s.uncompressed) / double(s.compressed);
}

// zlib's raw inflate as a program would write it without the kit: read() and inflate() through
// 256 KiB buffers.
void BM_ZlibInflate(benchmark::State& state)
{
    const Sample& s = SampleOf(state.range(0));
    std::vector<unsigned char> in(256 * 1024), out(256 * 1024);
    for (auto _ : state) {
        const int fd = ::open(s.path.c_str(), O_RDONLY);
        z_stream zs {};
        // Negative window bits select raw deflate; a positive value would make zlib expect its own
        // header and reject the stream.
        inflateInit2(&zs, -MAX_WBITS);
        int ret = Z_OK;
        while (ret == Z_OK) {
            // Refilled only once the input is used up, because inflate() also returns when the
            // output buffer is full, and reading then would overwrite input not yet decoded.
            if (zs.avail_in == 0) {
                const ssize_t got = ::read(fd, in.data(), in.size());
                if (got <= 0)
                    break;
                zs.next_in = in.data();
                zs.avail_in = uInt(got);
            }
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            ret = inflate(&zs, Z_NO_FLUSH);
            benchmark::DoNotOptimize(out.data());
        }
        // Leaving the loop on a short file keeps ret at Z_OK, so this test catches that case along
        // with decoding errors.
        if (ret != Z_STREAM_END || zs.total_out != s.uncompressed)
            state.SkipWithError("zlib did not inflate the sample");
        inflateEnd(&zs);
        ::close(fd);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.uncompressed));
}

void Sizes(benchmark::internal::Benchmark* b)
{
    // 64 KiB and 1 MiB are typical entries; 8 MiB is the largest inflated whole in memory; 32 MiB
    // always streams.
    for (std::int64_t size : { 64 << 10, 1 << 20, 8 << 20, 32 << 20 })
        b->Arg(size);
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_KitInflate)->Apply(Sizes);
BENCHMARK(BM_ZlibInflate)->Apply(Sizes);

int main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    // Initialize has taken its own flags out of argv, so at most the program name and the folder
    // remain.
    if (argc > 2) {
        std::fputs("Usage: bench_inflate [benchmark flags] [SCRATCH_FOLDER]\n", stderr);
        return 2;
    }
    // Must happen before the benchmarks run, since SampleOf builds its paths from the folder.
    if (argc == 2)
        g_folder = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Holds just the sizes that ran, so a filtered run removes only the files it made.
    for (const auto& [size, sample] : g_samples)
        std::remove(sample.path.c_str());
    return 0;
}
