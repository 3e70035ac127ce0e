/*
 * Turns one JSON text into a linked tree in a single loop over its characters. Parse first resets
 * the allocator, which ends the life of the tree from the previous call, then tracks the open
 * container through parent pointers instead of a stack and hangs new values below it. Strings are
 * decoded over their own source bytes, while numbers stay in the text as written, since nodes
 * refer to both. The root is published only once the whole text has been accepted; a failure
 * records a description, a position and a line instead. The strict number check plays no part in
 * parsing: the writer uses it to decide whether a number can be echoed.
 */
#include "server/json_parser.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
// Clearing the low bits works because an alignment is a power of two. With an alignment of 16, 17
// becomes (17 + 15) & ~15 = 32, and 32 stays 32.
constexpr size_t RoundUp(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
// No single request needs more than a sliver of this; anything larger is refused outright.
constexpr size_t kMaxAllocation = size_t(1) << 30;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Zero is a digit value, so failure needs a negative one.
    return -1;
}

// Four hex digits at p, or -1. Stops at the terminator like at any other non-digit.
long ReadHex4(const char *p)
{
    long v = 0;
    for (int i = 0; i < 4; i++)
    {
        int h = HexValue(p[i]);
        if (h < 0)
            return -1;
        // For "00e9" v goes 0, 0, 14, 14 * 16 + 9 = 233, which is U+00E9.
        v = v * 16 + h;
    }
    return v;
}

// Writes one to four bytes, without a terminator, and returns the place after them. Surrogates
// must have been replaced by the caller, as they would be encoded like any other value. U+00E9
// takes the second branch: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
char *PutUtf8(char *w, unsigned long cp)
{
    if (cp < 0x80)
        *w++ = static_cast<char>(cp);
    else if (cp < 0x800)
    {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        *w++ = static_cast<char>(0xE0 | (cp >> 12));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        *w++ = static_cast<char>(0xF0 | (cp >> 18));
        *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

// Any character outside this set stays part of the number token and makes its conversion fail, so
// 12x is refused as a whole and not read as 12 followed by x. The terminator has to be in the set,
// or the scan in Parse would run past the text.
bool EndsNumber(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}';
}

// An optional minus and decimal digits filling [p, end) exactly, within the signed 32-bit range.
bool ReadInt(const char *p, const char *end, int32_t &out)
{
    bool neg = false;
    if (p < end && *p == '-')
    {
        neg = true;
        p++;
    }
    int64_t v = 0;
    // The magnitude is collected as a positive value, and the negative side reaches one further:
    // -2147483648 passes, 2147483648 does not.
    const int64_t limit = neg ? int64_t(2147483648LL) : int64_t(2147483647LL);
    for (; p < end && IsDigit(*p); p++)
    {
        // v is at most 2147483648 before this step, so ten times that plus a digit fits easily in
        // 64 bits.
        v = v * 10 + (*p - '0');
        if (v > limit)
            return false; // stop before the value could grow without bound
    }
    // out is written only after the whole token has matched.
    if (p != end)
        return false;
    out = static_cast<int32_t>(neg ? -v : v);
    return true;
}

// The single-precision reading of the wire format, with the exponent bounded: any exponent
// beyond 38 already overflows or underflows a float, so counting further changes nothing.
bool ReadFloat(const char *p, const char *end, float &out)
{
    constexpr int kMaxExponent = 64;
    bool neg = false;
    if (p < end && *p == '-')
    {
        neg = true;
        p++;
    }
    float v = 0.0f;
    for (; p < end && IsDigit(*p); p++)
        v = v * 10.0f + static_cast<float>(*p - '0');
    if (p < end && *p == '.')
    {
        p++;
        float f = 0.1f;
        for (; p < end && IsDigit(*p); p++)
        {
            // f is the weight of the current decimal: 1.25 is summed as 1 + 2 * 0.1 + 5 * 0.01,
            // with float rounding at each step.
            v += static_cast<float>(*p - '0') * f;
            f *= 0.1f;
        }
    }
    if (neg)
        v = -v;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        p++;
        bool negExp = false;
        if (p < end && (*p == '+' || *p == '-'))
        {
            negExp = *p == '-';
            p++;
        }
        int n = 0;
        // Digits are still consumed once n has reached the bound, because the check at the end
        // needs p at the end of the token. For 1e400, n goes 4, 40, 400 and is then cut to 64.
        for (; p < end && IsDigit(*p); p++)
            if (n < kMaxExponent)
                n = n * 10 + (*p - '0');
        if (n > kMaxExponent)
            n = kMaxExponent;
        // Zero stays zero whatever the exponent (0 x inf would make NaN).
        if (n != 0 && v != 0.0f)
        {
            float pw = 1.0f;
            for (int i = 0; i < n; i++)
                pw *= 10.0f;
            // From 39 tens on, pw is infinite. Dividing by it gives zero and multiplying gives
            // infinity, so 1e-50 reads as 0 while 1e50 is refused below.
            if (negExp)
                v /= pw;
            else
                v *= pw;
        }
    }
    // Besides leftover characters this refuses a mantissa too long for a float, and the NaN that
    // infinity divided by infinity yields.
    if (p != end || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// An optional minus and nothing but digits: an integer, whatever its size.
bool IsIntegerText(const char *p, const char *end)
{
    if (p < end && *p == '-')
        p++;
    if (p == end)
        return false;
    for (; p < end; p++)
        if (!IsDigit(*p))
            return false;
    return true;
}

// The last-child pointer makes appending constant in time and keeps siblings in text order. The
// child must be new: its own m_next is expected to be null already.
void AppendChild(JsonNode *parent, JsonNode *child)
{
    child->m_parent = parent;
    if (parent->m_lastChild)
        parent->m_lastChild->m_next = child;
    else
        parent->m_firstChild = child;
    parent->m_lastChild = child;
}

} // namespace

// Consumes sign, integer part, fraction and exponent in turn, each with at least one digit where
// it is present, and accepts only if nothing is left over.
bool JsonIsStandardNumber(const char *p, const char *end)
{
    if (p < end && *p == '-')
        p++;
    if (p == end || !IsDigit(*p))
        return false;
    // A leading zero must stand alone. In 01 p stops at the 1, which is neither a point nor an
    // exponent, so the final comparison fails; 0.5 goes on to the fraction.
    if (*p == '0')
        p++;
    else
        while (p < end && IsDigit(*p))
            p++;
    if (p < end && *p == '.')
    {
        p++;
        if (p == end || !IsDigit(*p))
            return false;
        while (p < end && IsDigit(*p))
            p++;
    }
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        p++;
        if (p < end && (*p == '+' || *p == '-'))
            p++;
        if (p == end || !IsDigit(*p))
            return false;
        while (p < end && IsDigit(*p))
            p++;
    }
    return p == end;
}

