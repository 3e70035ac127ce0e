/*
 * Builds the JSON text of replies and events, and writes parsed nodes back as text. A field turns
 * its value into finished JSON when it is constructed, and a builder joins such pieces with
 * commas. Putting a builder into a field or into an array closes it, so an inner object must be
 * complete by then. Strings go through one escaping routine that also replaces malformed UTF-8,
 * and numbers are formatted independently of the user's locale. The reply and event headers are
 * returned still open, so that the caller can add members.
 */
#include "server/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <wx/utils.h>

#include "core/clock.h"
#include "server/json_parser.h"

namespace {

// Length of the well-formed UTF-8 sequence at `p` (at most `avail` bytes), or 0 when the
// bytes there are not one: overlong forms, surrogates and values past U+10FFFF included.
size_t Utf8SequenceLength(const unsigned char *p, size_t avail)
{
    // At least one byte must be available; the other bytes are read only after avail has been
    // compared with the length.
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t len;
    // Only the second byte has a narrower range for some leads. After E0 it starts at A0, because
    // E0 9F would fit in two bytes; after ED it ends at 9F, because A0 begins the surrogates; F0
    // and F4 are bounded likewise at U+10000 and U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    }
    else
        return 0;
    if (avail < len)
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < len; i++)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return len;
}

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

std::string JsonEscape(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 8);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;)
    {
        unsigned char c = p[i];
        if (c >= 0x20 && c < 0x80)
        {
            if (c == '\\' || c == '"')
                out += '\\';
            out += static_cast<char>(c);
            i++;
            continue;
        }
        if (c < 0x20)
        {
            switch (c)
            {
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
            i++;
            continue;
        }
        size_t len = Utf8SequenceLength(p + i, n - i);
        if (len == 0)
        {
            // Only one byte is skipped, so that valid text right after a bad byte survives: C3 28
            // gives the replacement character and then "(". A sequence cut after two of its three
            // bytes gives two replacements.
            out += kReplacement;
            i++;
        }
        else
        {
            out.append(text.data() + i, len);
            i += len;
        }
    }
    return out;
}

std::string JsonEscape(const wxString &text)
{
    // The buffer needs a name of its own, because the view below points into it.
    wxScopedCharBuffer utf8 = text.utf8_str();
    return JsonEscape(std::string_view(utf8.data(), utf8.length()));
}

// Returns at most maxBytes bytes, and an empty string for null. The text must be zero-terminated
// unless it has at least maxBytes + 1 readable bytes.
std::string Utf8Prefix(const char *text, size_t maxBytes)
{
    if (!text)
        return std::string();
    size_t len = strnlen(text, maxBytes);
    // Reading text[len] is within bounds, since no terminator was found before it. If it is the
    // terminator, the text fits exactly and needs no cut.
    if (len == maxBytes && text[len] != '\0')
    {
        // Cut before a sequence that would not fit whole; a continuation byte at the cut
        // means the sequence it belongs to started before it.
        size_t cut = len;
        // With the bytes 61 E2 82 AC and a limit of 3, cut starts on AC, steps back over 82 and
        // stops on the lead E2, so only the 61 is kept. Three steps are enough, as a sequence has
        // at most three continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 && len - cut < 3)
            cut--;
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0xC0)
            cut = len; // no lead byte: these bytes are no sequence to keep whole
        len = cut;
    }
    return std::string(text, len);
}

std::string JsonFormatInt(long long value)
{
    // The longest value, the lowest 64-bit one, takes 20 characters with its sign. to_chars writes
    // no terminator, so the string is built from the end pointer.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, res.ptr);
}

std::string JsonFormatUInt(unsigned long long value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, res.ptr);
}

// Six significant digits are kept, so 1234567 becomes 1.23457e+06; a value that needs more digits
// has to go through JsonFormatFixed or JsonField::Raw.
std::string JsonFormatG(double value)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value))
        return "null";
    char buf[32];
    // Defined as printf's "%g" in the C locale, whatever the user's locale is.
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

std::string JsonFormatFixed(double value, int precision)
{
    if (!std::isfinite(value))
        return "null";
    if (precision < 0)
        precision = 6; // as printf takes a negative precision
    // The bound keeps the longest result inside the buffer below.
    if (precision > 100)
        precision = 100;
    char buf[448]; // 309 integer digits, sign, point and up to 100 decimals
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, precision);
    return std::string(buf, res.ptr);
}

