// A panel state machine's ports (Bentel, Tecnoalarm) and the running
// gateway's side of them: each family's state machine talks to an interface
// on PanelPorts, which its tests fake; the process gives it these bodies over
// the running skeleton and the core. A family whose interface asks for more
// adds it on top.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gwskel {

// What a panel state machine asks of its gateway; a family's own ports
// interface takes these and adds what its machine needs beyond them.
class PanelPorts {
public:
    virtual ~PanelPorts() = default;
    // One line to the speaker of `section`; false, errno set, when the write failed.
    virtual bool to_speaker(size_t section, const std::string& line) = 0;
    // A request to the core with wait time "5"; its result code.
    virtual int to_core(std::string_view request, const std::vector<std::string>& params) = 0;
    virtual void pause(std::chrono::microseconds how_long) = 0;
    // The first section marked running; none when no section runs.
    virtual std::optional<size_t> first_running() const = 0;
    virtual std::string section_name(size_t section) const = 0;
};

// One line to the speaker of `section`; false when there is no such section or the write failed.
bool running_to_speaker(size_t section, const std::string& line);
// A request to the core with its usual wait; its result code.
int running_to_core(std::string_view request, const std::vector<std::string>& params);
void running_pause(std::chrono::microseconds how_long);
// The first section marked running; none when no section runs.
std::optional<size_t> running_first_running();
// The section's name; empty for a section that is not there.
std::string running_section_name(size_t section);

// `Ports`: the family's interface on PanelPorts.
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