// ---------------------------------------------------------------------------------------------

void *JsonBlockAllocator::Allocate(size_t bytes)
{
    // This comes before any rounding or adding, so the sums below cannot wrap around.
    if (bytes > kMaxAllocation)
        return nullptr;
    const size_t header = RoundUp(sizeof(Block));
    bytes = RoundUp(bytes);
    // A request that does not fit leaves the rest of the current block unused until Reset; older
    // blocks are not searched.
    if (!m_block || m_block->size < m_block->offset + bytes)
    {
        // A request too large for a standard block gets a block of exactly its own size plus the
        // header.
        size_t size = bytes + header > BlockSize ? bytes + header : BlockSize;
        void *mem = std::malloc(size);
        if (!mem)
            return nullptr;
        // The block's bookkeeping lives at the start of its own memory, so the first free byte
        // lies behind the rounded header, which also keeps the returned pointers aligned. If
        // malloc fails, the chain is still as it was.
        m_block = new (mem) Block{size, header, m_block};
    }
    char *p = reinterpret_cast<char *>(m_block) + m_block->offset;
    m_block->offset += bytes;
    return p;
}

// Every pointer handed out before this call becomes invalid. No destructors run, so only types
// that need none, such as JsonNode, may be placed here. The block that is kept can be larger than
// BlockSize if the last one was made for a big request.
void JsonBlockAllocator::Reset()
{
    if (!m_block)
        return;
    Block *older = m_block->prev;
    while (older)
    {
        // The link is inside the block being freed, so it has to be read first.
        Block *prev = older->prev;
        std::free(older);
        older = prev;
    }
    m_block->prev = nullptr;
    m_block->offset = RoundUp(sizeof(Block));
}

void JsonBlockAllocator::FreeAll()
{
    while (m_block)
    {
        Block *prev = m_block->prev;
        std::free(m_block);
        m_block = prev;
    }
}

size_t JsonBlockAllocator::BlockCount() const
{
    size_t n = 0;
    for (const Block *b = m_block; b; b = b->prev)
        n++;
    return n;
}

// ---------------------------------------------------------------------------------------------

JsonParser::JsonParser()
    : m_root(nullptr), m_text(nullptr), m_errorPos(nullptr), m_errorDesc(nullptr), m_errorLine(0),
      m_linesPassed(0)
{
}

