// The value model: handles, views, documents and what they own, and values
// made by hand.
#include <gtest/gtest.h>

#include "helpers.h"

namespace orvik::plist::test {
namespace {

bool inInput(const Document& document, const void* pointer) {
    const std::string& input = document.storage()->input;
    const auto* p = static_cast<const char*>(pointer);
    return p >= input.data() && p < input.data() + input.size();
}

TEST(PlistValue, HandlesAreSmallAndTyped) {
    static_assert(sizeof(Value) <= 16);
    const struct {
        Value value;
        Kind kind;
    } table[] = {
        {Value(), Kind::None},
        {Value("t"), Kind::Text},
        {I(-1), Kind::Signed},
        {U(1), Kind::Unsigned},
        {Value(0.5), Kind::Real},
        {Value(0.5f), Kind::Real32},
        {Value(false), Kind::Boolean},
        {utcDate(0), Kind::Date},
        {Value(Data()), Kind::Data},
        {Value(Array{}), Kind::Array},
        {Value(Dictionary{}), Kind::Dictionary},
        {Value(Uid{1}), Kind::Uid},
    };
    for (const auto& row : table) EXPECT_EQ(row.value.kind(), row.kind) << literal(row.value);
    // Signed and unsigned, 64- and 32-bit reals stay apart.
    EXPECT_NE(I(1), U(1));
    EXPECT_NE(Value(0.5), Value(0.5f));
    EXPECT_FALSE(U(1).get<std::int64_t>());
    EXPECT_EQ(*U(1).get<std::uint64_t>(), 1u);
    // A date keeps its zone, also a fixed offset with a name.
    const Date cet{1709965800, 5, Zone::fixed(3600, "CET")};
    const Document date = Value(cet);
    EXPECT_EQ(*date.get<Date>(), cet);
    EXPECT_EQ(*Value(Date{1, 2, Zone::local()}).get<Date>(), (Date{1, 2, Zone::local()}));
}

TEST(PlistValue, DictionaryLiteralsAreInKeyOrderAndTheLastKeyWins) {
    const Dictionary literal{{"b", U(1)}, {"a", U(2)}, {"b", U(3)}, {"", U(4)}};
    std::vector<std::string> keys;
    for (const auto& [key, value] : literal) keys.emplace_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "b"}));
    EXPECT_EQ(literal.at("b"), U(3));
    EXPECT_TRUE(literal.at("missing").isNone());
    EXPECT_FALSE(literal.find("missing"));
    // A copy owns its own entries.
    const Dictionary copy = literal;
    EXPECT_EQ(Value(copy), Value(literal));
    EXPECT_EQ(Document(literal), Document(Dictionary{{"", U(4)}, {"a", U(2)}, {"b", U(3)}}));
}

// Entries already in key order are viewed where they lie (a message record
// made on the spot to be encoded at once); any others are put in order as a
// literal's are, the last of equal keys kept.
TEST(PlistValue, DictionaryInOrderViewsOrderedEntriesAndSortsOthers) {
    const Array inner{"x"};
    const Entry ordered[] = {{"", U(0)}, {"a", U(1)}, {"b", inner}, {"ba", U(3)}};
    const Dictionary view = Dictionary::inOrder(ordered);
    EXPECT_EQ(Value(view).pointee(), static_cast<const void*>(ordered));
    const Dictionary literal{{"ba", U(3)}, {"b", inner}, {"a", U(1)}, {"", U(0)}};
    EXPECT_EQ(view, literal);
    EXPECT_EQ(view.at("ba"), U(3));
    EXPECT_FALSE(view.find("c"));
    EXPECT_EQ(*encodeBinary(view), *encodeBinary(literal));
    const Dictionary copy = view;  // still a view of the same entries
    EXPECT_EQ(Value(copy).pointee(), static_cast<const void*>(ordered));

    const struct {
        std::vector<Entry> entries;
        Dictionary expected;
    } others[] = {
        {{{"b", U(1)}, {"a", U(2)}}, Dictionary{{"a", U(2)}, {"b", U(1)}}},
        {{{"a", U(1)}, {"a", U(2)}}, Dictionary{{"a", U(2)}}},
        {{{"a", U(1)}, {"b", U(2)}, {"b", U(3)}, {"c", U(4)}}, Dictionary{{"a", U(1)}, {"b", U(3)}, {"c", U(4)}}},
    };
    for (const auto& other : others) {
        const Dictionary sorted = Dictionary::inOrder(other.entries);
        EXPECT_EQ(sorted, other.expected) << plist::literal(Value(sorted));
        EXPECT_NE(Value(sorted).pointee(), static_cast<const void*>(other.entries.data()));
    }
    EXPECT_TRUE(Dictionary::inOrder({}).empty());
}

