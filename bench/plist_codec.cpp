// Encode/decode speed of the property-list codecs on a ~50 MiB document of
// event-like records, beside nlohmann::json's DOM on the same JSON text and,
// when built with it, libplist on the same binary and XML bytes.
//
// A binary document is read in place: decoding checks every object, and the
// values are read when used. The "decode+read" rows also visit every value
// once, for a comparison with readers that build a whole tree up front.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "plist/plist.h"

#ifdef ORVIK_LIBPLIST_HEADER
#include ORVIK_LIBPLIST_HEADER
#endif

namespace {

using namespace orvik::plist;

// Sets the size of the shared fixture and, through kSmallRecords, of the tenth document: 100000
// here gives 10000 there.
constexpr std::uint64_t kRecords = 100000;
// libplist's binary writer slows down far faster than linearly with the
// object count (minutes for the full document), so it gets a tenth.
constexpr std::uint64_t kSmallRecords = kRecords / 10;

// The same count yields the same document in every run, since the generator starts from a fixed
// seed and is drawn from in a fixed order. Record k depends only on k and on the draws before it,
// so a document of 10000 records holds the same records as the first tenth of one with 100000.
Document makeDocument(std::uint64_t count) {
    static const char* kWords[] = {"sunrise", "porch", "lights", "garden",   "valve", "heater",  "blinds",
                                   "alarm",   "north", "south",  "upstairs", "timer", "weekday", "holiday"};
    // An xorshift state must not be zero: zero would map to itself and every draw would be the
    // same.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    Builder b;
    std::vector<Value> records;
    records.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        // Sixteen words with single spaces between them. The word count, like every other draw per
        // record, is fixed, so each record advances the generator by the same number of steps.
        std::string description;
        for (int w = 0; w < 16; ++w) {
            if (w > 0) description += ' ';
            description += kWords[next() % 14];
        }
        std::vector<Value> tags;
        for (int t = 0; t < 3; ++t) tags.push_back(b.text(kWords[next() % 14]));
        std::uint8_t payload[32];
        for (auto& byte : payload) byte = static_cast<std::uint8_t>(next());
        std::vector<Value> days;
        // Each day from 0 to 6 is kept when the draw is odd, so the list is ascending, without
        // duplicates, and can be empty.
        for (std::uint64_t d = 0; d < 7; ++d) {
            if (next() % 2) days.push_back(Value(d));
        }
        const Value schedule =
            b.dictionary({{"hour", Value(k % 24)}, {"minute", Value(k % 60)}, {"days", b.array(days)}});
        const std::string name = std::string("event-").append(std::to_string(k));
        // The entries of a braced list are evaluated left to right, so priority draws before
        // weight; swapping them changes all later data. Priority is cast to signed before 100 is
        // taken off, giving -100 to 99 instead of wrapping below zero. Weight runs from 0 to
        // 999.999. Dates lie 37 seconds apart, so record 2 is created at 1700000074.
        records.push_back(b.dictionary({
            {"id", Value(k)},
            {"name", b.text(name)},
            {"description", b.text(description)},
            {"enabled", Value(k % 3 != 0)},
            {"priority", Value(static_cast<std::int64_t>(next() % 200) - 100)},
            {"weight", Value(static_cast<double>(next() % 1000000) / 1000.0)},
            {"created", Value(Date{1700000000 + static_cast<std::int64_t>(k) * 37, 0, Zone::utc()})},
            {"tags", b.array(tags)},
            {"payload", b.data(Data(payload, sizeof payload))},
            {"schedule", schedule},
        }));
    }
    return b.finish(b.dictionary({{"events", b.array(records)}, {"count", Value(count)}}));
}

// The inputs shared by the full-size rows. Members are initialized in the order they are declared,
// so document must stay ahead of the encoded forms, and each encoded form ahead of the member
// parsed from it.
struct Fixture {
    Document document = makeDocument(kRecords);
    std::string binary = *encodeBinary(document);
    std::string xml = *encodeXml(document);
    std::string json = *encodeJson(document);
    nlohmann::json dom = nlohmann::json::parse(json);
    // The same document as the readers hand it out: read in place from the
    // binary bytes, and built from the XML text.
    Document fromBinary = *decodeBinary(binary);
    Document fromXml = *decodeXml(xml);

    // Runs after all members are built, so the sizes are final. They go to standard error, which
    // keeps them out of a report written to standard output.
    Fixture() {
        std::fprintf(stderr, "document: %llu records; binary %.1f MiB, XML %.1f MiB, JSON %.1f MiB\n",
                     static_cast<unsigned long long>(kRecords), binary.size() / 1048576.0, xml.size() / 1048576.0,
                     json.size() / 1048576.0);
    }
};

