// The JSON writer: exact bytes of every value kind, escaping, builders, ready-made pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/clock.h"
#include "server/json_parser.h"
#include "server/json_writer.h"
#include "support/fixture.h"
#include "support/locale_helper.h"

// Compares the writer's output byte for byte with literal JSON, from single fields up to whole
// replies and events. Fields and values are streamed into object or array builders, Close() ends
// the text and returns it, and a finished or open builder can be nested in another one. Some tests
// parse a small text first, because ids and JsonNodeWriter work on parser nodes. Two tests change
// state outside the writer, namely the clock and the locale, and both matter to the expected text.
class JsonWriterTest : public qortest::QorTest
{
};

namespace {

// Wraps one field in an object of its own, so that a table row can state the complete text, braces
// included.
std::string One(const JsonField &f)
{
    JsonObjectBuilder b;
    b << f;
    return b.Close();
}

} // namespace

TEST_F(JsonWriterTest, EachValueKindIsWrittenExactly)
{
    // inner and arr are handed over still open, so the rows that use them also check that nesting
    // closes them.
    JsonObjectBuilder inner;
    inner << JsonField("id", 1) << JsonField("name", "My Equipment");
    JsonArrayBuilder arr;
    arr << 3 << 1.5;

    struct Case
    {
        JsonField field;
        const char *expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The number format depends on the type and the place. A plain double field gets six
    // significant digits, so 1234567.0 becomes 1.23457e+06; JsonFixed gets the requested decimals;
    // a Point or a double in an array gets two. The cast on the null char pointer picks the string
    // form, which gives an empty string, while a bare nullptr gives null. Fields made from
    // temporaries must carry their own text, as the loop reads them later.
    Case cases[] = {
        {JsonField("s", "text"), R"({"s":"text"})"},
        {JsonField("s", std::string("std")), R"({"s":"std"})"},
        {JsonField("s", wxString::FromUTF8("caf\xC3\xA9")), "{\"s\":\"caf\xC3\xA9\"}"},
        {JsonField("s", static_cast<const char *>(nullptr)), R"({"s":""})"},
        {JsonField("i", 42), R"({"i":42})"},
        {JsonField("i", -7L), R"({"i":-7})"},
        {JsonField("i", 4000000000u), R"({"i":4000000000})"},
        {JsonField("g", 0.5), R"({"g":0.5})"},
        {JsonField("g", 1234567.0), R"({"g":1.23457e+06})"},
        {JsonField("g", 0.00001), R"({"g":1e-05})"},
        {JsonField("g", 3.0), R"({"g":3})"},
        {JsonField("f", JsonFixed{1.23456, 3}), R"({"f":1.235})"},
        {JsonField("f", JsonFixed{-0.5, 0}), R"({"f":-0})"},
        {JsonField("b", true), R"({"b":true})"},
        {JsonField("b", false), R"({"b":false})"},
        {JsonField("n", nullptr), R"({"n":null})"},
        {JsonField("p", Point(1.5, 2)), R"({"p":[1.50,2.00]})"},
        {JsonField("p", Point(-0.004, 1e3)), R"({"p":[-0.00,1000.00]})"},
        {JsonField("pair", std::pair<int, int>(3, -4)), R"({"pair":[3,-4]})"},
        {JsonField("list", std::vector<int>{-1, 10, 20}), R"({"list":[-1,10,20]})"},
        {JsonField("list", std::vector<int>{}), R"({"list":[]})"},
        {JsonField("obj", inner), R"({"obj":{"id":1,"name":"My Equipment"}})"},
        {JsonField("arr", arr), R"({"arr":[3,1.50]})"},
        {JsonField("obj", JsonObjectBuilder()), R"({"obj":{}})"},
        // A number with no JSON form must not make the text unreadable.
        {JsonField("g", std::nan("")), R"({"g":null})"},
        {JsonField("f", JsonFixed{inf, 3}), R"({"f":null})"},
        {JsonField("p", Point(inf, 1)), R"({"p":[null,1.00]})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(One(c.field), c.expected);
    // The nested builders were closed in place.
    EXPECT_TRUE(inner.IsClosed());
    // Nesting closes the original and not just a copy, so a builder has to be complete before it
    // is put into a field.
    EXPECT_TRUE(arr.IsClosed());
}

TEST_F(JsonWriterTest, EscapeKeepsEveryTextOnOneValidLine)
{
    struct Case
    {
        // A std::string with an explicit length where needed, so that a zero byte inside the text
        // survives.
        std::string in;
        std::string out;
    };
    // Some literals are split before b, because b is a hex digit and would be taken into the
    // escape. Bad input is replaced byte by byte: ED A0 80 encodes the surrogate U+D800 and yields
    // three replacement characters, not one. 7F passes unchanged, since JSON requires escapes only
    // below 20 hex, for the quote and for the backslash.
    Case cases[] = {
        {"\\\"", "\\\\\\\""}, // backslash then quote: four characters
        {"plain", "plain"},
        {"a\nb\rc\td\be\ff", "a\\nb\\rc\\td\\be\\ff"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"\x7f", "\x7f"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // Bytes that are not UTF-8 become U+FFFD, one for each bad byte.
        {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
        {"\x80", "\xEF\xBF\xBD"},
        {"x\xC3", "x\xEF\xBF\xBD"},                          // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
    };
    // The view carries the length, so the row with the embedded zero is escaped to its end and its
    // b is not lost.
    for (const Case &c : cases)
        EXPECT_EQ(JsonEscape(std::string_view(c.in)), c.out) << c.in;
    EXPECT_EQ(JsonEscape(wxString::FromUTF8("line\n\xC3\xA9")), "line\\n\xC3\xA9");
    EXPECT_EQ(One(JsonField("Msg", "say \"hi\"\n")), R"({"Msg":"say \"hi\"\n"})");
}

TEST_F(JsonWriterTest, BuildersCloseOnceAndCopyFreely)
{
    JsonObjectBuilder obj;
    EXPECT_EQ(obj.Close(), "{}");
    // A second Close() returns the same text and adds no second brace.
    EXPECT_EQ(obj.Close(), "{}");
    JsonArrayBuilder arr;
    EXPECT_EQ(arr.Close(), "[]");
    EXPECT_EQ(arr.Close(), "[]");

    JsonObjectBuilder a;
    a << JsonField("x", 1);
    JsonObjectBuilder b = a; // carries the text and the first-member flag
    // The copied flag matters here: without it, y would follow x with no comma between them.
    b << JsonField("y", 2);
    EXPECT_EQ(b.Close(), R"({"x":1,"y":2})");
    // The original is still open and has no y, so the two builders share no text after the copy.
    EXPECT_EQ(a.Text(), R"({"x":1)");
    JsonObjectBuilder c = b;
    EXPECT_EQ(c.Close(), R"({"x":1,"y":2})"); // the copy is closed already

    JsonArrayBuilder list;
    JsonObjectBuilder p1, p2;
    p1 << JsonField("id", 1) << JsonField("name", "My Equipment");
    p2 << JsonField("id", 2) << JsonField("name", "Other") << JsonField("selected", true);
    // Elements of different kinds mix in one array, with commas set by the builder. The two
    // objects are closed on the way in, and 2.0 takes the two decimals of array elements.
    list << p1 << p2 << -3 << 2.0 << std::nan("");
    EXPECT_EQ(list.Close(),
              R"([{"id":1,"name":"My Equipment"},{"id":2,"name":"Other","selected":true},-3,2.00,null])");
}

TEST_F(JsonWriterTest, RepliesAndEventsReadAsOnTheWire)
{
    char req[] = R"({"method":"x","id":7})";
    JsonParser parser;
    ASSERT_TRUE(parser.Parse(req));
    // The id node belongs to parser, and its text lies in req, so both must stay alive until the
    // reply is built.
    const JsonNode *id = parser.Root()->m_lastChild;

    JsonObjectBuilder reply = JsonReplyHeader();
    reply << JsonResult(0) << JsonId(id);
    EXPECT_EQ(reply.Close(), R"({"jsonrpc":"2.0","result":0,"id":7})");

    JsonObjectBuilder err = JsonReplyHeader();
    // Without an id node the member is still written, as null, which JSON-RPC asks for when the
    // request id could not be determined.
    err << JsonError(-32601, "method not found") << JsonId(nullptr);
    EXPECT_EQ(err.Close(), R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"method not found"},"id":null})");
    EXPECT_EQ(One(JsonError(1, wxString("bad \"x\""))), R"({"error":{"code":1,"message":"bad \"x\""}})");

    JsonObjectBuilder nested = JsonReplyHeader();
    JsonObjectBuilder res;
    res << JsonField("filename", "/tmp/save_image_1.fit");
    nested << JsonResult(res);
    EXPECT_EQ(nested.Close(), R"({"jsonrpc":"2.0","result":{"filename":"/tmp/save_image_1.fit"}})");

    // JsonMount accepts this local type, so a Name() method is enough and no real mount is needed.
    struct FakeMount
    {
        wxString Name() const { return "On-camera"; }
    } mount;
    EXPECT_EQ(One(JsonMount(mount)), R"({"Mount":"On-camera"})");

    for (long long ms : {1700000000123LL, 1700000000005LL, 1700000000000LL})
    {
        qor::ManualClock clock(ms);
        qor::SetClock(&clock);
        // Adding 1000 and cutting the first digit pads the milliseconds to three places: 5 becomes
        // 1005 and then 005, so the stamp reads 1700000000.005. Without the padding it would read
        // .5, which is half a second.
        std::string stamp = std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 + 1000).substr(1);
        std::string expected = R"({"Event":"Alert","Timestamp":)" + stamp + R"(,"Host":")" +
                               JsonEscape(JsonHostName()) + R"(","Inst":2})";
        EXPECT_EQ(JsonEventHeader("Alert", 2).Close(), expected);
        // The clock is a local of the loop body, so the global pointer has to be dropped before it
        // goes out of scope.
        qor::SetClock(nullptr);
    }
    EXPECT_FALSE(JsonHostName().empty()) << "this machine has a host name";
}

