// The JSON parser: accepted documents, every failure with its position and line, hostile input,
// in-place string decoding, the block allocator, and the round trip through the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/json_parser.h"
#include "server/json_writer.h"
#include "support/fixture.h"

// Feeds JSON texts to JsonParser and checks the node tree, the reported errors and the text that
// comes back out of the writer. Table rows go through ParseCopy, which gives the parser a writable
// copy, and the outcome is then read from Root() or from the error accessors. Parsing decodes into
// that buffer and nodes keep pointers into it, so the buffer must outlive any look at a name or
// string. The nodes belong to the parser and are replaced by its next parse. The last tests cover
// node memory, which is recycled between parses, and a full trip from builders to text to nodes
// and back.
class JsonParserTest : public qortest::QorTest
{
};

namespace {

// Parses a private writable copy (the parser decodes in place); `buf` keeps it alive.
bool ParseCopy(JsonParser &parser, std::string &buf, const std::string &text)
{
    // Taking a std::string rather than a C string lets an embedded zero reach the parser.
    // Refilling the buffer overwrites what the nodes of an earlier parse point at, so their
    // strings must not be read after a second call with the same buffer.
    buf = text;
    buf.push_back('\0');
    return parser.Parse(buf.data());
}

} // namespace

TEST_F(JsonParserTest, AcceptedDocumentsWriteBackAsExpected)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    // Floating values are written with six significant digits, so 2147483648, one past the largest
    // 32-bit int, comes back as 2.14748e+09 while 2147483647 stays exact. An exponent without
    // digits counts as zero, so 2e+ gives 2. A huge exponent is accepted when the mantissa is zero
    // or the exponent is negative, and both give 0.
    Case cases[] = {
        {R"({"method":"guide","params":[{"pixels":1.5,"time":10,"timeout":60},true],"id":7})",
         R"({"method":"guide","params":[{"pixels":1.5,"time":10,"timeout":60},true],"id":7})"},
        {R"([1,-2,2.5,true,false,null,"s",[],{}])", R"([1,-2,2.5,true,false,null,"s",[],{}])"},
        {"{} ", "{}"},
        {"[ 1 ,\t2\r\n,3\n]", "[1,2,3]"},
        // Lenient about separators.
        {"[1 2]", "[1,2]"},
        {R"({"a" 1})", R"({"a":1})"},
        {"[,1,,]", "[1]"},
        {R"({"a":1,})", R"({"a":1})"},
        {R"({"method":"x" "id":1})", R"({"method":"x","id":1})"},
        // Numbers.
        {"[1e2,1E2,-1.5e-1,1.,-.5,0e99999,1e-99999,2147483647,-2147483648]",
         "[100,100,-0.15,1,-0.5,0,0,2147483647,-2147483648]"},
        // Integers beyond 32 bits stay numbers, held as floating ones.
        {"[2147483648,-2147483649,1700000000000]", "[2.14748e+09,-2.14748e+09,1.7e+12]"},
        {"[-]", "[0]"},
        {"[1e,2e+]", "[1,2]"},
        {"[truefalse]", "[true,false]"}, // a word takes exactly its letters
        {R"(["\"\\\/\b\f\n\r\t"])", R"(["\"\\/\b\f\n\r\t"])"},
    };
    for (const Case &c : cases)
    {
        JsonParser parser;
        std::string buf;
        // Stops at the first rejected row, because Root() is null after a failure and must not be
        // handed to the writer below.
        ASSERT_TRUE(ParseCopy(parser, buf, c.in)) << c.in << ": " << parser.ErrorDescription();
        EXPECT_EQ(JsonNodeWriter(parser.Root()), c.out) << c.in;
    }
}