// ---------------------------------------------------------------------------------------------

static std::string Quoted(std::string_view text)
{
    std::string s;
    s.reserve(text.size() + 2);
    s += '"';
    s += JsonEscape(text);
    s += '"';
    return s;
}

// The text goes into the output as it is, without quotes or escaping, so it must already be a
// valid JSON value.
JsonField JsonField::Raw(const char *name, std::string valueText)
{
    JsonField f;
    f.m_name = name;
    f.m_value = std::move(valueText);
    return f;
}

// A null pointer gives an empty string, "", and not the JSON null; the nullptr_t constructor is
// the one for that.
JsonField::JsonField(const char *name, const char *value)
    : m_name(name), m_value(Quoted(value ? std::string_view(value) : std::string_view()))
{
}

JsonField::JsonField(const char *name, std::string_view value) : m_name(name), m_value(Quoted(value))
{
}

JsonField::JsonField(const char *name, const wxString &value) : m_name(name)
{
    wxScopedCharBuffer utf8 = value.utf8_str();
    m_value = Quoted(std::string_view(utf8.data(), utf8.length()));
}

JsonField::JsonField(const char *name, double value) : m_name(name), m_value(JsonFormatG(value))
{
}

JsonField::JsonField(const char *name, JsonFixed value)
    : m_name(name), m_value(JsonFormatFixed(value.value, value.precision))
{
}

JsonField::JsonField(const char *name, bool value) : m_name(name), m_value(value ? "true" : "false")
{
}

JsonField::JsonField(const char *name, std::nullptr_t) : m_name(name), m_value("null")
{
}

// The pairs are appended piece by piece into the opening bracket: a literal joined in front of
// a temporary string is copied in place, which the optimiser takes for an overlapping copy.
JsonField::JsonField(const char *name, const Point &pt) : m_name(name), m_value("[")
{
    m_value += JsonFormatFixed(pt.X, 2);
    m_value += ',';
    m_value += JsonFormatFixed(pt.Y, 2);
    m_value += ']';
}

JsonField::JsonField(const char *name, const std::pair<int, int> &pair) : m_name(name), m_value("[")
{
    m_value += JsonFormatInt(pair.first);
    m_value += ',';
    m_value += JsonFormatInt(pair.second);
    m_value += ']';
}

JsonField::JsonField(const char *name, const std::vector<int> &list) : m_name(name), m_value("[")
{
    for (size_t i = 0; i < list.size(); i++)
    {
        if (i)
            m_value += ',';
        m_value += JsonFormatInt(list[i]);
    }
    m_value += ']';
}

// The builder is taken by non-const reference because this closes it. Members added to it
// afterwards would land behind its closing brace.
JsonField::JsonField(const char *name, JsonObjectBuilder &obj) : m_name(name), m_value(obj.Close())
{
}

JsonField::JsonField(const char *name, JsonArrayBuilder &arr) : m_name(name), m_value(arr.Close())
{
}

// ---------------------------------------------------------------------------------------------

JsonObjectBuilder &JsonObjectBuilder::operator<<(const JsonField &field)
{
    // The comma goes in front of each member but the first, so the text never has a trailing one.
    if (m_first)
        m_first = false;
    else
        m_text += ',';
    m_text += '"';
    // The name is not escaped, so it must contain no quotes, backslashes or control characters.
    m_text += field.Name();
    m_text += "\":";
    m_text += field.Value();
    return *this;
}

const std::string &JsonObjectBuilder::Close()
{
    // The flag makes repeated calls harmless: the brace is added once, and later calls return the
    // same text.
    if (!m_closed)
    {
        m_text += '}';
        m_closed = true;
    }
    return m_text;
}

void JsonArrayBuilder::Separate()
{
    if (m_first)
        m_first = false;
    else
        m_text += ',';
}

JsonArrayBuilder &JsonArrayBuilder::operator<<(int value)
{
    Separate();
    m_text += JsonFormatInt(value);
    return *this;
}

JsonArrayBuilder &JsonArrayBuilder::operator<<(double value)
{
    // Numbers in arrays get two fixed decimals, like the coordinates of a Point, while a plain
    // double field gets six significant digits.
    Separate();
    m_text += JsonFormatFixed(value, 2);
    return *this;
}

JsonArrayBuilder &JsonArrayBuilder::operator<<(JsonObjectBuilder &obj)
{
    Separate();
    m_text += obj.Close();
    return *this;
}

