// XML form: the exact layout the writer produces and the reader's rules.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "helpers.h"

namespace orvik::plist::test {
namespace {

// Compared byte for byte with the writer's output, so any change to the declaration, the document
// type or the line ends has to be made here too. It ends in a line feed, and the value starts on
// the line after it.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// Pins the complete output for one value that mixes nesting, empty containers and scalars of
// several kinds. Keys come out in sorted order whatever the order given: request, parameters
// becomes parameters, request, and b, a, e becomes a, b, e. An entry whose value is None is left
// out together with its key.
TEST(PlistXmlWriter, LayoutAndKeyOrder) {
    // Values whose written form is less plain: the bytes FF 00 become /wA= in base64, second
    // 1709969400 becomes 2024-03-09T07:30:00Z, and the largest unsigned 64-bit integer must not
    // turn negative.
    const Document value(Array{
        Dictionary{{"request", "build.version"}, {"parameters", Dictionary{{"b", true}, {"a", I(-3)}, {"e", Array{}}}}},
        Dictionary{{"request", "a<b&c>\r"}}, Dictionary{{"z", Dictionary{}}, {"n", None{}}}, U(18446744073709551615ULL),
        0.5, Data{0xFF, 0}, utcDate(1709969400), false});
    // The value starts one tab in, each level adds another, and empty containers close themselves.
    // The carriage return is written as a character reference because an XML reader turns a raw
    // one into a line feed. No line feed follows the closing plist tag.
    const std::string expected = std::string(kHead).append(
        "\t<array>\n"
        "\t\t<dict>\n"
        "\t\t\t<key>parameters</key>\n"
        "\t\t\t<dict>\n"
        "\t\t\t\t<key>a</key>\n"
        "\t\t\t\t<integer>-3</integer>\n"
        "\t\t\t\t<key>b</key>\n"
        "\t\t\t\t<true/>\n"
        "\t\t\t\t<key>e</key>\n"
        "\t\t\t\t<array/>\n"
        "\t\t\t</dict>\n"
        "\t\t\t<key>request</key>\n"
        "\t\t\t<string>build.version</string>\n"
        "\t\t</dict>\n"
        "\t\t<dict>\n"
        "\t\t\t<key>request</key>\n"
        "\t\t\t<string>a&lt;b&amp;c&gt;&#13;</string>\n"
        "\t\t</dict>\n"
        "\t\t<dict>\n"
        "\t\t\t<key>z</key>\n"
        "\t\t\t<dict/>\n"
        "\t\t</dict>\n"
        "\t\t<integer>18446744073709551615</integer>\n"
        "\t\t<real>0.5</real>\n"
        "\t\t<data>/wA=</data>\n"
        "\t\t<date>2024-03-09T07:30:00Z</date>\n"
        "\t\t<false/>\n"
        "\t</array>\n"
        "</plist>");
    auto xml = encodeXml(value);
    ASSERT_TRUE(xml) << xml.error().message;
    EXPECT_EQ(*xml, expected);
}

// A character XML 1.0 cannot carry fails the encoding, in a text as in a
// key, naming it; JSON carries it escaped. A carriage return survives.
TEST(PlistXmlWriter, TextThatXmlCannotCarryFails) {
    // The position in the message counts characters from 1, not bytes: U+0001 after a two-byte
    // letter is character 2, although it is the third byte. Bytes that are not UTF-8, among them a
    // surrogate encoded as ED A0 80, are named by their first byte. The first text is built with
    // its length so that the NUL does not end it.
    const struct {
        std::string text;
        const char* message;
    } rows[] = {
        {std::string("a\0b", 3), "text holds U+0000 (character 2), which XML 1.0 cannot carry"},
        {"\u00e9\x01", "text holds U+0001 (character 2), which XML 1.0 cannot carry"},
        {"x\x1f", "text holds U+001F (character 2), which XML 1.0 cannot carry"},
        {"\uFFFE", "text holds U+FFFE (character 1), which XML 1.0 cannot carry"},
        {"ab\uFFFF", "text holds U+FFFF (character 3), which XML 1.0 cannot carry"},
        {"a\xED\xA0\x80", "text holds the byte 0xED (character 2), which is not UTF-8 and XML 1.0 cannot carry"},
        {"b\xFF", "text holds the byte 0xFF (character 2), which is not UTF-8 and XML 1.0 cannot carry"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        // The bad text stands once alone and once as the second element of an array. The message
        // is the same in both, so its position counts within the text and not within the document.
        for (const Document& value : {Document(Value(std::string_view(row.text))),
                                      Document(Array{Value("ok"), Value(std::string_view(row.text))})}) {
            auto xml = encodeXml(value);
            ASSERT_FALSE(xml) << *xml;
            EXPECT_EQ(xml.error().message, row.message);
            // checkXml has to reach the same verdict in the same words as encodeXml, or a caller
            // that checks first would be told something else than one that encodes.
            auto checked = checkXml(value);
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().message, row.message);
        }
        // The same text as a key, with a harmless value beside it, so that the failure can come
        // from the key alone.
        const Document keyed(Dictionary{{row.text, U(1)}});
        auto xml = encodeXml(keyed);
        ASSERT_FALSE(xml);
        // Dropping the first four characters removes the word text, so that "text holds U+0000"
        // becomes "dictionary key holds U+0000" and the rest of the message must match in full.
        EXPECT_EQ(xml.error().message, "dictionary key" + std::string(row.message).substr(4));
    }
    // The explicit length 3 keeps both the NUL and the byte after it; without it the text would
    // end after the a.
    EXPECT_EQ(*encodeJson(Value(std::string_view("a\0\x01", 3))), "\"a\\u0000\\u0001\"");
    // The carriage return comes back only if the writer escapes it, as a raw CR LF would be read
    // as one line feed. U+FFFD and U+10FFFF are the last characters of their ranges that XML 1.0
    // allows, the nearest neighbours of the refused U+FFFE.
    EXPECT_EQ(*decodeXml(*encodeXml(Value("x\r\ny\t\uFFFD\U0010FFFF"))), Value("x\r\ny\t\uFFFD\U0010FFFF"));
}

// Values the XML form cannot carry fail instead of being silently altered:
// keys with a NUL (two such keys could merge) and dates beyond year 9999 or
// before year 0 (the date form has four digits); the edges round-trip.
TEST(PlistXmlWriter, ValuesXmlCannotCarryFail) {
    // The two keys fail for different reasons, one for a NUL and one for a byte that is not UTF-8.
    // The dates lie one second past each end of the four-digit years, plus one millions of years
    // before them, where the year itself is far outside the form.
    const struct {
        Document value;
        const char* error;
    } rows[] = {
        {Value(Dictionary{{std::string("a\0b", 3), U(1)}}), "dictionary key"},
        {Value(Dictionary{{std::string("a\xFF"), U(1)}}), "dictionary key"},
        {Value(Array{Value(Date{-113'000'000'000'000, 0, Zone::utc()})}), "date out of range"},
        {utcDate(253'402'300'800), "date out of range"},  // 10000-01-01
        {utcDate(-62'167'219'201), "date out of range"},  // one second before 0000-01-01
    };
    for (const auto& row : rows) {
        auto xml = encodeXml(row.value);
        ASSERT_FALSE(xml) << *xml;
        EXPECT_NE(xml.error().message.find(row.error), std::string::npos) << xml.error().message;
        auto checked = checkXml(row.value);
        ASSERT_FALSE(checked);
        // The table holds just a part of the message, so the full text is compared between the two
        // functions instead.
        EXPECT_EQ(checked.error().message, xml.error().message);
    }
    // The last second of year 9999 and the first of year 0, each one second inside a date refused
    // above. Reading them back shows that the edge years are written with four digits that the
    // reader accepts.
    for (const std::int64_t edge : {std::int64_t{253'402'300'799}, std::int64_t{-62'167'219'200}}) {
        auto xml = encodeXml(utcDate(edge));
        ASSERT_TRUE(xml) << xml.error().message;
        EXPECT_EQ(*decodeXml(*xml), utcDate(edge)) << *xml;
    }
}

// The streamed form is the same bytes, in pieces; a failing sink ends it.
// A value XML cannot carry fails it before any piece goes out, whether it
// lies in the part written and held first or in the rest, which is checked
// before the held part goes.
TEST(PlistXmlWriter, StreamedInPieces) {
    // The given text comes last, after all the dictionaries, so a character that cannot be written
    // sits at the very end of the document. With the smaller count that is inside the part held
    // first, with the larger one beyond it.
    const auto rows = [](std::uint64_t count, std::string_view last) {
        Builder b;
        std::vector<Value> rows;
        for (std::uint64_t k = 0; k < count; ++k) {
            // The names are 20 letters long and run through the alphabet with k, so rows next to
            // each other differ and a piece lost, repeated or swapped shows up in the comparison.
            rows.push_back(
                b.dictionary({{"id", U(k)}, {"name", b.text(std::string(20, static_cast<char>('a' + k % 26)))}}));
        }
        rows.push_back(b.text(last));
        return b.finish(b.array(rows));
    };
    // 40 000 rows (4 MB) fit in the 16 MiB held first; 400 000 do not.
    for (const std::uint64_t count : {std::uint64_t{40000}, std::uint64_t{400000}}) {
        SCOPED_TRACE(count);
        const Document document = rows(count, "end");
        int pieces = 0;
        auto joined = joinedStream(streamXml(document), &pieces);
        ASSERT_TRUE(joined) << joined.error().message;
        // Even the document that fits in the held part must come out in more than one piece, and
        // the pieces joined must equal what encodeXml returns at once.
        EXPECT_GT(pieces, 1);
        EXPECT_EQ(*joined, *encodeXml(document));

        const Document unwritable = rows(count, "end\x01");
        // Set back before the second run: the first left a count above one here, and the test
        // below relies on zero meaning that the sink saw nothing.
        pieces = 0;
        auto failed = joinedStream(streamXml(unwritable), &pieces);
        ASSERT_FALSE(failed);
        // Character 4, since the three letters of end stand before it.
        EXPECT_EQ(failed.error().message, "text holds U+0001 (character 4), which XML 1.0 cannot carry");
        // The point of checking the rest before the held part goes: a receiver is left with no
        // half of a document that later turns out to be unwritable.
        EXPECT_EQ(pieces, 0);
    }

    const Document document = rows(40000, "end");
    auto stream = streamXml(document);
    ASSERT_TRUE(stream);
    // This sink refuses its first piece. Its error must come back from writeTo as it was given,
    // not replaced by one of the writer's own.
    auto stopped = stream->writeTo([](std::string_view) -> Result<void> { return fail("disk full"); });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "disk full");
}

// A number may have white space around it, a plus sign or a hexadecimal form, and integers run
// from the smallest signed to the largest unsigned 64-bit value. White space in a string is
// content and stays, while in base64 data it is skipped. The plist element itself may be missing
// when a value element is the root.
TEST(PlistXmlReader, Values) {
    // Dates may be cut short or carry a fraction: 2024-03Z is midnight on the first of March,
    // second 1709251200, and .25 of a second becomes 250000000 nanoseconds. A repeated key keeps
    // its last value, here false, and an empty key element gives the empty key.
    const struct {
        const char* xml;
        Document expected;
    } table[] = {
        {"<plist><integer>42</integer></plist>", U(42)},
        {"<plist><integer> -42 </integer></plist>", I(-42)},
        {"<plist><integer>+7</integer></plist>", U(7)},
        {"<plist><integer>0x1F</integer></plist>", U(31)},
        {"<plist><integer>-0</integer></plist>", I(0)},
        {"<plist><integer>18446744073709551615</integer></plist>", U(18446744073709551615ULL)},
        {"<plist><integer>-9223372036854775808</integer></plist>", I(INT64_MIN)},
        {"<plist><real>1e-07</real></plist>", Value(1e-7)},
        {"<plist><real>-infinity</real></plist>", Value(-std::numeric_limits<double>::infinity())},
        {"<plist><real>+infinity</real></plist>", Value(std::numeric_limits<double>::infinity())},
        {"<plist><real>7</real></plist>", Value(7.0)},
        {"<plist><string>a &amp; <![CDATA[<b>]]></string></plist>", Value("a & <b>")},
        {"<plist><string/></plist>", Value("")},
        {"<plist><string> </string></plist>", Value(" ")},
        {"<plist><data>\n\t AAEC\n\tAw==\n</data></plist>", Value(Data{0, 1, 2, 3})},
        {"<plist><date>2024-03-09T07:30:00.25Z</date></plist>", Value(Date{1709969400, 250000000, Zone::utc()})},
        {"<plist><date>2024-03Z</date></plist>", utcDate(1709251200)},
        {"<plist><dict><key>k</key><true/><key>k</key><false/></dict></plist>", Value(Dictionary{{"k", false}})},
        {"<plist><dict><key/><string>v</string></dict></plist>", Value(Dictionary{{"", "v"}})},
        {"<!-- c --><plist version=\"1.0\"><!-- c --><array><!-- c --><true/></array></plist>", Value(Array{true})},
        {"<dict><key>a</key><integer>1</integer></dict>", Value(Dictionary{{"a", U(1)}})},
        {"\xEF\xBB\xBF<plist><string>bom</string></plist>", Value("bom")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.xml);
        expectDecoded(decodeXml(row.xml), row.expected);
    }
}

// How markup around and inside the values is read: line ends, comments and
// processing instructions between runs of text, white space, attributes,
// other encodings.
TEST(PlistXmlReader, LayoutRules) {
    // Takes ASCII only, since each character simply gets a zero byte beside it: before it in big
    // endian, after it in little endian. The pairs are built as lists of two characters because a
    // plain literal would end at the zero.
    auto utf16 = [](std::string_view ascii, bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (const char ch : ascii) {
            out += bigEndian ? std::string{'\0', ch} : std::string{ch, '\0'};
        }
        return out;
    };
    // CR LF and a lone CR both become one LF, inside CDATA as well, but a CR written as a
    // reference stays. Text is joined across comments, processing instructions and CDATA. White
    // space directly before a comment or after an empty CDATA section is dropped, whereas white
    // space after a comment is kept. The byte E9 is valid here only through the declared encoding,
    // under either of its two names.
    const struct {
        std::string xml;
        Document expected;
    } table[] = {
        {"<plist><string>a\r\nb\rc\n</string></plist>", Value("a\nb\nc\n")},
        {"<plist><string><![CDATA[a\r\nb\r]]>&#13;</string></plist>", Value("a\nb\n\r")},
        {"<plist><string>a<!-- c -->b<?pi x?>c&amp;<![CDATA[]]>d</string></plist>", Value("abc&d")},
        {"<plist><string> <!-- c --></string></plist>", Value("")},
        {"<plist><string><!-- c --> \n</string></plist>", Value(" \n")},
        {"<plist><string><![CDATA[]]> </string></plist>", Value("")},
        {"<plist><dict>\n<key\n>a</key ><true/>\n</dict ></plist>", Value(Dictionary{{"a", true}})},
        {" \n<!-- c --><plist version=\"1>0\" a='b'> <true> </true>\n</plist>\n<?pi x?><!-- c -->\n", Value(true)},
        {"<plist><array><false></false> <true/>\t</array></plist>", Value(Array{false, true})},
        {utf16("<plist><string>AB</string></plist>", false, true), Value("AB")},
        {utf16("<plist><string>AB</string></plist>", true, true), Value("AB")},
        {utf16("<plist><string>AB</string></plist>", true, false), Value("AB")},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xE9</string></plist>", Value("\u00e9")},
        {"<?xml version='1.0' encoding='latin1'?><plist><string>\xE9</string></plist>", Value("\u00e9")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.xml);
        expectDecoded(decodeXml(row.xml), row.expected);
    }
}

// A UTF-16 or UTF-32 document is converted whole or not at all: a unit that
// is no character fails the document with the offset of its first byte, in
// the XML reader and in the reader that picks the form, rather than being
// left out (which could join "<stri" and "ng>" into a name).
TEST(PlistXmlReader, EncodingFaultsNameTheirOffset) {
    // Each element a unit of 2 or 4 bytes in either order.
    auto encode = [](std::u32string_view units, int width, bool big) {
        // A byte string rather than text: most units hold zero bytes, so its length and not a
        // terminator marks the end.
        std::string out;
        for (const char32_t code : units) {
            for (int k = 0; k < width; ++k) {
                // Big endian starts with the highest byte: for width 4 the shifts run 24, 16, 8,
                // 0, and for little endian 0, 8, 16, 24.
                const int shift = 8 * (big ? width - 1 - k : k);
                // With width 2 the upper half of a code is cut off, so a row for UTF-16 must spell
                // a character above U+FFFF as two surrogates, as the rows with pairs do.
                out += static_cast<char>((code >> shift) & 0xFF);
            }
        }
        return out;
    };
    // Makes a string of one raw code. Surrogates and values above U+10FFFF cannot be written as
    // universal character names in a literal, so the rows add them through this.
    auto unit = [](char32_t code) { return std::u32string(1, code); };
    const std::u32string mark = U"\uFEFF", open = U"<plist><string>", close = U"</string></plist>";
    // Offsets are the units before the fault times the width. The opening tags are 15 characters,
    // giving 30 in UTF-16 and 60 in UTF-32; a mark and one letter more make 17 units, hence 68. A
    // lead before another lead is itself the fault, even though the second has its trail. In
    // UTF-32 two surrogates do not form a pair, so the first is refused.
    const struct {
        const char* what;
        std::string xml;
        Result<Document> expected;
    } table[] = {
        {"utf-16le pair", encode(mark + open + unit(0xD83D) + unit(0xDE00) + close, 2, false), Value("\U0001F600")},
        {"utf-16be pair, no mark", encode(open + unit(0xDBFF) + unit(0xDFFF) + close, 2, true), Value("\U0010FFFF")},
        {"utf-16le lone lead in a name",
         encode(mark + U"<plist><stri" + unit(0xD800) + U"ng>x</string></plist>", 2, false),
         fail("invalid UTF-16 at offset 26: unpaired surrogate")},
        {"utf-16be lone trail", encode(open + unit(0xDC00) + close, 2, true),
         fail("invalid UTF-16 at offset 30: unpaired surrogate")},
        {"utf-16le lead before a lead", encode(open + unit(0xD800) + unit(0xD800) + unit(0xDC00) + close, 2, false),
         fail("invalid UTF-16 at offset 30: unpaired surrogate")},
        {"utf-16le lead as the last unit", encode(U"<plist><true/></plist>" + unit(0xD800), 2, false),
         fail("invalid UTF-16 at offset 44: unpaired surrogate")},
        {"utf-32le highest character", encode(mark + open + unit(0x10FFFF) + close, 4, false), Value("\U0010FFFF")},
        {"utf-32be just above", encode(open + unit(0x110000) + close, 4, true),
         fail("invalid UTF-32 at offset 60: value above U+10FFFF")},
        {"utf-32le all ones", encode(open + unit(0xFFFFFFFF) + close, 4, false),
         fail("invalid UTF-32 at offset 60: value above U+10FFFF")},
        {"utf-32le surrogate", encode(mark + open + U"a" + unit(0xDFFF) + close, 4, false),
         fail("invalid UTF-32 at offset 68: surrogate")},
        {"utf-32be surrogate pair", encode(open + unit(0xD83D) + unit(0xDE00) + close, 4, true),
         fail("invalid UTF-32 at offset 60: surrogate")},
    };
    for (const auto& row : table) {
        // The trace shows the row's name instead of its document, which is full of zero bytes.
        SCOPED_TRACE(row.what);
        auto value = decodeXml(row.xml);
        auto any = decode(row.xml);
        // The expected result decides the branch: a document must come out of both readers alike,
        // and a failure must carry the same message from both.
        if (row.expected) {
            expectDecoded(value, *row.expected);
            expectDecoded(any, *row.expected);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().message, row.expected.error().message);
            ASSERT_FALSE(any);
            EXPECT_EQ(any.error().message, row.expected.error().message);
        }
    }
}

// Character references take any number of leading zeros; past them the
// value is bounded, and a refused reference is quoted as it stands in the
// document, cut to a short excerpt.
TEST(PlistXmlReader, CharacterReferenceDigits) {
    // Longer than any fixed number of digits a reader might accept, so the rows using it pass only
    // if leading zeros are skipped and not counted.
    const std::string zeros(100, '0');
    // 1114111 is U+10FFFF, the highest character, and 1114112 the first value refused. 4294967361
    // and hexadecimal 100000041 are both 2 to the 32nd plus 65, which would wrap round to a plain
    // A in 32 bits. The long refused reference has 108 characters and is cut to its first 64, that
    // is the opening &#x and 61 zeros, with dots after them; the shorter ones are quoted whole.
    const struct {
        std::string reference;
        Result<Document> expected;
    } table[] = {
        {"&#0000000065;", Value("A")},
        {"&#x0000000000000000000000000041;", Value("A")},
        {"&#x" + zeros + "1F600;", Value("\U0001F600")},
        {"&#01114111;", Value("\U0010FFFF")},
        {"&#x0010FFFF;", Value("\U0010FFFF")},
        {"&#1114112;", fail("invalid character reference &#1114112;")},
        {"&#x00110000;", fail("invalid character reference &#x00110000;")},
        {"&#x100000041;", fail("invalid character reference &#x100000041;")},
        {"&#4294967361;", fail("invalid character reference &#4294967361;")},
        {"&#x000;", fail("invalid character reference &#x000;")},
        {"&#00009;", Value("\t")},
        {"&#x0000000000000000000000000001;", fail("invalid character reference &#x0000000000000000000000000001;")},
        {"&#x" + zeros + "D800;", fail("invalid character reference &#x" + std::string(61, '0') + "...")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.reference);
        auto value = decodeXml("<plist><string>" + row.reference + "</string></plist>");
        // An accepted reference must give exactly one character; a refused one fails the document
        // and is not dropped from the string.
        if (row.expected) {
            expectDecoded(value, *row.expected);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().message, row.expected.error().message);
        }
    }
}

// A document that is not well formed, or whose elements are not a property
// list, fails with the offset of the fault: nothing is skipped or guessed.
TEST(PlistXmlReader, StructureFaults) {
    // Offsets count bytes from zero. A bad reference is reported at its ampersand, a misplaced
    // element at its opening bracket, and misplaced text at its first character that is not white
    // space: in the dictionary with a stray k the blank at 13 is passed over and 14 reported. A
    // comment inside a reference breaks it, so its halves are not joined. The texts with a NUL
    // carry explicit lengths, 31 and 35, to keep what follows it.
    const struct {
        std::string xml;
        const char* error;
    } table[] = {
        {"<plist><string>&amp</string></plist>",
         "invalid XML at offset 15: Error parsing reference: no complete reference after '&'"},
        {"<plist><string>a & b</string></plist>",
         "invalid XML at offset 17: Error parsing reference: no complete reference after '&'"},
        {"<plist><string>&am<!-- c -->p;</string></plist>",
         "invalid XML at offset 15: Error parsing reference: no complete reference after '&'"},
        {"<plist><string>&#x;</string></plist>",
         "invalid XML at offset 15: Error parsing reference: no complete reference after '&'"},
        {"<plist><true/></plist>x", "invalid XML at offset 22: Junk after document element"},
        {"<plist><true/></plist> <plist><false/></plist>", "invalid XML at offset 23: Junk after document element"},
        {"<true/><false/>", "invalid XML at offset 7: Junk after document element"},
        {"junk <plist><true/></plist>", "invalid XML at offset 0: Text before the document element"},
        {std::string("<plist><true/></plist>\0<garbage", 31),
         "invalid XML at offset 22: Invalid character: a NUL byte"},
        {std::string("<plist><string>a\0b</string></plist>", 35),
         "invalid XML at offset 16: Invalid character: a NUL byte"},
        {"<plist><dict><key><true/>k</key><true/></dict></plist>",
         "invalid property list at offset 18: element <true> inside <key>"},
        {"<plist><string>a<b>x</b>c</string></plist>",
         "invalid property list at offset 16: element <b> inside <string>"},
        {"<plist><integer>1<i/></integer></plist>", "invalid property list at offset 17: element <i> inside <integer>"},
        {"<plist><true>yes</true></plist>", "invalid property list at offset 13: text inside <true>"},
        {"<plist><false><true/></false></plist>", "invalid property list at offset 14: element <true> inside <false>"},
        {"<plist><array>text<true/></array></plist>", "invalid property list at offset 14: text inside <array>"},
        {"<plist><dict> k <key>a</key><true/></dict></plist>",
         "invalid property list at offset 14: text inside <dict>"},
        {"<plist>x<true/></plist>", "invalid property list at offset 7: text inside <plist>"},
        {"<plist><true/><false/></plist>",
         "invalid property list at offset 14: more than one value in <plist>, <false> follows"},
        // A markup fault anywhere comes before a structure fault.
        {"<plist><true>x</true></plist> y", "invalid XML at offset 30: Junk after document element"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.xml);
        auto value = decodeXml(row.xml);
        ASSERT_FALSE(value);
        // The whole message is compared, so the offset is fixed along with the wording.
        EXPECT_EQ(value.error().message, row.error);
        // The same through the reader that picks the form, once a property
        // list's element was met.
        if (row.xml.starts_with("junk")) continue;
        // decode must settle on the XML form despite the fault and return that reader's message,
        // not a general one about an unknown form.
        auto any = decode(row.xml);
        ASSERT_FALSE(any);
        EXPECT_EQ(any.error().message, row.error);
    }
}

// The nesting limit counts the containers open at once, not all of them.
TEST(PlistXmlReader, ManyShallowContainers) {
    // The outer array gets three times as many children as the nesting limit, but no more than
    // three containers are open at once: the array, a dictionary and the array in it. A count that
    // is not taken back when a container closes would pass the limit on the way.
    std::string xml = "<plist><array>";
    // Alternates the two ways an element can end, with a closing tag and by closing itself, since
    // both must give their level back.
    for (int k = 0; k < 3 * kMaxDepth; ++k) xml += k % 2 ? "<array/>" : "<dict><key>k</key><array></array></dict>";
    xml += "</array></plist>";
    auto value = decodeXml(xml);
    ASSERT_TRUE(value) << value.error().message;
    // Only the direct children count here, so the arrays inside the dictionaries do not add to the
    // size.
    EXPECT_EQ(value->get<Array>()->size(), 3u * kMaxDepth);
}

// Used below for runs of opening and closing tags; a count of zero gives the empty string.
std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += text;
    return out;
}

// Every element counts in the nesting bound, not only arrays and
// dictionaries: a key or scalar in the innermost container is the deepest
// element there may be. Elements nested without end inside a scalar, a key
// or an unknown element once grew the reader's stacks to 30 times the input.
TEST(PlistXmlReader, EveryElementCountsInTheNestingBound) {
    // Opening and closing tags are kept apart so that a row can put something between them at the
    // innermost level.
    std::string arrays, closes;
    for (int k = 0; k < kMaxDepth; ++k) arrays += "<array>";
    for (int k = 0; k < kMaxDepth; ++k) closes += "</array>";
    // A scalar in the innermost container is the deepest element there may
    // be: any child of it is one too many, whatever else is wrong with it.
    expectDecoded(decodeXml("<plist>" + arrays + "<string>x</string>" + closes + "</plist>"), nestedArrays(kMaxDepth));
    // Each dictionary is the value of the key before it. After the last key the innermost one
    // still waits for its value, which the test adds as a true element one level further down.
    const std::string deepDictionaries = repeated("<dict><key>k</key>", kMaxDepth);
    // The expected value is built from the inside out: it starts as true and is wrapped in a
    // dictionary kMaxDepth times, which matches the run of opening tags above.
    Builder b;
    Value nested(true);
    for (int k = 0; k < kMaxDepth; ++k) nested = b.dictionary({{"k", nested}});
    // A dictionary has two kinds of children at the deepest level, the key and its value, and both
    // must still be accepted there.
    expectDecoded(decodeXml("<plist>" + deepDictionaries + "<true/>" + repeated("</dict>", kMaxDepth) + "</plist>"),
                  b.finish(nested));

    // Far enough past the limit that these rows fail wherever the count begins and whatever kind
    // of element holds the nested ones.
    const int far = 10 * kMaxDepth;
    // The first two rows go exactly one level too deep: kMaxDepth containers, a string or key in
    // the innermost, and a child of that. The rest nest without closing anything, so the limit has
    // to strike while the elements are being opened; waiting for the end of the input would report
    // the missing closing tags.
    const struct {
        const char* what;
        std::string xml;
    } tooDeep[] = {
        {"a child of the deepest scalar", "<plist>" + arrays + "<string><b/></string>" + closes + "</plist>"},
        {"a child of the deepest key",
         "<plist>" + repeated("<dict><key>k</key>", kMaxDepth - 1) + "<dict><key><b/></key>"},
        {"inside a string", "<plist><string>" + repeated("<b>", far)},
        {"inside a key", "<plist><dict><key>" + repeated("<k>", far)},
        {"inside true", "<plist><true>" + repeated("<t>", far)},
        {"unknown elements in the plist", "<plist>" + repeated("<x>", far)},
        {"unknown elements alone", repeated("<x>", far)},
        {"after the value", "<plist><true/>" + repeated("<y>", far)},
    };
    for (const auto& row : tooDeep) {
        SCOPED_TRACE(row.what);
        auto decoded = decodeXml(row.xml);
        ASSERT_FALSE(decoded);
        // The nesting error wins over the other faults these rows contain, such as unknown
        // elements, a child inside a scalar or missing closing tags.
        EXPECT_EQ(decoded.error().message, "nesting too deep");
    }
}

// A fault in the markup is reported wherever it lies, before any fault in
// the values; a declared entity before a missing property list.
TEST(PlistXmlReader, MarkupFaults) {
    // The integer x is invalid in three rows, but the markup fault or entity declaration after it
    // is what gets reported. Where the input simply stops, the offset may be that of its last
    // byte: 41 for a text of 42 bytes that lacks the closing plist tag, 15 for the 16 bytes
    // without markup. A mismatched closing tag is reported at its name, two bytes after its
    // bracket. An entity declaration is refused even after the document element.
    const struct {
        std::string_view xml;
        const char* error;
    } table[] = {
        {"<plist><array><integer>x</integer></array>", "invalid XML at offset 41: Start-end tags mismatch"},
        {"<plist><integer>x</integer></plist><!-- open", "invalid XML at offset 43: Error parsing comment"},
        {"<plist><integer>x</integer></plist><!DOCTYPE p [<!ENTITY a \"b\">]>",
         "XML entity declarations are not supported"},
        {"<x/><!DOCTYPE p [<!ENTITY a \"b\">]>", "XML entity declarations are not supported"},
        {"<plist><array></plist>", "invalid XML at offset 16: Start-end tags mismatch"},
        {"<plist><string>a</strin></plist>", "invalid XML at offset 18: Start-end tags mismatch"},
        {"<plist><![CDATA[x</plist>", "invalid XML at offset 16: Error parsing CDATA section"},
        {"<plist><!DOCTYPE x></plist>", "invalid XML at offset 7: Error parsing document type declaration"},
        {"<plist a=b><true/></plist>", "invalid XML at offset 9: Error parsing element attribute"},
        {"<plist><true/ ></plist>", "invalid XML at offset 13: Error parsing start element tag"},
        {"<plist><true\x01/></plist>", "invalid XML at offset 13: Error parsing start element tag"},
        {"<plist a b><true/></plist>", "invalid XML at offset 10: Error parsing element attribute"},
        {"<plist><? x?></plist>", "invalid XML at offset 9: Error parsing document declaration/processing instruction"},
        {"<plist>< true/></plist>", "invalid XML at offset 8: Could not determine tag type"},
        {"no markup at all", "invalid XML at offset 15: No document element found"},
        {std::string_view("no\0markup", 9), "invalid XML at offset 2: Invalid character: a NUL byte"},
        {"<", "invalid XML at offset 0: Could not determine tag type"},
    };
    for (const auto& row : table) {
        // Printed as a view with its length, so the row containing a NUL is shown past that byte
        // too.
        SCOPED_TRACE(row.xml);
        auto value = decodeXml(row.xml);
        ASSERT_FALSE(value);
        // Compared in full, because the offset is as much a part of the result as the kind of
        // fault.
        EXPECT_EQ(value.error().message, row.error);
    }
}

// Entities are never expanded or fetched: a document type declaring any is
// refused, and so is a reference to any but the five predefined ones.
// Character references keep working, in element texts and keys alike.
TEST(PlistXmlReader, EntitiesAreRefused) {
    // Put before some rows so that the refusals and the accepted references are also tried in a
    // document with the usual declaration at its start.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The standard document type names an external DTD but declares no entity. It must be
    // accepted, so the reader cannot simply refuse every document type, and as that DTD is not
    // fetched, nbsp stays undefined below it.
    const std::string plistType =
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    // A declaration is refused even when nothing uses it, and so is a parameter entity. The nested
    // one would grow tenfold twice, from 10 letters to 1000 for each use of c and 3000 in all, and
    // has to fail before any of that is expanded. Numeric references are resolved before a value
    // is parsed, so &#49;2 is the integer 12, while an ampersand inside CDATA is plain text.
    const struct {
        std::string xml;
        Result<Document> expected;
    } table[] = {
        {head + "<!DOCTYPE plist [<!ENTITY a \"x\">]><plist><string>&a;</string></plist>",
         fail("XML entity declarations are not supported")},
        {"<!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;</string></plist>",
         fail("XML entity declarations are not supported")},
        {"<!DOCTYPE plist [<!ENTITY unused \"x\">]><plist><true/></plist>",
         fail("XML entity declarations are not supported")},
        {"<!DOCTYPE plist [<!ENTITY % p \"x\">]><plist><true/></plist>",
         fail("XML entity declarations are not supported")},
        {"<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><plist><string>&c;&c;&c;</string></plist>",
         fail("XML entity declarations are not supported")},
        {"<plist><string>&a;</string></plist>", fail("undefined entity &a;")},
        {head + plistType + "<plist><dict><key>k&nbsp;</key><true/></dict></plist>", fail("undefined entity &nbsp;")},
        {"<plist><integer>&one;</integer></plist>", fail("undefined entity &one;")},
        {"<plist><array><string>ok</string><data>&x-y.z;</data></array></plist>", fail("undefined entity &x-y.z;")},
        {"<plist><string>&#0;</string></plist>", fail("invalid character reference &#0;")},
        {"<plist><string>&#xD800;</string></plist>", fail("invalid character reference &#xD800;")},
        {head + plistType + "<plist><string>&lt;&gt;&amp;&apos;&quot;</string></plist>", Value("<>&'\"")},
        {"<plist><string>&#65;&#x42;&#x1F600;&#13;</string></plist>", Value("AB\U0001F600\r")},
        {"<plist><dict><key>&#x6B;&amp;</key><integer>&#49;2</integer></dict></plist>",
         Value(Dictionary{{"k&", U(12)}})},
        {"<plist><string>a &amp; b<![CDATA[ &a; ]]>&lt;</string></plist>", Value("a & b &a; <")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.xml);
        auto value = decodeXml(row.xml);
        // The accepted rows are compared directly with the expected document; the refused ones
        // must give the same message from both readers.
        if (row.expected) {
            ASSERT_TRUE(value) << value.error().message;
            EXPECT_EQ(*value, *row.expected);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().message, row.expected.error().message);
            // The same through the reader that picks the form.
            auto any = decode(row.xml);
            ASSERT_FALSE(any);
            EXPECT_EQ(any.error().message, row.expected.error().message);
        }
    }
}

// The integers lie one past either end of the range, 2 to the 64th and one below the smallest
// signed value, and must fail rather than wrap or saturate. The thirtieth of February is refused,
// not moved into March. An unknown element inside a plist is named, whereas an unknown root means
// that there is no property list at all.
TEST(PlistXmlReader, Failures) {
    // The rows hold only the start or middle of a message where the rest, such as an offset, is
    // covered by the stricter tests above.
    const struct {
        const char* xml;
        const char* error;
    } table[] = {
        {"<plist><integer>12a</integer></plist>", "invalid integer 12a"},
        {"<plist><integer>18446744073709551616</integer></plist>", "invalid integer"},
        {"<plist><integer>-9223372036854775809</integer></plist>", "invalid integer"},
        {"<plist><integer/></plist>", "invalid integer"},
        {"<plist><real>x</real></plist>", "invalid real"},
        {"<plist><date>yesterday</date></plist>", "invalid date"},
        {"<plist><date>2024-02-30T00:00:00Z</date></plist>", "invalid date"},
        {"<plist><data>!!</data></plist>", "invalid base64"},
        {"<plist><dict><string>v</string></dict></plist>", "expected <key>"},
        {"<plist><dict><key>k</key></dict></plist>", "missing value for key k"},
        {"<plist><thing/></plist>", "unknown element <thing>"},
        {"<plist></plist>", "empty property list"},
        {"<plist><array>", "invalid XML"},
        {"<html/>", "no property list found"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.xml);
        auto value = decodeXml(row.xml);
        // A row that decodes ends the test here, before the next line asks for an error the result
        // does not have.
        ASSERT_FALSE(value);
        EXPECT_NE(value.error().message.find(row.error), std::string::npos) << value.error().message;
    }
}

}  // namespace
}  // namespace orvik::plist::test