// Built on the first call and kept until the process ends. Benchmarks call this before entering
// run, so the costly construction stays outside the measured loop, and a run whose filter selects
// only shape rows never builds it.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The common measuring loop. The caller gives the bytes one pass stands for, normally the size of
// the encoded form, so that encoding and decoding of one format are rated on the same scale.
template <class F>
void run(benchmark::State& state, std::size_t bytes, F&& body) {
    // The clock starts when this loop begins, so whatever the caller prepared beforehand is not
    // counted.
    for (auto _ : state) body();
    // The iteration count is final only after the loop: three passes over 50 MiB report 150 MiB
    // processed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The encoded result is a temporary that dies at the end of the statement, so releasing it is part
// of the measured time. The same holds for the other rows of this form.
void encodeBinaryBench(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.binary.size(), [&] { benchmark::DoNotOptimize(encodeBinary(f.document)); });
}
// Visits every value once, as a consumer reading the whole document would.
std::size_t readAll(const Value& top) {
    // Counts one per value plus the lengths of texts and keys, which forces those to be looked up.
    // The array {"ab", "c"} gives 1 + (1 + 2) + (1 + 1) = 6. Data values add only their one; their
    // bytes are not touched.
    std::size_t seen = 0;
    // An explicit stack instead of recursion, so deep nesting grows this vector and not the call
    // stack.
    std::vector<Value> pending{top};
    while (!pending.empty()) {
        // Taken out by copy before the pop, because popping destroys the element and the pushes
        // below may move the vector's storage.
        const Value value = pending.back();
        pending.pop_back();
        ++seen;
        if (const auto array = value.get<Array>()) {
            for (const Value element : *array) pending.push_back(element);
        } else if (const auto dictionary = value.get<Dictionary>()) {
            for (const auto& [key, element] : *dictionary) {
                // Keys never go on the stack as values, so their length is added here.
                seen += key.size();
                pending.push_back(element);
            }
        } else if (const auto text = value.get<std::string_view>()) {
            seen += text->size();
        }
    }
    return seen;
}

// The document is created and destroyed inside the body, so its release is measured along with
// decoding and reading. The sum from readAll is handed to DoNotOptimize so that the visit cannot
// be dropped as unused.
void decodeReadBinaryBench(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.binary.size(), [&] {
        auto document = decodeBinary(f.binary);
        benchmark::DoNotOptimize(readAll(*document));
    });
}
void decodeBinaryBench(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.binary.size(), [&] { benchmark::DoNotOptimize(decodeBinary(f.binary)); });
}
void encodeXmlBench(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.xml.size(), [&] { benchmark::DoNotOptimize(encodeXml(f.document)); });
}
// XML written from a decoded document, the path of a request list converted
// to XML: the figure is the XML written per second.
void encodeXmlFromBinary(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.xml.size(), [&] { benchmark::DoNotOptimize(encodeXml(f.fromBinary)); });
}
// Rated by the same byte count as the two XML rows above, so the three differ only in where the
// document came from: built in memory, read from binary, or read from XML.
void encodeXmlFromXml(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.xml.size(), [&] { benchmark::DoNotOptimize(encodeXml(f.fromXml)); });
}
void decodeXmlBench(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.xml.size(), [&] { benchmark::DoNotOptimize(decodeXml(f.xml)); });
}
void encodeJsonBench(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.json.size(), [&] { benchmark::DoNotOptimize(encodeJson(f.document)); });
}
void decodeJsonBench(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.json.size(), [&] { benchmark::DoNotOptimize(decodeJson(f.json)); });
}
void nlohmannParse(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.json.size(), [&] { benchmark::DoNotOptimize(nlohmann::json::parse(f.json)); });
}
// Indents with one tab per level. The rate is based on the size of the fixture's JSON text, not on
// the length of this output, which puts it on the same scale as encodeJsonBench.
void nlohmannDump(benchmark::State& state) {
    auto& f = fixture();
    run(state, f.json.size(), [&] { benchmark::DoNotOptimize(f.dom.dump(1, '\t')); });
}