const std::string &JsonArrayBuilder::Close()
{
    if (!m_closed)
    {
        m_text += ']';
        m_closed = true;
    }
    return m_text;
}

// ---------------------------------------------------------------------------------------------

JsonObjectBuilder JsonReplyHeader()
{
    // The object is returned unclosed: the handler still has to append "result" or "error", and
    // the dispatcher the "id".
    JsonObjectBuilder b;
    b << JsonField("jsonrpc", "2.0");
    return b;
}

wxString JsonHostName()
{
    return wxGetHostName();
}

JsonObjectBuilder JsonEventHeader(const char *eventName, int instanceNumber)
{
    // Whole milliseconds written as seconds with three decimals, digit for digit.
    long long ms = qor::Clock().WallMs();
    long long secs = ms / 1000, frac = ms % 1000;
    if (frac < 0)
    {
        frac += 1000;
        secs -= 1;
    }
    std::string stamp = JsonFormatInt(secs) + ".";
    // The three digits are written one by one to keep leading zeros: 1007 ms is secs 1 and frac 7,
    // giving 1.007.
    stamp += static_cast<char>('0' + frac / 100);
    stamp += static_cast<char>('0' + frac / 10 % 10);
    stamp += static_cast<char>('0' + frac % 10);

    JsonObjectBuilder b;
    // The stamp goes in raw because a double field would keep six significant digits and round a
    // present-day time to thousands of seconds.
    b << JsonField("Event", eventName) << JsonField::Raw("Timestamp", std::move(stamp))
      << JsonField("Host", JsonHostName()) << JsonField("Inst", instanceNumber);
    return b;
}

JsonField JsonError(int code, std::string_view message)
{
    // The error object is a builder of its own, closed when it is wrapped in the field. The caller
    // appends that field to a reply in place of "result".
    JsonObjectBuilder err;
    err << JsonField("code", code) << JsonField("message", message);
    return JsonField("error", err);
}

JsonField JsonError(int code, const wxString &message)
{
    JsonObjectBuilder err;
    err << JsonField("code", code) << JsonField("message", message);
    return JsonField("error", err);
}

JsonField JsonId(const JsonNode *id)
{
    // Clients match replies by id, so it goes back exactly as it came.
    return JsonField::Raw("id", id ? JsonNodeWriter(id, true) : std::string("null"));
}

// ---------------------------------------------------------------------------------------------

namespace {

// Calls itself once per nesting level, which the parser's depth limit bounds for the trees it
// produces.
void WriteNode(std::string &out, const JsonNode *node, bool exact)
{
    if (!node)
    {
        out += "null";
        return;
    }
    switch (node->m_type)
    {
    case NODE_OBJECT:
    case NODE_ARRAY:
    {
        const bool object = node->m_type == NODE_OBJECT;
        out += object ? '{' : '[';
        for (const JsonNode *child = node->m_firstChild; child; child = child->m_next)
        {
            if (child != node->m_firstChild)
                out += ',';
            if (object)
            {
                // Names come from the client too, so they are escaped like any string.
                out += '"';
                out += JsonEscape(child->m_name ? child->m_name : "");
                out += "\":";
            }
            WriteNode(out, child, exact);
        }
        out += object ? '}' : ']';
        break;
    }
    case NODE_STRING:
        out += '"';
        out += JsonEscape(node->m_stringValue);
        out += '"';
        break;
    case NODE_INT:
    case NODE_FLOAT:
        // The original digits are echoed only if they are standard JSON, because the parser also
        // takes looser forms: 01 is written as 1 and "1." as 1. Without the echo, an id of
        // 10000000000, held as a float, would go back as 1e+10.
        if (exact && node->m_numText && JsonIsStandardNumber(node->m_numText, node->m_numText + node->m_numLen))
            out.append(node->m_numText, node->m_numLen);
        else if (node->m_type == NODE_INT)
            out += JsonFormatInt(node->m_intValue);
        else
            out += JsonFormatG(node->m_floatValue);
        break;
    case NODE_BOOL: out += node->m_intValue ? "true" : "false"; break;
    case NODE_NULL:
    default: out += "null"; break;
    }
}

} // namespace

// With exactNumbers false, numbers are formatted from their parsed values, so large or long ones
// may lose digits. A null node gives "null".
std::string JsonNodeWriter(const JsonNode *node, bool exactNumbers)
{
    std::string out;
    WriteNode(out, node, exactNumbers);
    return out;
}