TEST_F(JsonWriterTest, NumbersUseAPointUnderACommaLocale)
{
    std::string name = qortest::CommaLocale(TempDir().ToStdString());
    if (name.empty())
        GTEST_SKIP() << "no comma locale can be built here";
    qortest::ScopedLocale loc(name);
    ASSERT_TRUE(loc.Ok());
    char raw[16];
    // Proves that the comma is in force for C formatting. Otherwise the checks below would pass
    // without testing anything.
    snprintf(raw, sizeof(raw), "%.2f", 1.5);
    ASSERT_STREQ(raw, "1,50") << "the locale should really use a comma";

    JsonArrayBuilder arr;
    arr << 1.5;
    JsonObjectBuilder b;
    // Covers the separate number forms in one text: general, fixed, point and array element.
    b << JsonField("g", 2.5) << JsonField("f", JsonFixed{0.125, 3}) << JsonField("p", Point(1.5, 2)) << JsonField("a", arr);
    EXPECT_EQ(b.Close(), R"({"g":2.5,"f":0.125,"p":[1.50,2.00],"a":[1.50]})");

    // Reading is checked as well, since a conversion that follows the locale would stop at the
    // point and turn 2.5 into 2.
    char text[] = "[2.5,-0.75e1]";
    JsonParser parser;
    ASSERT_TRUE(parser.Parse(text));
    EXPECT_FLOAT_EQ(parser.Root()->m_firstChild->m_floatValue, 2.5f);
    EXPECT_EQ(JsonNodeWriter(parser.Root()), "[2.5,-7.5]");
}