TEST_F(JsonParserTest, NodesKeepKindsOrderAndLinks)
{
    // An array and not a pointer to a literal, because Parse writes into its input. Its address
    // range also serves the pointer checks at the end.
    char text[] = R"({"a":1,"b":[true,null,1e2,"x"],"c":{"d":-3}})";
    JsonParser parser;
    ASSERT_TRUE(parser.Parse(text));
    const JsonNode *root = parser.Root();
    ASSERT_EQ(root->m_type, NODE_OBJECT);
    EXPECT_EQ(root->m_parent, nullptr);
    EXPECT_EQ(root->m_name, nullptr);

    // Children form a linked list in text order, entered through m_firstChild and ended by a null
    // m_next. m_lastChild must name the same node on which that walk ends.
    const JsonNode *a = root->m_firstChild;
    const JsonNode *b = a->m_next;
    const JsonNode *c = b->m_next;
    EXPECT_EQ(c->m_next, nullptr);
    EXPECT_EQ(root->m_lastChild, c);
    EXPECT_STREQ(a->m_name, "a");
    EXPECT_EQ(a->m_type, NODE_INT);
    EXPECT_EQ(a->m_intValue, 1);
    EXPECT_EQ(a->m_parent, root);

    ASSERT_EQ(b->m_type, NODE_ARRAY);
    const JsonNode *t = b->m_firstChild;
    EXPECT_EQ(t->m_type, NODE_BOOL);
    // Booleans share m_intValue with integers: true is stored as 1, and only m_type tells it from
    // the number 1.
    EXPECT_EQ(t->m_intValue, 1);
    EXPECT_EQ(t->m_name, nullptr); // array elements have no name
    EXPECT_EQ(t->m_next->m_type, NODE_NULL);
    EXPECT_EQ(t->m_next->m_next->m_type, NODE_FLOAT);
    // The exponent alone makes 1e2 a floating node, although its value is a whole number.
    EXPECT_EQ(t->m_next->m_next->m_floatValue, 100.0f);
    const JsonNode *x = b->m_lastChild;
    EXPECT_EQ(x->m_type, NODE_STRING);
    EXPECT_STREQ(x->m_stringValue, "x");
    EXPECT_EQ(x->m_parent, b);

    EXPECT_EQ(c->m_type, NODE_OBJECT);
    EXPECT_STREQ(c->m_firstChild->m_name, "d");
    EXPECT_EQ(c->m_firstChild->m_intValue, -3);

    // Names and strings point into the text itself.
    EXPECT_TRUE(a->m_name > text && a->m_name < text + sizeof(text));
    // A string copied elsewhere would fail this range check. Names and strings therefore live as
    // long as the text, not as long as the parser.
    EXPECT_TRUE(x->m_stringValue > text && x->m_stringValue < text + sizeof(text));
}

