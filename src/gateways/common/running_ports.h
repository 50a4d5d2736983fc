// The running gateway's side of a panel state machine's ports (Bentel,
// Tecnoalarm): each family's state machine talks to an interface of its own,
// which its tests fake; the process gives it these bodies over the running
// skeleton and the core. A family whose interface asks for more adds it on top.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gwskel {

// One line to the speaker of `section`; false when there is no such section or the write failed.
bool running_to_speaker(size_t section, const std::string& line);
// A request to the core with its usual wait; its result code.
int running_to_core(std::string_view request, const std::vector<std::string>& params);
void running_pause(std::chrono::microseconds how_long);
// The first section marked running; none when no section runs.
std::optional<size_t> running_first_running();
// The section's name; empty for a section that is not there.
std::string running_section_name(size_t section);

template <class Ports>
class RunningPorts : public Ports {
public:
    bool to_speaker(size_t section, const std::string& line) override { return running_to_speaker(section, line); }
    int to_core(std::string_view request, const std::vector<std::string>& params) override {
        return running_to_core(request, params);
    }
    void pause(std::chrono::microseconds how_long) override { running_pause(how_long); }
    std::optional<size_t> first_running() const override { return running_first_running(); }
    std::string section_name(size_t section) const override { return running_section_name(section); }
};

}  // namespace gwskel