// Made in a frame of their own, which the caller's next call writes over.
Array arrayLiteral() { return Array{I(-7), Value("x"), U(9)}; }
Data dataLiteral() { return Data{1, 2, 3}; }
[[gnu::noinline]] std::uint64_t scribble(std::uint64_t seed) {
    volatile std::uint64_t noise[64];
    for (int k = 0; k < 64; ++k) noise[k] = seed = seed * 6364136223846793005u + 1;
    return noise[seed % 64] | 1;
}

// Array and data literals own their elements, as dictionary literals do:
// one named, returned or copied is still whole after the statement that
// made it (they viewed the statement's temporaries).
TEST(PlistValue, ArrayAndDataLiteralsOwnTheirElements) {
    const Array named{I(1), I(2)};
    const Data bytes{7, 8, 9};
    const Array returned = arrayLiteral();
    const Data returnedBytes = dataLiteral();
    std::optional<Array> original{Array{U(5), Value(true)}};
    const Array copy = *original;
    original.reset();
    Array assigned;
    assigned = copy;
    EXPECT_NE(scribble(42), 0u);

    EXPECT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0], I(1));
    EXPECT_EQ(named[1], I(2));
    EXPECT_EQ(bytes.chars(), std::string_view("\x07\x08\x09", 3));
    EXPECT_EQ(Value(returned), Value(Array{I(-7), Value("x"), U(9)}));
    EXPECT_EQ(returnedBytes.chars(), std::string_view("\x01\x02\x03", 3));
    EXPECT_EQ(Value(copy), Value(Array{U(5), Value(true)}));
    EXPECT_EQ(Value(assigned), Value(Array{U(5), Value(true)}));
    // A view of elements kept elsewhere stays a view, copies included.
    const std::vector<Value> kept{I(3)};
    const Array view(kept);
    const Array viewCopy = view;
    EXPECT_EQ(Value(viewCopy).pointee(), kept.data());
}

// A small part of a large document, compacted, lets the rest go; a part
// that is most of it keeps it, uncopied. Shared texts of a binary document
// count at every reference, so a copy that would expand them is not made.
TEST(PlistDocument, CompactKeepsLittleElse) {
    const std::string padding(1 << 20, '.');
    Builder b;
    const Document reply =
        b.finish(b.dictionary({{"response", "ok"},
                               {"padding", Data(reinterpret_cast<const std::uint8_t*>(padding.data()), padding.size())},
                               {"count", U(7)}}));
    auto binary = encodeBinary(reply);
    ASSERT_TRUE(binary);
    auto decoded = decodeBinary(std::move(*binary));
    ASSERT_TRUE(decoded);
    const Dictionary fields = *decoded->get<Dictionary>();

    const Document small = decoded->part(fields.at("response")).compact();
    EXPECT_EQ(small, Value("ok"));
    EXPECT_NE(small.storage(), decoded->storage());
    EXPECT_LT(small.storage()->heldBytes(), 16u << 10);
    const Document scalar = decoded->part(fields.at("count")).compact();
    EXPECT_EQ(scalar, U(7));
    EXPECT_EQ(scalar.storage(), nullptr);

    // A small document is not worth a storage of its own.
    auto tiny = decodeBinary(*encodeBinary(Dictionary{{"response", "ok"}, {"status", U(0)}}));
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->part(tiny->get<Dictionary>()->at("response")).compact().storage(), tiny->storage());

    const Document most = decoded->part(fields.at("padding")).compact();
    EXPECT_EQ(most.storage(), decoded->storage());
    EXPECT_EQ(most.root().pointee(), fields.at("padding").pointee());

    // 64 references to one text of 16 KiB: a copy would take 1 MiB.
    Builder shared;
    const Value text = shared.text(std::string(16 << 10, 'x'));
    std::vector<Value> many(64, text);
    auto sharing = encodeBinary(shared.finish(shared.dictionary({{"list", shared.array(many)}})));
    ASSERT_TRUE(sharing);
    auto sharingDecoded = decodeBinary(std::move(*sharing));
    ASSERT_TRUE(sharingDecoded);
    const Document list = sharingDecoded->part(sharingDecoded->get<Dictionary>()->at("list")).compact();
    EXPECT_EQ(list.storage(), sharingDecoded->storage());
}