// Smaller representative documents: a reply of 10 000 small dictionaries,
// one 1 MiB data value, arrays nested 500 deep around a short text, and
// 40 000 distinct texts of 1 KiB, random or alike but for a few bytes near
// the start (the writer, which shares equal texts, must not take alike ones
// for equal candidates and compare them all with each other).
Document makeReply() {
    Builder b;
    std::vector<Value> rows;
    rows.reserve(10000);
    for (std::uint64_t k = 0; k < 10000; ++k) {
        const std::string name = std::string("row-").append(std::to_string(k));
        rows.push_back(b.dictionary({{"id", Value(k)}, {"name", b.text(name)}, {"on", Value(k % 2 == 0)}}));
    }
    return b.finish(b.array(rows));
}
Document makeBlob() {
    std::vector<std::uint8_t> bytes(1 << 20);
    // Multiplies first, then shifts, and keeps the low eight bits, so neighbouring bytes differ
    // without a generator: byte 0 is 0, and byte 1 is 2654435761 >> 13 = 324027, whose low eight
    // bits are 187.
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 2654435761u >> 13);
    // The data value is itself the top of the document, with no container around it.
    return Value(Data(bytes));
}
Document makeDeep() {
    Builder b;
    Value v = b.text("leaf");
    // Each pass wraps the previous value in an array of one element. The result has 501 values, so
    // readAll returns 501 plus 4 for the letters of "leaf".
    for (int k = 0; k < 500; ++k) v = b.array({v});
    return b.finish(v);
}

Document makeTexts(bool alike) {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    Builder b;
    std::vector<Value> texts;
    texts.reserve(40000);
    for (std::uint64_t k = 0; k < 40000; ++k) {
        std::string text(1024, 'a');
        if (alike) {
            // Writes k in base 26 at positions 130 to 135, lowest digit first: k = 27 puts 'b' at
            // 130 and 131 and leaves 'a' in the rest. Six digits can tell apart far more than the
            // 40000 texts, so all are distinct although 1018 of their 1024 letters agree.
            for (std::size_t at = 130, n = k; at < 136; ++at, n /= 26) text[at] = static_cast<char>('a' + n % 26);
        } else {
            // Only this branch advances the generator, one step per letter.
            for (char& ch : text) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                ch = static_cast<char>('a' + state % 26);
            }
        }
        texts.push_back(b.text(text));
    }
    return b.finish(b.array(texts));
}

// An aggregate: shape() supplies name and document, and the defaults derive the rest in
// declaration order. Document must therefore stay before the encoded forms, and binary before
// sharedBinary.
struct Shape {
    const char* name;
    Document document;
    std::string binary = *encodeBinary(document);
    std::string xml = *encodeXml(document);
    // A separate copy of the bytes behind a shared pointer, so that shapeDecodeSharedBinary can
    // pass ownership along while the other rows pass the plain string.
    std::shared_ptr<const std::string> sharedBinary = std::make_shared<const std::string>(binary);
};
// The first call builds all five shapes, whichever one is asked for. The index is not checked and
// must be 0 to 4; the order here is the meaning of the benchmark argument.
Shape& shape(int which) {
    static Shape shapes[] = {{"reply", makeReply()},
                             {"blob", makeBlob()},
                             {"deep", makeDeep()},
                             {"random texts", makeTexts(false)},
                             {"alike texts", makeTexts(true)}};
    return shapes[which];
}
void shapeEncodeBinary(benchmark::State& state) {
    auto& s = shape(static_cast<int>(state.range(0)));
    run(state, s.binary.size(), [&] { benchmark::DoNotOptimize(encodeBinary(s.document)); });
}
// For the nested shape this shows the cost of following 500 levels; for the blob, readAll visits a
// single value and leaves its bytes alone.
void shapeDecodeReadBinary(benchmark::State& state) {
    auto& s = shape(static_cast<int>(state.range(0)));
    run(state, s.binary.size(), [&] {
        auto document = decodeBinary(s.binary);
        benchmark::DoNotOptimize(readAll(*document));
    });
}
void shapeDecodeBinary(benchmark::State& state) {
    auto& s = shape(static_cast<int>(state.range(0)));
    run(state, s.binary.size(), [&] { benchmark::DoNotOptimize(decodeBinary(s.binary)); });
}
// Bytes the caller shares with the document are read where they lie, not
// copied.
void shapeDecodeSharedBinary(benchmark::State& state) {
    auto& s = shape(static_cast<int>(state.range(0)));
    run(state, s.binary.size(), [&] { benchmark::DoNotOptimize(decodeBinary(s.sharedBinary)); });
}
void shapeEncodeXml(benchmark::State& state) {
    auto& s = shape(static_cast<int>(state.range(0)));
    run(state, s.xml.size(), [&] { benchmark::DoNotOptimize(encodeXml(s.document)); });
}
void shapeDecodeXml(benchmark::State& state) {
    auto& s = shape(static_cast<int>(state.range(0)));
    run(state, s.xml.size(), [&] { benchmark::DoNotOptimize(decodeXml(s.xml)); });
}
// Argument: 0 reply, 1 blob, 2 deep, 3 random texts, 4 alike texts.
#define ORVIK_SHAPES(fn, name) BENCHMARK(fn)->Name(name)->Unit(benchmark::kMicrosecond)->DenseRange(0, 4)
// DenseRange includes both ends, so each registration yields five rows, with the argument appended
// to the name. Registration only records the function; the shapes are built when a row first runs.
ORVIK_SHAPES(shapeEncodeBinary, "orvik/binary/encode/shape");
ORVIK_SHAPES(shapeDecodeBinary, "orvik/binary/decode/shape");
ORVIK_SHAPES(shapeDecodeSharedBinary, "orvik/binary/decode-shared/shape");
ORVIK_SHAPES(shapeDecodeReadBinary, "orvik/binary/decode+read/shape");
ORVIK_SHAPES(shapeEncodeXml, "orvik/xml/encode/shape");
ORVIK_SHAPES(shapeDecodeXml, "orvik/xml/decode/shape");