TEST_F(JsonParserTest, FailuresNameTheFaultThePlaceAndTheLine)
{
    struct Case
    {
        // A std::string, because one row holds a zero byte in the middle and others are built by
        // repetition.
        std::string in;
        const char *desc;
        // Zero-based byte offset of the reported place, whereas the line beside it counts from
        // one.
        ptrdiff_t pos;
        int line;
    };
    // One bracket more than allowed. The permitted ones fill offsets 0 to MaxDepth - 1, so the
    // fault lies at offset MaxDepth.
    const std::string deep = std::string(JsonParser::MaxDepth, '[') + "[";
    // The reported place depends on the fault. A bad number is reported at its first character, so
    // [1.5.5] gives 1. An unknown escape or a control character gives the first byte after the
    // opening quote, however far into the string it stands, but a bad unicode escape gives its own
    // backslash. Unclosed input gives the end of the text. The overlong row is all spaces, which
    // would fail at offset 0 if the length were not checked before the content.
    Case cases[] = {
        {"", "empty string", 0, 1},
        {" {}", "Unexpected character", 0, 1},
        {"\n{}", "Unexpected character", 0, 1},
        {"{}{}", "Second root. Only one root allowed", 3, 1},
        {"{} x", "Unexpected character", 3, 1},
        {"[1,2", "Not all objects/arrays have been properly closed", 4, 1},
        {"[1", "Not all objects/arrays have been properly closed", 2, 1},
        {"[1}", "Mismatch closing brace/bracket", 2, 1},
        {"]", "Mismatch closing brace/bracket", 0, 1},
        {"5", "Unexpected character", 0, 1},
        {"\"x\"", "Unexpected character", 0, 1},
        {"[:]", "Unexpected character", 1, 1},
        {"{}, ", "Unexpected character", 2, 1},
        {"[@]", "Unexpected character", 1, 1},
        {"[12a]", "Bad integer number", 1, 1},
        {"[1:2]", "Bad integer number", 1, 1},
        {"[1.5.5]", "Bad float number", 1, 1},
        {"[nul]", "Unknown identifier", 1, 1},
        {"[t", "Unknown identifier", 1, 1},
        {"[truex]", "Unexpected character", 5, 1},
        {R"(["\x"])", "Unrecognized escape sequence", 2, 1},
        {"[\"abc\\", "Unrecognized escape sequence", 2, 1},
        {R"(["ab\u12"])", "Bad unicode codepoint", 4, 1},
        {"[\"ab\\u00", "Bad unicode codepoint", 4, 1},
        {"[\"a\tb\"]", "Control characters not allowed in strings", 2, 1},
        {"[\"ab", "Not all objects/arrays have been properly closed", 4, 1},
        {R"({"method":"get)", "Not all objects/arrays have been properly closed", 14, 1},
        // Line feeds between tokens count; decoded escapes do not.
        {"[1,\n2,\nx]", "Unexpected character", 7, 3},
        {"[\"a\\nb\\x\"]", "Unrecognized escape sequence", 2, 1},
        {"[\"a\\nb\",\n\"\\q\"]", "Unrecognized escape sequence", 10, 2},
        // Hostile numbers: rejected at once, never turned into something else.
        {"[1e999999999]", "Bad float number", 1, 1},
        {std::string("[1e").append(900, '9').append("]"), "Bad float number", 1, 1},
        {"[1e39]", "Bad float number", 1, 1},
        {"[-1e39]", "Bad float number", 1, 1},
        {std::string("[").append(60, '1').append(".5]"), "Bad float number", 1, 1},
        {"[1-2]", "Bad integer number", 1, 1},
        {std::string("[").append(900, '9').append("]"), "Bad integer number", 1, 1},
        // Bounded nesting and size.
        {deep, "Nesting too deep", JsonParser::MaxDepth, 1},
        {std::string(JsonParser::MaxTextBytes + 1, ' '), "Text too long",
         static_cast<ptrdiff_t>(JsonParser::MaxTextBytes), 1},
        // An embedded zero ends the text.
        {std::string("[1,\0 2]", 7), "Not all objects/arrays have been properly closed", 3, 1},
    };
    JsonParser parser; // one parser for all, as the server keeps one
    for (const Case &c : cases)
    {
        std::string buf;
        EXPECT_FALSE(ParseCopy(parser, buf, c.in)) << c.in.substr(0, 40);
        // No partial tree is exposed: even a row such as [1,2, which fails only at its end, leaves
        // a null root.
        EXPECT_EQ(parser.Root(), nullptr);
        ASSERT_NE(parser.ErrorDescription(), nullptr) << c.in.substr(0, 40);
        EXPECT_STREQ(parser.ErrorDescription(), c.desc) << c.in.substr(0, 40);
        // ErrorPosition() points into the parsed copy, so the offset is taken from buf and not
        // from c.in.
        EXPECT_EQ(parser.ErrorPosition() - buf.data(), c.pos) << c.in.substr(0, 40);
        EXPECT_EQ(parser.ErrorLine(), c.line) << c.in.substr(0, 40);
    }

    // The deepest nesting allowed still parses.
    std::string ok = std::string(JsonParser::MaxDepth, '[') + std::string(JsonParser::MaxDepth, ']');
    std::string buf;
    // Together with the row that has one bracket more, this pins the limit from both sides, so an
    // off-by-one in either direction shows.
    EXPECT_TRUE(ParseCopy(parser, buf, ok)) << parser.ErrorDescription();
}

