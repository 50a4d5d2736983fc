#include "json_text.h"

#include <climits>

#include <nlohmann/json.hpp>

// A value whose document was moved away reads as null.
struct JsonValue::Document {
    nlohmann::ordered_json json;
};

namespace {

using Json = nlohmann::ordered_json;

// Scalars as the library writes them, bad UTF-8 replaced rather than thrown.
std::string scalar_text(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The library's compact form has no blank after the comma; the suite's
// readers expect one, so containers are walked here and only scalars are
// left to the library. `separator` goes between members and elements.
void write(const Json& json, std::string& out, std::string_view separator) {
    if (json.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : json.items()) {
            if (!first) out += separator;
            first = false;
            out += scalar_text(Json(key));
            out += ':';
            write(value, out, separator);
        }
        out += '}';
    } else if (json.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& value : json) {
            if (!first) out += separator;
            first = false;
            write(value, out, separator);
        }
        out += ']';
    } else {
        out += scalar_text(json);
    }
}

}  // namespace

JsonValue::JsonValue() : doc_(std::make_unique<Document>()) {}
JsonValue::JsonValue(std::string_view text) : doc_(std::make_unique<Document>(Document{Json(std::string(text))})) {}
JsonValue::JsonValue(const char* text) : JsonValue(text ? JsonValue(std::string_view(text)) : JsonValue()) {}
JsonValue::JsonValue(const std::string& text) : JsonValue(std::string_view(text)) {}
JsonValue::JsonValue(int number) : doc_(std::make_unique<Document>(Document{Json(number)})) {}
JsonValue::JsonValue(long number) : doc_(std::make_unique<Document>(Document{Json(number)})) {}
JsonValue::JsonValue(long long number) : doc_(std::make_unique<Document>(Document{Json(number)})) {}
JsonValue::JsonValue(double number) : doc_(std::make_unique<Document>(Document{Json(number)})) {}
JsonValue::JsonValue(bool flag) : doc_(std::make_unique<Document>(Document{Json(flag)})) {}
JsonValue::JsonValue(std::unique_ptr<Document> document) : doc_(std::move(document)) {}

JsonValue JsonValue::object() { return JsonValue(std::make_unique<Document>(Document{Json::object()})); }
JsonValue JsonValue::array() { return JsonValue(std::make_unique<Document>(Document{Json::array()})); }

JsonValue::JsonValue(const JsonValue& other)
    : doc_(std::make_unique<Document>(other.doc_ ? *other.doc_ : Document{})) {}
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) doc_ = std::make_unique<Document>(other.doc_ ? *other.doc_ : Document{});
    return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue& JsonValue::set(std::string_view key, JsonValue value) {
    if (doc_ && doc_->json.is_object()) doc_->json[std::string(key)] = value.doc_ ? std::move(value.doc_->json) : Json();
    return *this;
}

JsonValue& JsonValue::append(JsonValue value) {
    if (doc_ && doc_->json.is_array()) doc_->json.push_back(value.doc_ ? std::move(value.doc_->json) : Json());
    return *this;
}

std::optional<JsonValue> JsonValue::member(std::string_view key) const {
    if (!doc_ || !doc_->json.is_object()) return std::nullopt;
    const auto it = doc_->json.find(std::string(key));
    if (it == doc_->json.end()) return std::nullopt;
    return JsonValue(std::make_unique<Document>(Document{*it}));
}

std::string JsonValue::text() const {
    std::string out;
    write(doc_ ? doc_->json : Json(), out, ", ");
    return out;
}

std::string JsonValue::compact_text() const {
    std::string out;
    write(doc_ ? doc_->json : Json(), out, ",");
    return out;
}

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
    Json json;
    try {
        json = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        if (error != nullptr) *error = e.what();
        return std::nullopt;
    }
    return JsonValue(std::make_unique<Document>(Document{std::move(json)}));
}

bool JsonValue::is_array() const { return doc_ && doc_->json.is_array(); }
bool JsonValue::is_object() const { return doc_ && doc_->json.is_object(); }
size_t JsonValue::size() const { return is_array() ? doc_->json.size() : 0; }

std::optional<JsonValue> JsonValue::element(size_t index) const {
    if (!is_array() || index >= doc_->json.size()) return std::nullopt;
    return JsonValue(std::make_unique<Document>(Document{doc_->json[index]}));
}

std::optional<long long> JsonValue::integer() const {
    if (!doc_) return std::nullopt;
    const Json& j = doc_->json;
    if (j.is_number_unsigned()) {
        const auto u = j.get<unsigned long long>();
        return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (j.is_number_integer()) return j.get<long long>();
    return std::nullopt;
}

std::optional<std::string> JsonValue::string() const {
    if (!doc_ || !doc_->json.is_string()) return std::nullopt;
    return doc_->json.get<std::string>();
}

std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> names;
    if (!doc_ || !doc_->json.is_object()) return names;
    for (const auto& [key, value] : doc_->json.items()) names.push_back(key);
    return names;
}

std::optional<bool> JsonValue::boolean() const {
    if (!doc_ || !doc_->json.is_boolean()) return std::nullopt;
    return doc_->json.get<bool>();
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    const Json none;
    return (a.doc_ ? a.doc_->json : none) == (b.doc_ ? b.doc_->json : none);
}
