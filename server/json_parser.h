// The event server's JSON parser: one request line becomes a tree of nodes in one pass, with
// no recursion. Strings are decoded inside the text itself and nodes point into it, so the text
// must stay unchanged and alive while the tree is used. Nodes are carved from blocks that the
// parser keeps between parses, so a stream of short requests allocates nothing after the first.
//
// The text comes from a client, which can send anything: numbers that do not fit or are not
// finite are refused, nesting and text length are bounded, and no input makes the parser
// loop longer than its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum JsonNodeType
{
    NODE_NULL = 0,
    NODE_OBJECT = 1,
    NODE_ARRAY = 2,
    NODE_STRING = 3,
    NODE_INT = 4,
    NODE_FLOAT = 5,
    NODE_BOOL = 6,
};

struct JsonNode
{
    JsonNode *m_parent;     // null for the root
    JsonNode *m_next;       // next sibling, in text order
    JsonNode *m_firstChild;
    JsonNode *m_lastChild;
    const char *m_name;     // member name inside the parsed text; null when not an object member
    union
    {
        int32_t m_intValue;        // NODE_INT, and 0 or 1 for NODE_BOOL
        float m_floatValue;        // NODE_FLOAT; always finite
        const char *m_stringValue; // NODE_STRING: the decoded text inside the parsed text
    };
    JsonNodeType m_type;
    // NODE_INT and NODE_FLOAT: the number as it was written (inside the parsed text, not
    // zero-terminated), so that an id goes back to the client exactly as it came.
    const char *m_numText;
    uint32_t m_numLen;
};

class JsonBlockAllocator
{
public:
    static constexpr size_t BlockSize = 4096;

    JsonBlockAllocator() : m_block(nullptr) {}
    ~JsonBlockAllocator() { FreeAll(); }
    JsonBlockAllocator(const JsonBlockAllocator &) = delete;
    JsonBlockAllocator &operator=(const JsonBlockAllocator &) = delete;

    // Null when the memory cannot be had.
    void *Allocate(size_t bytes);
    // Keeps only the most recent block, emptied.
    void Reset();
    void FreeAll();
    size_t BlockCount() const;

private:
    struct Block
    {
        size_t size;
        size_t offset; // first free byte
        Block *prev;
    };

    Block *m_block;
};

class JsonParser
{
public:
    // Far beyond any request, and small enough that no text can make a deep walk of the tree
    // or a large tree.
    static constexpr int MaxDepth = 64;
    static constexpr size_t MaxTextBytes = 65536;

    JsonParser();
    JsonParser(const JsonParser &) = delete;
    JsonParser &operator=(const JsonParser &) = delete;

    // Parses a writable, zero-terminated text in place; true when a root was produced.
    bool Parse(char *text);

    const JsonNode *Root() const { return m_root; }
    const char *ErrorDescription() const { return m_errorDesc; }
    int ErrorLine() const { return m_errorLine; }
    const char *ErrorPosition() const { return m_errorPos; }

    const JsonBlockAllocator &Allocator() const { return m_allocator; }

private:
    JsonNode *NewNode(JsonNodeType type, const char *name);
    char *DecodeString(char *content);
    bool Fail(const char *desc, const char *pos);

    JsonBlockAllocator m_allocator;
    JsonNode *m_root;
    const char *m_text;
    const char *m_errorPos;
    const char *m_errorDesc;
    int m_errorLine;
    int m_linesPassed; // raw line feeds passed between tokens so far
};

// Whether p..end is a number in standard JSON syntax: the parser itself is more lenient ("1.",
// "-", "01").
bool JsonIsStandardNumber(const char *p, const char *end);
