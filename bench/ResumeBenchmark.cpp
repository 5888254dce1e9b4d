// Cost of decoding a deflated XML part past damage (ResumeXml), against a plain zlib inflate of the
// same undamaged stream: formula XML at level 8, a 16-byte burst of random bytes in the middle.
#include "BenchInputs.h"
#include "deep/XmlSplicer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QByteArray>

#include <map>
#include <random>
#include <vector>

namespace {

// Times ResumeXml on a damaged stream and zlib's inflate on the whole one. SampleOf builds both
// streams once per size, and the two benchmarks share them. Both rates count uncompressed bytes,
// so they can be compared directly.
struct Sample {
    QByteArray xml;
    QByteArray compressed;
    QByteArray damaged;
};

const Sample& SampleOf(std::int64_t size)
{
    // Inserting into a std::map leaves its other elements in place, so a reference returned for
    // one size stays valid when another is added.
    static std::map<std::int64_t, Sample> samples;
    Sample& s = samples[size];
    if (s.xml.isEmpty()) {
        const std::string xml = bench::BenchInputs::XmlText(std::size_t(size), 1);
        const std::string data = bench::BenchInputs::RawDeflate(xml, 8);
        s.xml = QByteArray::fromStdString(xml);
        s.compressed = QByteArray::fromStdString(data);
        s.damaged = s.compressed;
        // The fixed seed gives the same burst in every run. In a stream of 10,000 bytes it covers
        // bytes 5,000 to 5,015; the first write detaches the shared copy, so `compressed` stays
        // whole.
        std::mt19937 random(7);
        for (qsizetype i = 0; i < 16; ++i)
            s.damaged[s.damaged.size() / 2 + i] = char(random());
    }
    return s;
}

void BM_ZlibInflate(benchmark::State& state)
{
    const Sample& s = SampleOf(state.range(0));
    std::vector<unsigned char> out(std::size_t(s.xml.size()));
    for (auto _ : state) {
        z_stream zs {};
        // Negative window bits select raw deflate, without a zlib header or checksum.
        inflateInit2(&zs, -MAX_WBITS);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.compressed.constData()));
        zs.avail_in = uInt(s.compressed.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * s.xml.size());
}

void BM_ResumePastBurst(benchmark::State& state)
{
    const Sample& s = SampleOf(state.range(0));
    // Declared outside the loop so that the counters below can report the last pass.
    recovery::ResumedStream r;
    for (auto _ : state) {
        r = recovery::ResumeXml(s.damaged, quint64(s.xml.size()));
        benchmark::DoNotOptimize(r.tail.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * s.xml.size());
    state.counters["resumed"] = r.resumed ? 1 : 0;
    state.counters["gap"] = double(r.gap);
    state.counters["candidates"] = double(r.candidatesTried);
    state.counters["symbols"] = double(r.symbolsDecoded);
}

} // namespace

BENCHMARK(BM_ZlibInflate)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResumePastBurst)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
