// The event server's JSON writer: replies and events are built as text, member by member, in
// the order the caller appends them. Member order is part of the wire format, so there is no
// document tree that could reorder anything. Texts are UTF-8 throughout; what the writer makes
// is always valid UTF-8 and never holds a raw control character, so one reply is one line.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "core/point.h"

struct JsonNode;

// Escapes a text for use inside a JSON string: backslash and double quote, and every control
// character (a raw line break would end the client's line early). Byte sequences that are not
// UTF-8 become U+FFFD, so client bytes echoed back never make the reply unreadable.
std::string JsonEscape(std::string_view text);
inline std::string JsonEscape(const char *text) { return JsonEscape(std::string_view(text ? text : "")); }
inline std::string JsonEscape(const std::string &text) { return JsonEscape(std::string_view(text)); }
std::string JsonEscape(const wxString &text);

// The longest start of `text` (up to its zero terminator) of at most `maxBytes` bytes that does
// not end inside a UTF-8 sequence.
std::string Utf8Prefix(const char *text, size_t maxBytes);

class JsonObjectBuilder;
class JsonArrayBuilder;

// Number texts as the wire format writes them. A number that is not finite has no JSON form
// and is written as null.
std::string JsonFormatInt(long long value);
std::string JsonFormatUInt(unsigned long long value);
std::string JsonFormatG(double value);                   // "%g"
std::string JsonFormatFixed(double value, int precision); // "%.*f"

// A double with a fixed number of decimals ("%.*f").
struct JsonFixed
{
    double value;
    int precision;
};

// One object member: its name (a constant of the program, written as it is) and the finished
// text of its value.
class JsonField
{
public:
    JsonField(const char *name, const char *value);
    JsonField(const char *name, std::string_view value);
    JsonField(const char *name, const std::string &value) : JsonField(name, std::string_view(value)) {}
    JsonField(const char *name, const wxString &value);
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    JsonField(const char *name, T value) : m_name(name)
    {
        if constexpr (std::is_signed_v<T>)
            m_value = JsonFormatInt(value);
        else
            m_value = JsonFormatUInt(value);
    }
    JsonField(const char *name, double value);
    JsonField(const char *name, JsonFixed value);
    JsonField(const char *name, bool value);
    JsonField(const char *name, std::nullptr_t);
    JsonField(const char *name, const Point &pt);
    JsonField(const char *name, const std::pair<int, int> &pair);
    JsonField(const char *name, const std::vector<int> &list);
    // Builders are closed in place: their text is final from then on.
    JsonField(const char *name, JsonObjectBuilder &obj);
    JsonField(const char *name, JsonObjectBuilder &&obj) : JsonField(name, obj) {}
    JsonField(const char *name, JsonArrayBuilder &arr);
    JsonField(const char *name, JsonArrayBuilder &&arr) : JsonField(name, arr) {}

    const std::string &Name() const { return m_name; }
    const std::string &Value() const { return m_value; }

    // A member whose value text is already finished JSON.
    static JsonField Raw(const char *name, std::string valueText);

private:
    JsonField() = default;

    std::string m_name;
    std::string m_value;
};

class JsonObjectBuilder
{
public:
    JsonObjectBuilder() : m_text("{"), m_first(true), m_closed(false) {}

    JsonObjectBuilder &operator<<(const JsonField &field);
    // Appends "}" once; later calls change nothing.
    const std::string &Close();
    const std::string &Text() const { return m_text; }
    bool IsClosed() const { return m_closed; }

private:
    std::string m_text;
    bool m_first;
    bool m_closed;
};

class JsonArrayBuilder
{
public:
    JsonArrayBuilder() : m_text("["), m_first(true), m_closed(false) {}

    JsonArrayBuilder &operator<<(int value);    // "%d"
    JsonArrayBuilder &operator<<(double value); // "%.2f"
    // An object element is appended as an object (closed in place), never as a string.
    JsonArrayBuilder &operator<<(JsonObjectBuilder &obj);
    JsonArrayBuilder &operator<<(JsonObjectBuilder &&obj) { return *this << obj; }
    // Appends "]" once; later calls change nothing.
    const std::string &Close();
    const std::string &Text() const { return m_text; }
    bool IsClosed() const { return m_closed; }

private:
    void Separate();

    std::string m_text;
    bool m_first;
    bool m_closed;
};

// The start of every reply: {"jsonrpc":"2.0"
JsonObjectBuilder JsonReplyHeader();
// The start of every event: "Event", "Timestamp" (UTC seconds, 3 decimals), "Host", "Inst".
JsonObjectBuilder JsonEventHeader(const char *eventName, int instanceNumber);
// The computer's host name as events carry it; empty when it cannot be read.
wxString JsonHostName();

template <typename T> JsonField JsonResult(T &&value)
{
    return JsonField("result", std::forward<T>(value));
}
// "error":{"code":code,"message":message}
JsonField JsonError(int code, std::string_view message);
inline JsonField JsonError(int code, const char *message) { return JsonError(code, std::string_view(message)); }
inline JsonField JsonError(int code, const std::string &message) { return JsonError(code, std::string_view(message)); }
JsonField JsonError(int code, const wxString &message);
// "id": the request's id node written back, or null without one.
JsonField JsonId(const JsonNode *id);

// A node written back as JSON text: for logging requests and echoing ids. Null gives "null".
// With `exactNumbers`, a number the client wrote in standard JSON form is written back as it
// came, digit for digit; others are written from their value.
std::string JsonNodeWriter(const JsonNode *node, bool exactNumbers = false);
// "Mount": the mount's display name.
template <typename MountT> JsonField JsonMount(const MountT &mount)
{
    return JsonField("Mount", mount.Name());
}
