// A small panel tree and a recording context for the decoder's and the
// discovery's tests: objects are panel numbers by kind, every update, line,
// send, activation and published row is kept in order.
#pragma once

#include <map>
#include <tuple>
#include <vector>

#include "hai_decode_context.h"
#include "master_decode.h"
#include "master_firstrun.h"

namespace haidecode_test {

using haimsg::Kind;
using Bytes = std::vector<uint8_t>;

// A message's data: its first bytes, then zeros up to `size`.
inline Bytes sized(Bytes head, size_t size) {
    head.resize(size, 0);
    return head;
}

struct Update {
    Kind kind;
    int position;
    haimsg::Record record;
    bool operator==(const Update&) const = default;
};

class SmallTree : public HaiTreeView {
public:
    std::map<Kind, std::vector<int>> numbers;  // by position, from 1
    std::vector<Update> updates;

    int count(Kind kind) const override {
        const auto found = numbers.find(kind);
        return found == numbers.end() ? 0 : static_cast<int>(found->second.size());
    }
    std::optional<int> number(Kind kind, int position) const override {
        if (position < 1 || position > count(kind)) return std::nullopt;
        return numbers.at(kind)[static_cast<size_t>(position - 1)];
    }
    void update(Kind kind, int position, const haimsg::Record& record) override {
        updates.push_back({kind, position, record});
    }
};

struct Sent {
    uint8_t type;
    Bytes data;
    bool operator==(const Sent&) const = default;
};

struct Row {
    int level;
    long long timestamp;
    std::string text;
    bool operator==(const Row&) const = default;
};

class Recorder : public HaiDecodeContext {
public:
    SmallTree small;
    std::vector<std::string> lines;
    int marks = 0;
    std::vector<Sent> sent;  // type 21 included
    std::vector<Row> rows;
    std::tm clock{};

    HaiTreeView* tree() override { return &small; }
    void line(const std::string& text) override { lines.push_back(text); }
    void busy() override { ++marks; }
    int send(uint8_t type, std::span<const uint8_t> data) override {
        sent.push_back({type, Bytes(data.begin(), data.end())});
        return 0;
    }
    int logactivation() override { return send(haimsg::kLogActivation, std::array<uint8_t, 1>{1}); }
    void publish(int level, time_t timestamp, const std::string& text) override {
        rows.push_back({level, static_cast<long long>(timestamp), text});
    }
    std::tm now() const override { return clock; }

    // One cycle of the controller: a message (when one came) decoded and
    // the activation advanced, then the discovery step.
    void cycle(std::optional<std::pair<uint8_t, Bytes>> message = std::nullopt) {
        if (message) {
            hai_decode(*this, static_cast<int>(message->second.size()), message->first, message->second.data());
            discovery_activate(discovery);
        }
        if (discovery.firstrun > 0) hai_firstrun(*this);
    }
};

}  // namespace haidecode_test