TEST_F(JsonParserTest, StringsAreDecodedInPlaceAsUtf8)
{
    struct Case
    {
        const char *in;
        // Expected bytes up to the first zero, since the node's string is read back as a C string.
        std::string decoded;
    };
    // Decoding in place works because the result is never longer than its source: a six-character
    // escape becomes at most three bytes, and a pair of twelve characters becomes four. For D83D
    // DE00, 0x10000 + 0x3D * 0x400 + 0x200 gives U+1F600, hence F0 9F 98 80. Halves in the wrong
    // order do not combine, and each turns into U+FFFD.
    Case cases[] = {
        {R"(["\u00e9"])", "\xC3\xA9"},
        {R"(["\u00E9"])", "\xC3\xA9"},
        {R"(["\u0041\u007f"])", "A\x7f"},
        {R"(["\u20AC"])", "\xE2\x82\xAC"},
        {R"(["\uD83D\uDE00!"])", "\xF0\x9F\x98\x80!"}, // a pair is one character
        {R"(["\uD800x"])", "\xEF\xBF\xBDx"},          // half a pair
        {R"(["\uDE00\uD83D"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"(["a\u0000b"])", "a"},                      // a zero ends the decoded text
        {"[\"caf\xC3\xA9\"]", "caf\xC3\xA9"},
        {"[\"\xff\xfe\"]", "\xff\xfe"}, // raw bytes pass as they came
    };
    for (const Case &c : cases)
    {
        JsonParser parser;
        std::string buf;
        ASSERT_TRUE(ParseCopy(parser, buf, c.in)) << c.in;
        const JsonNode *s = parser.Root()->m_firstChild;
        ASSERT_EQ(s->m_type, NODE_STRING);
        EXPECT_EQ(std::string(s->m_stringValue), c.decoded) << c.in;
    }

    // Client bytes that are not UTF-8 never reach a reply as such.
    JsonParser parser;
    std::string buf;
    ASSERT_TRUE(ParseCopy(parser, buf, "[\"a\xff\"]"));
    // The replacement happens in the writer; the parser itself keeps the raw FF, as the last row
    // above shows.
    EXPECT_EQ(JsonNodeWriter(parser.Root()), "[\"a\xEF\xBF\xBD\"]");
}

TEST_F(JsonParserTest, EchoedIdsAreValidJsonOnOneLine)
{
    struct Case
    {
        const char *request;
        // Expected text of the id alone; the fixed rest of the reply is added in the comparison.
        const char *id;
    };
    // A client matches replies to requests by id, so the digits must survive. As a float,
    // 16777217, which is 2^24 + 1, would become 16777216. A spelling such as 007 passes the parser
    // but is not JSON, so there the stored value is written instead, giving 7.
    Case cases[] = {
        {R"({"id":2.5})", "2.5"},
        {R"({"id":7})", "7"},
        {R"({"id":"a"})", R"("a")"},
        {R"({"id":null})", "null"},
        {R"({"id":"a\nb\u0001"})", R"("a\nb\u0001")"},
        {R"({"id":{"a\"b":[1,{"c\td":false}]}})", R"({"a\"b":[1,{"c\td":false}]})"},
        {R"({"id":{1}})", R"({"":1})"}, // a member without a name
        // Numbers go back digit for digit, whatever single precision would make of them.
        {R"({"id":1700000000000})", "1700000000000"},
        {R"({"id":-2147483649})", "-2147483649"},
        {R"({"id":123456789.0})", "123456789.0"},
        {R"({"id":16777217.0})", "16777217.0"},
        {R"({"id":1E+2})", "1E+2"},
        {R"({"id":[0.1,-0e0]})", "[0.1,-0e0]"},
        // Forms the parser lets through but JSON does not have are written from the value.
        {R"({"id":1.})", "1"},
        {R"({"id":-.5})", "-0.5"},
        {R"({"id":007})", "7"},
        {R"({"id":-})", "0"},
    };
    for (const Case &c : cases)
    {
        JsonParser parser;
        std::string buf;
        ASSERT_TRUE(ParseCopy(parser, buf, c.request)) << c.request;
        JsonObjectBuilder reply = JsonReplyHeader();
        // The id is the only member of each request, so the root's last child is the id node. Its
        // strings lie in buf, which must still be unchanged here.
        reply << JsonResult(0) << JsonId(parser.Root()->m_lastChild);
        std::string text = reply.Close();
        EXPECT_EQ(text, std::string(R"({"jsonrpc":"2.0","result":0,"id":)") + c.id + "}");
        // Whatever the client sent, the reply parses again.
        JsonParser again;
        std::string copy;
        // Parsing a copy leaves text intact for the failure message.
        EXPECT_TRUE(ParseCopy(again, copy, text)) << text;
    }
}

TEST_F(JsonParserTest, AllocatorKeepsOnlyTheNewestBlockBetweenParses)
{
    JsonParser parser;
    std::string big = "[";
    // 501 numbers and the array itself make 502 nodes, more than one block holds.
    for (int i = 0; i < 500; i++)
        big += "1,";
    big += "2]";
    std::string buf;
    ASSERT_TRUE(ParseCopy(parser, buf, big));
    EXPECT_GT(parser.Allocator().BlockCount(), 1u);

    std::string small;
    ASSERT_TRUE(ParseCopy(parser, small, R"({"method":"get_paused","id":1})"));
    // The short parse has given back the extra blocks of the large one, so a single big request
    // does not hold its memory for good.
    EXPECT_EQ(parser.Allocator().BlockCount(), 1u);
    // Kept for its address only, since the next parse reuses the memory behind it.
    const JsonNode *first = parser.Root();
    for (int i = 0; i < 3; i++)
    {
        ASSERT_TRUE(ParseCopy(parser, small, R"({"method":"get_paused","id":2})"));
        EXPECT_EQ(parser.Allocator().BlockCount(), 1u);
        // Equal addresses show that the kept block is filled again from its start, not continued
        // after the old nodes.
        EXPECT_EQ(parser.Root(), first) << "a short parse reuses the kept block";
    }

    // A failed parse leaves no root and does not spoil the next one.
    EXPECT_FALSE(ParseCopy(parser, small, "[1,"));
    EXPECT_EQ(parser.Root(), nullptr);
    ASSERT_TRUE(ParseCopy(parser, small, "[3]"));
    EXPECT_EQ(parser.Root()->m_firstChild->m_intValue, 3);

    JsonBlockAllocator alloc;
    // No block is taken before the first allocation.
    EXPECT_EQ(alloc.BlockCount(), 0u);
    void *p = alloc.Allocate(10000); // larger than a block: gets one of its own size
    ASSERT_NE(p, nullptr);
    // Writing every byte exercises the full requested size, which a memory checker can then
    // verify.
    memset(p, 0xAB, 10000);
    EXPECT_NE(alloc.Allocate(16), nullptr);
    // The oversized block has nothing left to share, so the 16 bytes needed a second one.
    EXPECT_EQ(alloc.BlockCount(), 2u);
    // Failure is reported as null, so a caller has to check the result before using it.
    EXPECT_EQ(alloc.Allocate(size_t(-1) / 2), nullptr); // refused, not attempted
    alloc.Reset();
    // Reset() keeps one block for reuse, and FreeAll() below drops that one too. Memory handed out
    // earlier, such as p, must not be used from here on.
    EXPECT_EQ(alloc.BlockCount(), 1u);
    alloc.FreeAll();
    EXPECT_EQ(alloc.BlockCount(), 0u);
}