#define ORVIK_BENCH(fn, name) BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)->Iterations(3)
// These rows run a fixed three iterations, so the library does not search for a count by repeating
// passes over the full document.
ORVIK_BENCH(encodeBinaryBench, "orvik/binary/encode");
ORVIK_BENCH(decodeBinaryBench, "orvik/binary/decode");
ORVIK_BENCH(decodeReadBinaryBench, "orvik/binary/decode+read");
ORVIK_BENCH(encodeXmlBench, "orvik/xml/encode");
ORVIK_BENCH(encodeXmlFromBinary, "orvik/xml/encode/decoded-binary");
ORVIK_BENCH(encodeXmlFromXml, "orvik/xml/encode/decoded-xml");
ORVIK_BENCH(decodeXmlBench, "orvik/xml/decode");
ORVIK_BENCH(encodeJsonBench, "orvik/json/encode");
ORVIK_BENCH(decodeJsonBench, "orvik/json/decode");
ORVIK_BENCH(nlohmannDump, "nlohmann/json/dump");
ORVIK_BENCH(nlohmannParse, "nlohmann/json/parse");

#ifdef ORVIK_LIBPLIST_HEADER
// Converts a value and everything below it into a libplist tree, by recursion. The caller owns the
// returned node; children belong to the container they are added to.
plist_t toLibplist(const Value& value) {
    // A string view need not end in a zero byte, which the C interface relies on, hence the copy.
    if (const auto s = value.get<std::string_view>()) return plist_new_string(std::string(*s).c_str());
    if (const auto u = value.get<std::uint64_t>()) return plist_new_uint(*u);
    if (const auto i = value.get<std::int64_t>()) return plist_new_uint(static_cast<std::uint64_t>(*i));
    if (const auto d = value.get<double>()) return plist_new_real(*d);
    if (const auto b = value.get<bool>()) return plist_new_bool(*b);
    if (const auto date = value.get<Date>()) {
        // libplist counts dates from the start of 2001 and takes microseconds, so 978307200, the
        // Unix time of that moment, is taken off: 1700000000 becomes 721692800, which fits 32
        // bits.
        return plist_new_date(static_cast<std::int32_t>(date->seconds - 978307200), date->nanos / 1000);
    }
    if (const auto data = value.get<Data>()) {
        return plist_new_data(reinterpret_cast<const char*>(data->data()), data->size());
    }
    if (const auto array = value.get<Array>()) {
        plist_t node = plist_new_array();
        // The array takes over the new node, so it must not be freed separately.
        for (const Value element : *array) plist_array_append_item(node, toLibplist(element));
        return node;
    }
    // Reached when no kind above matched, and the value is then taken to be a dictionary. A
    // further kind of value needs its own branch before this one.
    plist_t node = plist_new_dict();
    for (const auto& [key, element] : *value.get<Dictionary>()) {
        plist_dict_set_item(node, std::string(key).c_str(), toLibplist(element));
    }
    return node;
}

// Converted once and kept for the whole process. Callers borrow the tree and must not free it.
plist_t libplistTree() {
    static plist_t tree = toLibplist(fixture().document);
    return tree;
}

// The same records, a tenth as many, for both binary writers.
struct Small {
    Document document = makeDocument(kSmallRecords);
    plist_t tree = toLibplist(document);
    // Encoded once just for its length, which rates both binary writers on the same number of
    // bytes.
    std::size_t bytes = encodeBinary(document)->size();
};
Small& small() {
    static Small s;
    return s;
}

