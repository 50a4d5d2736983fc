// The suite's JSON values: objects whose members keep the order they were
// set in, strings, whole and real numbers, and the one text form they are
// written in. Callers build a value and write it out; the document behind
// a value is private to json_text.cpp, so that no header of the suite carries
// the JSON library into every file that includes it.
//
// The text form is the one the suite's readers of this JSON expect: no
// indentation, a colon without blanks between key and value, a comma and one
// blank between members and between elements, no final line feed:
//   {"id":7, "type":"EIBGROUP", "obj":{"a":1.5, "b":"x"}}
// A text that is not valid UTF-8 is written with U+FFFD in place of each bad
// byte instead of failing the whole value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class JsonValue {
public:
    JsonValue();  // null
    JsonValue(std::string_view text);
    JsonValue(const char* text);  // no text: null
    JsonValue(const std::string& text);
    JsonValue(int number);
    JsonValue(long number);
    JsonValue(long long number);
    JsonValue(double number);
    // Explicit, so that a pointer never turns into a boolean member.
    explicit JsonValue(bool flag);
    static JsonValue object();
    static JsonValue array();  // empty

    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    // Sets member `key` of an object: a new key goes last, a key already there
    // keeps its place and takes the new value. Does nothing to a non-object.
    JsonValue& set(std::string_view key, JsonValue value);
    // Appends `value` as the last element of an array. Does nothing to a non-array.
    JsonValue& append(JsonValue value);
    // A copy of member `key` of an object; none when absent or not an object.
    std::optional<JsonValue> member(std::string_view key) const;
    // The keys of an object in member order; none for anything else.
    std::vector<std::string> keys() const;

    // The value in the text form above.
    std::string text() const;
    // The value on one line without any blank between members, elements,
    // keys and values: {"a":1,"b":"x"}. The cloud service signs and reads
    // its request bodies in this form.
    std::string compact_text() const;

    // Reading a stored text: the whole text must be one JSON value (white
    // space around it allowed); otherwise none, with the library's reason in
    // `error` when given.
    static std::optional<JsonValue> parse(std::string_view text, std::string* error = nullptr);
    bool is_array() const;
    bool is_object() const;
    // Elements of an array; 0 for anything else.
    size_t size() const;
    // A copy of element `index` of an array; none past its end or for a non-array.
    std::optional<JsonValue> element(size_t index) const;
    // The number when the value is a JSON integer (written without fraction or
    // exponent); a number beyond long long reads as its bound.
    std::optional<long long> integer() const;
    // The text when the value is a JSON string.
    std::optional<std::string> string() const;
    // The flag when the value is a JSON true or false.
    std::optional<bool> boolean() const;

    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    struct Document;
    explicit JsonValue(std::unique_ptr<Document> document);
    std::unique_ptr<Document> doc_;
};