TEST_F(JsonParserTest, WriterOutputParsesBackToTheSameValues)
{
    // The space after \x01 is needed: c, a and f are hex digits and would otherwise be read as
    // part of the escape.
    const std::string tricky = "q\"b\\s/ \n\r\t\x01 caf\xC3\xA9 \xF0\x9F\x98\x80";
    JsonObjectBuilder inner;
    inner << JsonField("Mount", "On-camera") << JsonField("Limit", std::pair<int, int>(45, -45));
    JsonObjectBuilder event;
    event << JsonField("Event", "Alert") << JsonField("Msg", tricky) << JsonField("Frame", 123)
          << JsonField("Time", JsonFixed{12.3456, 3}) << JsonField("Scale", 1.25)
          << JsonField("Lock", Point(10.5, -3.25)) << JsonField("Durations", std::vector<int>{-1, 10})
          << JsonField("Paused", false) << JsonField("Error", nullptr) << JsonField("Cal", inner);
    std::string text = event.Close();

    JsonParser parser;
    std::string buf;
    ASSERT_TRUE(ParseCopy(parser, buf, text)) << parser.ErrorDescription();
    // The walk follows m_next in the order in which the fields were added above, so a field
    // inserted there needs its own step here.
    const JsonNode *n = parser.Root()->m_firstChild;
    EXPECT_STREQ(n->m_stringValue, "Alert");
    n = n->m_next;
    EXPECT_EQ(std::string(n->m_stringValue), tricky);
    n = n->m_next;
    EXPECT_EQ(n->m_intValue, 123);
    n = n->m_next;
    // The writer rounded 12.3456 to three places and the node holds a float, so the check is
    // against 12.346 and with a tolerance.
    EXPECT_NEAR(n->m_floatValue, 12.346f, 1e-4);
    n = n->m_next;
    EXPECT_FLOAT_EQ(n->m_floatValue, 1.25f);
    n = n->m_next;
    EXPECT_FLOAT_EQ(n->m_firstChild->m_floatValue, 10.5f);
    EXPECT_FLOAT_EQ(n->m_lastChild->m_floatValue, -3.25f);
    n = n->m_next;
    EXPECT_EQ(n->m_firstChild->m_intValue, -1);
    n = n->m_next;
    EXPECT_EQ(n->m_type, NODE_BOOL);
    EXPECT_EQ(n->m_intValue, 0);
    n = n->m_next;
    EXPECT_EQ(n->m_type, NODE_NULL);
    n = n->m_next;
    EXPECT_STREQ(n->m_name, "Cal");
    // Writing from an inner node gives its value without its name. In the comparison of the whole
    // document below, Lock reads 10.5 although a Point is sent with two decimals as 10.50, because
    // the fraction is written anew from the stored value.
    EXPECT_EQ(JsonNodeWriter(n), R"({"Mount":"On-camera","Limit":[45,-45]})");

    // Integers and strings come back byte for byte.
    EXPECT_EQ(JsonNodeWriter(parser.Root()),
              std::string(R"({"Event":"Alert","Msg":")") + JsonEscape(tricky) +
                  R"(","Frame":123,"Time":12.346,"Scale":1.25,"Lock":[10.5,-3.25],"Durations":[-1,10],)"
                  R"("Paused":false,"Error":null,"Cal":{"Mount":"On-camera","Limit":[45,-45]}})");
}