void encodeBinarySmall(benchmark::State& state) {
    auto& s = small();
    run(state, s.bytes, [&] { benchmark::DoNotOptimize(encodeBinary(s.document)); });
}
// One libplist write per iteration: plist_to_bin or plist_to_xml with the
// matching free.
template <auto write, auto release>
void libplistWrite(benchmark::State& state, plist_t tree, std::size_t bytes) {
    // The writer allocates the buffer and release frees it within the measured body, matching the
    // rows whose encoded result is destroyed there. The pointer starts out null on each pass, so
    // nothing carries over from the one before.
    run(state, bytes, [&] {
        char* out = nullptr;
        std::uint32_t length = 0;
        write(tree, &out, &length);
        benchmark::DoNotOptimize(out);
        release(out);
    });
}
// One libplist read per iteration: plist_from_bin or plist_from_xml.
template <auto read>
void libplistRead(benchmark::State& state, const std::string& bytes, const char* failure) {
    run(state, bytes.size(), [&] {
        // Must be reset on every pass, because a tree that is still null after the read is how
        // failure is recognized.
        plist_t tree = nullptr;
        read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &tree);
        // Marks the row as failed but does not leave the body, so plist_free below still runs.
        if (tree == nullptr) state.SkipWithError(failure);
        plist_free(tree);
    });
}
constexpr const char* kBinaryUnread = "libplist could not read the binary document";
constexpr const char* kXmlUnread = "libplist could not read the XML document";

void libplistToBin(benchmark::State& state) {
    libplistWrite<plist_to_bin, plist_to_bin_free>(state, small().tree, small().bytes);
}
void libplistFromBin(benchmark::State& state) { libplistRead<plist_from_bin>(state, fixture().binary, kBinaryUnread); }
void libplistToXml(benchmark::State& state) {
    // XML writing uses the full tree; only the binary writer is limited to the tenth. The tree and
    // the size are arguments, so both are ready before the clock starts.
    libplistWrite<plist_to_xml, plist_to_xml_free>(state, libplistTree(), fixture().xml.size());
}
void libplistFromXml(benchmark::State& state) { libplistRead<plist_from_xml>(state, fixture().xml, kXmlUnread); }
plist_t shapeTree(int which) {
    static plist_t trees[] = {toLibplist(shape(0).document), toLibplist(shape(1).document),
                              toLibplist(shape(2).document)};
    return trees[which];
}
void libplistShapeToBin(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    libplistWrite<plist_to_bin, plist_to_bin_free>(state, shapeTree(which), shape(which).binary.size());
}
void libplistShapeFromBin(benchmark::State& state) {
    libplistRead<plist_from_bin>(state, shape(static_cast<int>(state.range(0))).binary, kBinaryUnread);
}
void libplistShapeToXml(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    libplistWrite<plist_to_xml, plist_to_xml_free>(state, shapeTree(which), shape(which).xml.size());
}
void libplistShapeFromXml(benchmark::State& state) {
    libplistRead<plist_from_xml>(state, shape(static_cast<int>(state.range(0))).xml, kXmlUnread);
}
ORVIK_SHAPES(libplistShapeToBin, "libplist/binary/encode/shape");
ORVIK_SHAPES(libplistShapeFromBin, "libplist/binary/decode/shape");
ORVIK_SHAPES(libplistShapeToXml, "libplist/xml/encode/shape");
ORVIK_SHAPES(libplistShapeFromXml, "libplist/xml/decode/shape");

BENCHMARK(encodeBinarySmall)->Name("orvik/binary/encode/tenth")->Unit(benchmark::kMillisecond)->Iterations(3);
// One iteration, even on the tenth document, against three for the row above; both rates are per
// byte and remain comparable.
BENCHMARK(libplistToBin)->Name("libplist/binary/encode/tenth")->Unit(benchmark::kMillisecond)->Iterations(1);
ORVIK_BENCH(libplistFromBin, "libplist/binary/decode");
ORVIK_BENCH(libplistToXml, "libplist/xml/encode");
ORVIK_BENCH(libplistFromXml, "libplist/xml/decode");
#endif

}  // namespace

// The allocator settings come first so that they hold for every allocation of the benchmarks,
// including the fixtures, which are built only once a row runs.
int main(int argc, char** argv) {
    // Freed memory is kept for reuse, for every library alike, so that
    // repeated runs measure the codecs rather than the host's page faults.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Up to 1 GiB of free memory at the top of the heap is kept instead of being returned to the
    // system, while blocks from 32 MiB up can still be mapped on their own.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so anything left is a mistake; stopping here
    // avoids building the large documents for nothing.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