// A later value replaces the earlier one under its key; a dictionary with
// nothing in it is held in its handle, with no storage made for it.
TEST(PlistDocument, DictionaryBuilderReplacesValuesAndBuildsEmptyWithoutStorage) {
    DictionaryBuilder results;
    EXPECT_EQ(results.build(), Document(Dictionary{}));
    EXPECT_EQ(results.build().storage(), nullptr);
    const std::string longName = "scheduler.setenabled.with.a.long.name";
    results.set(longName, Document(U(1)));
    results.set(std::string_view(longName), Document("two"));
    results.set(std::string("b"), Document(U(3)));
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(results.build(), Document(Dictionary{{longName, "two"}, {"b", U(3)}}));
}

// A document made from a literal owns a copy; the literal's temporaries may
// go. A builder keeps other documents instead of copying them.
TEST(PlistDocument, OwnsWhatItsValuesViewAndKeepsOthers) {
    Document made;
    {
        std::string name = "temporary";
        made = Dictionary{{"name", name}, {"list", Array{U(1), Value(Data{7, 8})}}};
        name.assign("overwritten");
    }
    EXPECT_EQ(made, Document(Dictionary{{"name", "temporary"}, {"list", Array{U(1), Value(Data{7, 8})}}}));

    auto decoded = decodeJson(std::string(R"({"events": ["a long text kept where it lies"]})"));
    ASSERT_TRUE(decoded);
    const Value events = decoded->get<Dictionary>()->at("events");
    const std::string_view text = *events.get<Array>()->front().get<std::string_view>();
    EXPECT_TRUE(inInput(*decoded, text.data()));

    Builder b;
    const Value request = b.dictionary({{"request", "store"}, {"parameters", b.keep(decoded->part(events))}});
    const Document kept = b.finish(request);
    decoded = Document();  // the builder's document keeps the decoded one alive
    const Value keptEvents = kept.get<Dictionary>()->at("parameters");
    EXPECT_EQ(keptEvents.get<Array>()->front().get<std::string_view>()->data(), text.data());
    EXPECT_EQ(*keptEvents.get<Array>()->front().get<std::string_view>(), "a long text kept where it lies");

    DictionaryBuilder results;
    results.set("b", kept);
    results.set("a", Document(U(1)));
    results.set("a", Document(U(2)));
    EXPECT_TRUE(results.contains("a"));
    EXPECT_EQ(results.build(), Document(Dictionary{{"a", U(2)}, {"b", kept}}));
}

// A text handed over is kept by its document where it lies; one lent is
// copied, so the lender may change it afterwards.
TEST(PlistDocument, TextHandedOverIsKeptLentIsCopied) {
    std::string handed(1000, 'h');
    const char* const where = handed.data();
    const Document kept(std::move(handed));
    EXPECT_EQ(kept.get<std::string_view>()->data(), where);
    EXPECT_EQ(*kept.get<std::string_view>(), std::string(1000, 'h'));

    std::string lent(1000, 'l');
    const Document copied(lent);
    lent.assign(1000, 'x');
    EXPECT_EQ(*copied.get<std::string_view>(), std::string(1000, 'l'));

    for (std::string text : {std::string(), std::string("short")}) {
        const std::string expected = text;
        EXPECT_EQ(Document(std::move(text)), Value(expected));
    }
}