TEST_F(JsonWriterTest, Utf8PrefixNeverSplitsACharacter)
{
    struct Case
    {
        const char *text;
        // A limit in bytes, not in characters.
        size_t max;
        const char *expected;
    };
    // When the cut falls inside a character, the whole character goes. With eleven digits and a
    // three-byte character, twelve bytes would keep only its first byte, so the result has eleven.
    // Continuation bytes without a lead byte form no character, so they are simply cut at the
    // limit.
    Case cases[] = {
        {"short", 12, "short"},
        {"exactly12byt", 12, "exactly12byt"},
        {"0123456789abcdef", 12, "0123456789ab"},
        {"0123456789a\xC3\xA9", 12, "0123456789a"},             // two-byte character cut
        {"01234567890\xE2\x82\xAC", 12, "01234567890"},         // three-byte, one byte fits
        {"0123456789\xE2\x82\xAC", 12, "0123456789"},           // three-byte, two bytes fit
        {"012345678\xE2\x82\xAC", 12, "012345678\xE2\x82\xAC"}, // fits whole
        {"01234567\xF0\x9F\x98\x80z", 12, "01234567\xF0\x9F\x98\x80"},
        {"0123456789\xF0\x9F\x98\x80", 12, "0123456789"},
        {"0123456789a\x80\x80", 12, "0123456789a\x80"}, // stray bytes are not kept whole
        {"", 12, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utf8Prefix(c.text, c.max), c.expected) << c.text;
    // A null pointer counts as empty text.
    EXPECT_EQ(Utf8Prefix(nullptr, 12), "");
}