// Returns false so that Parse can pass the result straight on. desc is kept as a pointer, not as a
// copy, so it must be a string literal or live as long. pos must point into the current text,
// because it is read here for the line count.
bool JsonParser::Fail(const char *desc, const char *pos)
{
    m_root = nullptr;
    m_errorDesc = desc;
    m_errorPos = pos;
    // Lines as received: the line feeds passed between tokens, and one standing at the error
    // position itself (never the first character).
    m_errorLine = 1 + m_linesPassed + (pos > m_text && *pos == '\n' ? 1 : 0);
    return false;
}

JsonNode *JsonParser::NewNode(JsonNodeType type, const char *name)
{
    void *mem = m_allocator.Allocate(sizeof(JsonNode));
    if (!mem)
        return nullptr;
    // The value initialisation matters: after a Reset the memory still holds old nodes, and
    // AppendChild and the writer rely on null links. The node is not part of the tree until
    // AppendChild links it.
    JsonNode *node = new (mem) JsonNode{};
    node->m_type = type;
    node->m_name = name;
    return node;
}

// Decodes the string whose content starts at `content`, writing over the text from there.
// Returns where the next token starts, or null after a failure.
char *JsonParser::DecodeString(char *content)
{
    // r reads and w writes in the same buffer. w cannot overtake r, because escapes shrink: six
    // characters become at most three bytes, and a pair of twelve becomes four.
    char *r = content;
    char *w = content;
    for (;;)
    {
        unsigned char c = static_cast<unsigned char>(*r);
        if (c == '\0')
        {
            // No closing quote: the string ends with the text, and the open container fails
            // the parse.
            *w = '\0';
            return r;
        }
        if (c == '"')
        {
            *w = '\0';
            return r + 1;
        }
        if (c < 0x20)
        {
            Fail("Control characters not allowed in strings", content);
            return nullptr;
        }
        if (c != '\\')
        {
            *w++ = *r++;
            continue;
        }
        // At the end of the text this is the terminator, which falls to the default case and
        // fails.
        char e = r[1];
        switch (e)
        {
        case '"':
        case '/':
        case '\\': *w++ = e; r += 2; break;
        case 'b': *w++ = '\b'; r += 2; break;
        case 'f': *w++ = '\f'; r += 2; break;
        case 'n': *w++ = '\n'; r += 2; break;
        case 'r': *w++ = '\r'; r += 2; break;
        case 't': *w++ = '\t'; r += 2; break;
        case 'u':
        {
            long cp = ReadHex4(r + 2);
            if (cp < 0)
            {
                Fail("Bad unicode codepoint", r);
                return nullptr;
            }
            // All four digits were found, so these six characters exist and r is at most on the
            // terminator.
            r += 6;
            if (cp >= 0xD800 && cp <= 0xDBFF && r[0] == '\\' && r[1] == 'u')
            {
                // A surrogate pair stands for one character beyond the first plane.
                long lo = ReadHex4(r + 2);
                // If the second escape is not a low surrogate, r stays in front of it and the next
                // round decodes it on its own.
                if (lo >= 0xDC00 && lo <= 0xDFFF)
                {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    r += 6;
                }
            }
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0xFFFD; // half a pair is no character
            w = PutUtf8(w, static_cast<unsigned long>(cp));
            break;
        }
        default: Fail("Unrecognized escape sequence", content); return nullptr;
        }
    }
}

