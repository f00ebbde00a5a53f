// A small strict reader for the JSON files this system writes itself (the
// room file): objects, arrays, strings, integers, true, false and null. What
// a hand edit can get wrong is refused with its line and column: a missing
// comma, a trailing comma, a duplicate key, a control character or broken
// UTF-8 in a string, a fraction or exponent, more than one value, nesting
// deeper than kJsonMaxDepth, more than kJsonMaxValues values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr int kJsonMaxDepth = 32;
// Each value read costs about a hundred bytes however short its text: the
// bound keeps a long list of zeros from taking gigabytes.
inline constexpr std::size_t kJsonMaxValues = 500000;

struct JsonMember;

struct JsonValue {
    enum class Type { Null, Bool, Integer, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::string text; // a string's UTF-8
    std::vector<JsonValue> items;
    std::vector<JsonMember> members; // in the file's order
    int line = 1;                    // where the value starts, from 1
    int column = 1;

    // The member called name, or null.
    const JsonValue* Find(const std::string& name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// "null", "true/false", "a number", "a string", "a list", "an object".
const char* JsonTypeName(JsonValue::Type type);

// False with error "line L, column C: what is wrong" unless text is exactly
// one JSON value (white space around it allowed).
bool ParseJson(const std::string& text, JsonValue& value, std::string& error);

// text as a JSON string, quotes included; text must be UTF-8.
std::string JsonQuoted(const std::string& text);

} // namespace tolvane