// Bytes shared with the caller are kept alive by the document and never
// written: binary texts are read where they lie; the XML reader, which
// converts texts in place, works on a copy.
TEST(PlistDocument, SharedBytesAreKeptAndNeverWritten) {
    const Document expected = Dictionary{{"name", "a & b"}, {"list", Array{"x", "y"}}};
    using Decoder = Result<Document> (*)(Input);
    const auto detect = [](Input bytes) { return decode(std::move(bytes)); };
    const struct {
        const char* form;
        Decoder read;
        std::string bytes;
        bool inPlace;
    } table[] = {
        {"binary", decodeBinary, *encodeBinary(expected), true},
        {"binary, detected", detect, *encodeBinary(expected), true},
        {"XML", decodeXml, *encodeXml(expected), false},
        {"XML, detected", detect, *encodeXml(expected), false},
        {"JSON", decodeJson, R"({"name": "a & b", "list": ["x", "y"]})", true},
        {"text", decodeText, R"({name = "a & b"; list = (x, y);})", true},
        {"text, detected", detect, R"({name = "a & b"; list = (x, y);})", false},
    };
    for (const auto& row : table) {
        auto shared = std::make_shared<const std::string>(row.bytes);
        auto decoded = row.read(shared);
        ASSERT_TRUE(decoded) << row.form << ": " << decoded.error().message;
        EXPECT_EQ(*shared, row.bytes) << row.form;
        const std::string_view name = *decoded->get<Dictionary>()->at("name").get<std::string_view>();
        const bool inShared = name.data() >= shared->data() && name.data() < shared->data() + shared->size();
        EXPECT_EQ(inShared, row.inPlace) << row.form;
        shared.reset();  // the document alone keeps the bytes now
        EXPECT_EQ(decoded->storage()->shared.use_count(), row.inPlace ? 1 : 0) << row.form;
        EXPECT_EQ(*decoded, expected) << row.form;
    }
}

// Binary documents are read where they lie: texts in place, containers on
// access. Keys out of order or repeated are put in order once, the last of
// equal keys kept, as the other readers do.
TEST(PlistDocument, BinaryContainersReadInPlace) {
    std::string bytes = *encodeBinary(Dictionary{{"list", Array{"first", U(2), Array{}}}, {"name", "n"}});
    auto decoded = decodeBinary(std::move(bytes));
    ASSERT_TRUE(decoded);
    const Array list = *decoded->get<Dictionary>()->at("list").get<Array>();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(inInput(*decoded, list[0].get<std::string_view>()->data()));
    EXPECT_EQ(list[1], U(2));
    EXPECT_EQ(list[2], Value(Array{}));

    // {"b": 1, "a": 2, "b": 3} as keys 1, 2, 1 with values 3, 4, 5.
    static constexpr char kUnordered[] =
        "bplist00"
        "\xD3\x01\x02\x01\x03\x04\x05"  // 0: dictionary
        "\x51"
        "b"
        "\x51"
        "a"                         // 1, 2
        "\x10\x01\x10\x02\x10\x03"  // 3, 4, 5
        "\x08\x0F\x11\x13\x15\x17"  // offsets
        "\0\0\0\0\0\0\x01\x01"      // trailer
        "\0\0\0\0\0\0\0\x06"
        "\0\0\0\0\0\0\0\0"
        "\0\0\0\0\0\0\0\x19";
    const std::string unordered(kUnordered, sizeof kUnordered - 1);
    auto reordered = decodeBinary(unordered);
    ASSERT_TRUE(reordered) << reordered.error().message;
    EXPECT_EQ(*reordered, Document(Dictionary{{"a", U(2)}, {"b", U(3)}}));
    EXPECT_EQ(reordered->get<Dictionary>()->size(), 2u);

    // The same with the repeated key in an object of its own: keys 1, 2, 3
    // ("b", "a", "b") with values 4, 5, 6.
    static constexpr char kTwoObjects[] =
        "bplist00"
        "\xD3\x01\x02\x03\x04\x05\x06"  // 0: dictionary
        "\x51"
        "b"
        "\x51"
        "a"
        "\x51"
        "b"                             // 1, 2, 3
        "\x10\x01\x10\x02\x10\x03"      // 4, 5, 6
        "\x08\x0F\x11\x13\x15\x17\x19"  // offsets
        "\0\0\0\0\0\0\x01\x01"          // trailer
        "\0\0\0\0\0\0\0\x07"
        "\0\0\0\0\0\0\0\0"
        "\0\0\0\0\0\0\0\x1B";
    auto twoObjects = decodeBinary(std::string(kTwoObjects, sizeof kTwoObjects - 1));
    ASSERT_TRUE(twoObjects) << twoObjects.error().message;
    EXPECT_EQ(*twoObjects, Document(Dictionary{{"a", U(2)}, {"b", U(3)}}));
}

}  // namespace
}  // namespace orvik::plist::test