// The text is modified even when the parse fails, since strings are decoded as they are met.
// Allocation failures are reported like syntax errors.
bool JsonParser::Parse(char *text)
{
    m_allocator.Reset();
    m_root = nullptr;
    m_text = text;
    m_errorPos = nullptr;
    m_errorDesc = nullptr;
    m_errorLine = 0;
    m_linesPassed = 0;

    // Looking at one byte more than the limit tells a text of exactly the limit, which passes,
    // from a longer one, without scanning all of it.
    if (strnlen(text, MaxTextBytes + 1) > MaxTextBytes)
        return Fail("Text too long", text + MaxTextBytes);
    if (*text == '\0')
        return Fail("empty string", text);

    JsonNode *top = nullptr;
    JsonNode *root = nullptr;
    // A member name waiting for its value. It is cleared once a value has taken it, so the next
    // string in an object is a name again.
    const char *name = nullptr;
    int depth = 0;
    char *it = text;

    while (*it)
    {
        char c = *it;
        switch (c)
        {
        case '{':
        case '[':
        {
            if (!top && root)
                return Fail("Second root. Only one root allowed", it + 1);
            // depth counts the containers already open, so 64 may be open at once and the 65th
            // fails. The bound also limits the recursion of the writer, which walks this tree.
            if (depth >= MaxDepth)
                return Fail("Nesting too deep", it);
            JsonNode *node = NewNode(c == '{' ? NODE_OBJECT : NODE_ARRAY, name);
            if (!node)
                return Fail("Out of memory", it);
            if (top)
                AppendChild(top, node);
            else
                root = node;
            top = node;
            depth++;
            name = nullptr;
            it++;
            break;
        }
        case '}':
        case ']':
            if (!top || top->m_type != (c == '}' ? NODE_OBJECT : NODE_ARRAY))
                return Fail("Mismatch closing brace/bracket", it);
            // Closing the root leaves top null while root stays set, which is how a second root is
            // recognised.
            top = top->m_parent;
            depth--;
            it++;
            break;
        case '"':
        {
            // Scalars are accepted only inside a container, so a root is an object or an array.
            if (!top)
                return Fail("Unexpected character", it);
            char *content = it + 1;
            it = DecodeString(content);
            // DecodeString has already recorded the error.
            if (!it)
                return false;
            // In an object without a pending name the string is that name; otherwise it is a
            // value. Both can use content directly, because the decoded text starts there.
            if (top->m_type == NODE_OBJECT && !name)
                name = content;
            else
            {
                JsonNode *node = NewNode(NODE_STRING, name);
                if (!node)
                    return Fail("Out of memory", content);
                node->m_stringValue = content;
                AppendChild(top, node);
                name = nullptr;
            }
            break;
        }
        case ':':
            if (!top || top->m_type != NODE_OBJECT)
                return Fail("Unexpected character", it);
            it++;
            break;
        case ',':
            if (!top)
                return Fail("Unexpected character", it);
            // Commas and colons only move the position on and create nothing: both [1,,2] and [1
            // 2] give two elements.
            it++;
            break;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
        {
            if (!top)
                return Fail("Unexpected character", it);
            char *start = it;
            bool isFloat = false;
            while (!EndsNumber(*it))
            {
                if (*it == '.' || *it == 'e' || *it == 'E')
                    isFloat = true;
                it++;
            }
            // The node is made before the conversion, which writes straight into its union. After
            // a failure it stays unlinked in the block until the next Reset.
            JsonNode *node = NewNode(isFloat ? NODE_FLOAT : NODE_INT, name);
            if (!node)
                return Fail("Out of memory", start);
            if (isFloat)
            {
                if (!ReadFloat(start, it, node->m_floatValue))
                    return Fail("Bad float number", start);
            }
            else if (!ReadInt(start, it, node->m_intValue))
            {
                // An integer beyond 32 bits (a time-stamp id, say) is still a number: it is
                // kept as a floating one, and its text is kept for the echo.
                if (!IsIntegerText(start, it) || !ReadFloat(start, it, node->m_floatValue))
                    return Fail("Bad integer number", start);
                // 3000000000 ends here: ReadInt stops above 2147483647, and the type must follow
                // the union member that was filled.
                node->m_type = NODE_FLOAT;
            }
            node->m_numText = start;
            node->m_numLen = static_cast<uint32_t>(it - start);
            AppendChild(top, node);
            name = nullptr;
            break;
        }
        case 't':
        case 'f':
        case 'n':
        {
            if (!top)
                return Fail("Unexpected character", it);
            JsonNodeType type;
            int value = 0;
            size_t len;
            // strncmp stops at the terminator, so a word cut short never reads past the text.
            if (strncmp(it, "true", 4) == 0)
                type = NODE_BOOL, value = 1, len = 4;
            else if (strncmp(it, "false", 5) == 0)
                type = NODE_BOOL, len = 5;
            else if (strncmp(it, "null", 4) == 0)
                type = NODE_NULL, len = 4;
            else
                return Fail("Unknown identifier", it);
            JsonNode *node = NewNode(type, name);
            if (!node)
                return Fail("Out of memory", it);
            node->m_intValue = value;
            AppendChild(top, node);
            name = nullptr;
            // Nothing checks what follows the word here; the x of truex is met in the next round
            // and fails there.
            it += len;
            break;
        }
        default: return Fail("Unexpected character", it);
        }

        while (*it == ' ' || *it == '\t' || *it == '\r' || *it == '\n')
        {
            if (*it == '\n')
                m_linesPassed++;
            it++;
        }
    }

    // A string without its closing quote also ends here, as its container is still open.
    if (top)
        return Fail("Not all objects/arrays have been properly closed", it);
    // A root is certain at this point: the text was not empty, and any first token other than an
    // opening brace or bracket has failed.
    m_root = root;
    return true;
}
