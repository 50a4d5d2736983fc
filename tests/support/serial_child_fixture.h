// A gateway's serial child under test: its line to the panel on a
// pseudo-terminal at the device path its section names, the pipe between the
// child and the test (which stands for the gateway), the child in a forked
// process logging verbosely, and the lines it writes to its gateway.
//
// A family's fixture derives from it with its device path and starts its
// listener or speaker body with the pipe end that body takes.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "logging.h"
#include "panel_test_kit.h"
#include "process_under_test.h"
#include "unique_fd.h"

namespace hvratest {

class SerialChildFixture : public testing::Test {
protected:
    explicit SerialChildFixture(std::string device) : device_(std::move(device)) {}

    void SetUp() override {
        line_ = std::make_unique<PanelLine>(device_);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        read_end_.reset(ends[0]);
        write_end_.reset(ends[1]);
    }
    void TearDown() override { child_.stop(); }

    // A listener: `body` writes to the pipe the test reads.
    void start_writer(const std::string& name, const std::function<void(int)>& body) {
        start(name, write_end_, body);
    }
    // A speaker: `body` reads the pipe the test writes.
    void start_reader(const std::string& name, const std::function<void(int)>& body) {
        start(name, read_end_, body);
    }
    // A listener or a speaker whose line the test may unplug: the child keeps
    // no copy of the panel's end, which would keep the line from hanging up on it.
    void start_writer_on_line(const std::string& name, const std::function<void(int)>& body) {
        start_writer(name, without_panel_end(body));
    }
    void start_reader_on_line(const std::string& name, const std::function<void(int)>& body) {
        start_reader(name, without_panel_end(body));
    }

    void to_speaker(const std::string& text) const {
        ASSERT_EQ(write(write_end_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the listener wrote to its pipe until `count` lines came, or `limit` passed.
    std::string lines(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (static_cast<size_t>(std::count(got_.begin(), got_.end(), '\n')) < count &&
               std::chrono::steady_clock::now() < end) {
            pollfd p{read_end_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[1024];
            const ssize_t n = read(read_end_.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            got_.append(buffer, static_cast<size_t>(n));
        }
        return std::exchange(got_, {});
    }

    std::unique_ptr<PanelLine> line_;
    UniqueFd read_end_, write_end_;
    Process child_;
    std::string got_;

private:
    std::function<void(int)> without_panel_end(const std::function<void(int)>& body) const {
        const int panel = line_->master();
        return [panel, body](int end) {
            close(panel);
            body(end);
        };
    }
    // The child takes `child_end`; the test lets its copy go, so that the
    // pipe ends when the child does.
    void start(const std::string& name, UniqueFd& child_end, const std::function<void(int)>& body) {
        const int end = child_end.get();
        child_ = Process::start_body(name, [end, body]() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            body(end);
            return 0;
        });
        child_end.reset();
    }

    std::string device_;
};

}  // namespace hvratest
