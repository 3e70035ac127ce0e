// The event server's JSON parser on any text a client could send, and the writer on whatever
// the parser accepts: what the writer makes of a parsed tree must parse again and write back
// the same, so a logged request or an echoed id always reads as what was received.
#include <cstdint>
#include <string>
#include <vector>

#include "support.h"
#include "server/json_parser.h"
#include "server/json_writer.h"

namespace {

std::string Written(JsonParser &parser, std::vector<char> &text, bool exact)
{
    if (!parser.Parse(text.data()))
        return {};
    return JsonNodeWriter(parser.Root(), exact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One parser for all inputs, as the server keeps one: its blocks are reused between parses.
    static JsonParser parser;
    static JsonParser second;

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    if (!parser.Parse(text.data()))
    {
        // A failure always says what and where, within the text (the parser writes decoded
        // strings over it, terminators included, so the text's own length is the bound).
        const char *pos = parser.ErrorPosition();
        if (!parser.ErrorDescription() || !pos || pos < text.data() || pos > text.data() + size)
            qorfuzz::Fail("parse failure without a description or a position in the text");
        if (parser.ErrorLine() < 1)
            qorfuzz::Fail("parse failure on line < 1");
        return 0;
    }
    if (!parser.Root())
        qorfuzz::Fail("parse succeeded without a root");

    for (bool exact : {true, false})
    {
        std::string first = JsonNodeWriter(parser.Root(), exact);
        if (first.size() > JsonParser::MaxTextBytes)
            continue; // escaping can lengthen a text past what the parser takes
        std::vector<char> again(first.begin(), first.end());
        again.push_back('\0');
        std::string rewritten = Written(second, again, true);
        if (rewritten.empty())
            qorfuzz::Fail("written tree does not parse again: " + first);
        // Numbers written from their value may move in the last digit when read back; the
        // exact form must not move at all.
        if (exact && rewritten != first)
            qorfuzz::Fail("written tree reads back differently:\n  " + first + "\n  " + rewritten);
    }
    return 0;
}
