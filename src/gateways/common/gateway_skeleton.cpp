// The one gateway process (see gateway_skeleton.h).
//
// Everything runs in one ServerLoop: the listener pipes in section order,
// then the command endpoint, then the pace timer, so that listener data and
// a command ready in the same wake-up are handled in that order. SIGPIPE,
// SIGCHLD, the keep-alive request and SIGTERM are caught through the
// self-pipe and their work (a suite check, the answer to the core, the stop)
// runs between two wake-ups, never inside a listener intake or a command.
#include "gateway_skeleton.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "fsmcore_client.h"
#include "dbsettings_core.h"
#include "envutil.h"
#include "keepalive_answer.h"
#include "line_protocol.h"
#include "process_kit.h"
#include "request_server.h"
#include "self_pipe.h"
#include "sockets.h"
#include "whole_number.h"
#include "logging.h"

namespace gwskel {

namespace {

using Clock = std::chrono::steady_clock;

Gateway* current = nullptr;

// The children's process groups, for the fatal-signal step: plain data
// written only by the loop, read by a handler that may interrupt it; a
// half-updated entry at worst names a group that is already gone.
volatile pid_t fatal_groups[(2 + kMaxLineChildren) * kMaxSectionsAnyGateway];

void kill_groups_now() {
    for (const pid_t group : fatal_groups)
        if (group > 0) kill(-group, SIGKILL);
}

// SIGTERM's order of stopping, from a fatal handler: only kill and nanosleep.
void terminate_then_kill_groups_now() {
    for (const pid_t group : fatal_groups)
        if (group > 0) kill(-group, SIGTERM);
    const timespec pause{0, 10000};
    nanosleep(&pause, nullptr);
    kill_groups_now();
}

std::string text(std::string_view view) { return std::string(view); }
std::string_view or_else(std::string_view spelt, std::string_view otherwise) { return spelt.empty() ? otherwise : spelt; }

// The fatal lines are made once per process and must outlive the install.
struct FatalLines {
    std::string segv;
    std::string abrt;
};
FatalLines fatal_lines;

}  // namespace

void report_to_core(std::string_view head, std::string_view request, std::span<const hvrad_fsmparam> params) {
    if (fsmcore_requeststatic(ghvra_fsmcommand_socket_file, request, params, nullptr, FSMCORE_WAITTIME) != 0)
        error("%.*s error notifying incoming datagram to fsmcore", static_cast<int>(head.size()), head.data());
    prockit::short_pause(std::chrono::microseconds{5});
}

Gateway* running_if_any() { return current; }

Gateway& running() {
    if (current == nullptr) throw std::logic_error("no gateway runs in this process");
    return *current;
}

Gateway::Gateway(const Traits& traits)
    : traits_(traits),
      head_(text(traits.file) + "->perform_" + text(traits.process_name)),
      restart_counters_(traits.restart_counters.size(), 0),
      limit_reached_(traits.restart_counters.size(), false),
      limit_backoff_(traits.restart_counters.size(), RestartBackoff(kRetryFirst, kRetryMost, kSteadyRun)) {}

// ---- Sections -------------------------------------------------------------------------------

int load_sections(const Traits& traits, const std::string& property_table, std::vector<Section>& out) {
    return load_sections(SectionQuery{traits.section_type, traits.loader, traits.max_sections, std::nullopt},
                         property_table, out);
}

int load_sections(const SectionQuery& query, const std::string& property_table, std::vector<Section>& out) {
    out.clear();
    std::vector<communication_section> found(kMaxSectionsAnyGateway);
    int count = 0;
    if (query.process_id)
        retrive_communication_sections_custom(text(query.section_type), found, count, *query.process_id);
    else
        retrive_communication_sections(text(query.section_type), found, count);
    if (count < 0) return count;
    for (int i = 0; i < count; ++i) {
        const communication_section& cs = found[static_cast<size_t>(i)];
        Section section;
        section.Section_Id = cs.Id;
        section.Name = cs.Name;
        section.Description = cs.Description;
        int properties = 0;
        retrive_communication_section_properties(property_table, cs.Id, section.Properties, properties);
        if (properties < 1) continue;
        if (out.size() == query.max_sections) {
            warning("%s: communication section '%s' skipped, at most %d are served", text(query.loader).c_str(),
                    cs.Name.c_str(), static_cast<int>(query.max_sections));
            continue;
        }
        section.PropertiesNum = properties;
        out.push_back(std::move(section));
    }
    return static_cast<int>(out.size());
}

const char* property_byname(const Section& section, std::string_view name, NameMatch match) {
    for (int i = 0; i < section.PropertiesNum && i < static_cast<int>(kMaxProperties); ++i) {
        const communication_section_property& p = section.Properties[static_cast<size_t>(i)];
        const bool found = match == NameMatch::Whole ? lineproto::equals_nocase(p.Name, name)
                                                     : lineproto::starts_with_nocase(p.Name, name);
        if (found) return p.Value.c_str();
    }
    return nullptr;
}

std::optional<size_t> Gateway::find_section(std::string_view requested) const {
    // A section whose device has not connected yet is served too: its
    // commands wait in the gateway until the link is open.
    const auto serves = [this](size_t i) { return low_[i].Gateway.Running || low_[i].awaiting_peer; };
    for (size_t i = 0; i < low_.size(); ++i)
        if (serves(i) && lineproto::equals_nocase(low_[i].Gateway.Name, requested)) return i;
    for (size_t i = 0; i < low_.size(); ++i)
        if (serves(i) && lineproto::starts_with_nocase(requested, low_[i].Gateway.Name)) return i;
    return std::nullopt;
}

Gateway::OpenedSection Gateway::open_section(const gwrequest::Request& request) const {
    const Traits::SectionRequest& rule = *traits_.section_request;
    const std::string& name = request.values[rule.section_tag];
    const std::optional<size_t> section = find_section(name);
    if (!section) {
        if (rule.no_section_error)
            error("No communication section named '%s' found", name.c_str());
        else
            warning("No communication section named '%s' found", name.c_str());
        return {std::nullopt, traits_.code_base + kNoSection};
    }
    if (!rule.served_word.empty() && !lineproto::equals_nocase(request.name, rule.served_word))
        return {std::nullopt, traits_.code_base + kWordNotServed};
    return {section, 0};
}

int Gateway::post_to_speaker(size_t section, std::string_view line) { return post(low_[section].Writeto, line); }

int Gateway::post_to_line_child(size_t section, size_t line_child, std::string_view line) {
    std::vector<LineChildLow>& others = low_[section].Others;
    if (line_child >= others.size()) {
        error("%s error: write failed with error", head_.c_str());
        return traits_.code_base + kSpeakerWriteFailed;
    }
    return post(others[line_child].Writeto, line);
}

ssize_t Gateway::write_to_child(size_t section, std::optional<size_t> line_child, std::string_view line) {
    if (section >= low_.size()) return -1;
    std::vector<LineChildLow>& others = low_[section].Others;
    if (!line_child) return write_line(low_[section].Writeto, line);
    return *line_child < others.size() ? write_line(others[*line_child].Writeto, line) : -1;
}

ssize_t Gateway::write_line(UniqueFd& end, std::string_view line) {
    // One write of less than a pipe's atomic size: it goes in whole or not at
    // all, and a non-blocking end refuses it at once when the pipe is full.
    const ssize_t n = end ? write(end.get(), line.data(), line.size()) : -1;
    // A child that is gone is started again by the suite check its SIGPIPE runs.
    if (n < 0 && errno == EPIPE) end.reset();
    return n;
}

int Gateway::post(UniqueFd& end, std::string_view line) {
    const ssize_t n = write_line(end, line);
    if (n != static_cast<ssize_t>(line.size())) {
        error("%s error: write failed with error", head_.c_str());
        return traits_.code_base + kSpeakerWriteFailed;
    }
    debug("%s datagram successfully posted onto speaker of the selected communication section", head_.c_str());
    return 0;
}

void Gateway::log_request(int connection, const gwrequest::Request& request,
                          std::span<const gwrequest::TagRow> tags) const {
    std::string line = "[hvrad] New request on local " + text(traits_.process_name) + " socket <" +
                       std::to_string(connection) + ">: Request: '" + request.name + "'";
    for (size_t i = 0; i < tags.size() && i < request.values.size(); ++i) {
        line += ", " + text(tags[i].label) + ": ";
        line += tags[i].secret ? text(gwrequest::kNotPrinted) : "'" + request.values[i] + "'";
    }
    verbose_info("%s", line.c_str());
}

// ---- Children -------------------------------------------------------------------------------

pid_t Gateway::start_child(const LauncherRow& row, ChildBody body, int endpoint, int other_end,
                           const Section& section, const SharedLink* keep) {
    return launch_bus_child(row, [&] {
        // The child keeps its own pipe end only. Holding the parent's ends
        // would keep every other pipe open behind a dead peer (no end of
        // stream for a listener that died, no EPIPE for a speaker that did),
        // and its copy of the self-pipe and of the handlers would wake the
        // parent's loop with the child's signals.
        close(other_end);
        for (const int end : in_flight_ends_) close(end);
        for (const SectionLow& entry : low_) {
            if (entry.Writeto) close(entry.Writeto.get());
            if (entry.Readfrom) close(entry.Readfrom.get());
            for (const LineChildLow& other : entry.Others)
                if (other.Writeto) close(other.Writeto.get());
        }
        // The child's own shared link stays: it is its way to its device. The
        // links of other rules go, so that their peers see them close with the gateway's.
        const LinkKey kept = link_key(keep, section);
        for (const auto& [key, fd] : links_)
            if (key != kept && fd) close(fd.get());
        const auto own = links_.find(kept);
        child_link_ = keep != nullptr && own != links_.end() && own->second ? own->second.get() : -1;
        if (link_listen_) close(link_listen_.get());
        if (command_in_) close(command_in_.get());
        // A client dropped by the gateway must see its stream end.
        for (const auto& client : clients_) close(client.first);
        if (pace_timer_) close(pace_timer_.get());
        if (traits_.endpoint.in_child != nullptr) traits_.endpoint.in_child();
        SelfPipe::close();
        prockit::on_fatal(nullptr);
        for (const int signo : {SIGSEGV, SIGABRT, SIGPIPE, HVRA_PROCESS_SIGALIVE_REQUEST}) signal(signo, SIG_DFL);
        body(endpoint, section);
    });
}

int Gateway::lowstaticinit(const Section& section, int read_endpoint, int write_endpoint, pid_t listener,
                           pid_t speaker, size_t index) {
    SectionLow& entry = low_[index];
    entry.Gateway = section;
    entry.Readfrom.reset(read_endpoint);
    entry.Writeto.reset(write_endpoint);
    entry.Listener = {listener, Clock::now(), std::nullopt};
    entry.Speaker = {speaker, Clock::now(), std::nullopt};
    entry.Others = std::vector<LineChildLow>(entry.kind != nullptr ? entry.kind->line_children.size() : 0);
    entry.buffer = pipelines::Reassembly(traits_.reassembly_bytes);
    return 0;
}

int Gateway::lowstaticupdate(size_t index, int read_endpoint, int write_endpoint, pid_t listener, pid_t speaker) {
    SectionLow& entry = low_[index];
    if (read_endpoint != -1) {
        entry.Readfrom.reset(read_endpoint);
        entry.buffer.clear();
    }
    if (write_endpoint != -1) entry.Writeto.reset(write_endpoint);
    if (listener != -1) entry.Listener = {listener, Clock::now(), std::nullopt};
    if (speaker != -1) entry.Speaker = {speaker, Clock::now(), std::nullopt};
    return 0;
}

// ---- The shared link --------------------------------------------------------------------------

namespace {

// A link whose peer has closed it or failed: readable with nothing to read, or in error.
bool link_dead(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) return true;
    char byte;
    return (p.revents & POLLIN) && recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

int connect_with_attempts(const std::string& address, int port, int attempts, std::chrono::microseconds pause) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) usleep(static_cast<useconds_t>(pause.count()));
        const int fd = make_internettcpclient_socket(address, port);
        if (fd >= 0) return fd;
    }
    return -1;
}

int Gateway::link() const {
    if (child_link_ >= 0) return child_link_;
    for (const auto& [key, fd] : links_)
        if (fd) return fd.get();
    return -1;
}

int Gateway::link(const SharedLink& rule) const {
    for (const auto& [key, fd] : links_)
        if (key.first == &rule && fd) return fd.get();
    return -1;
}

void Gateway::close_links() {
    for (auto& [key, fd] : links_) fd.reset();
}

bool Gateway::link_ready(const LinkKind& kind, const Section& section) {
    UniqueFd& held = link_of(kind.link, section);
    if (held && !link_dead(held.get())) return true;
    held.reset();
    // Only a device that could not be reached is worth another try; a
    // setting that is wrong stays wrong until the gateway reads it again.
    link_unreachable_ = true;
    const SharedLink& rule = *kind.link;
    if (rule.way == SharedLink::Way::Connect && rule.open_connection != nullptr) {
        held.reset(rule.open_connection(section));
        if (held) link_opened_[link_key(kind.link, section)] = Clock::now();
        return static_cast<bool>(held);
    }
    if (rule.way == SharedLink::Way::Accept) {
        // The peer connects when it will; the loop accepts it (accept_link_peer).
        if (!link_listen_ && rule.open_listener != nullptr) {
            link_listen_.reset(rule.open_listener(section));
            link_opener_ = section;
        } else if (!link_listen_) {
            link_listen_.reset(make_internet_socket(*rule.listen_port, ghvra_sockets_backlog(), ""));
            link_opener_ = section;
            if (!link_listen_)
                error("%s error: cannot initialize internet %s link endpoint on port %d", head_.c_str(),
                      text(traits_.bus).c_str(), *rule.listen_port);
        }
        return false;
    }
    const char* address = property_byname(section, rule.address_property);
    if (address == nullptr) {
        error("%s error: no ethernet_address property defined for this gateway: the low level communication will "
              "not start",
              head_.c_str());
        link_unreachable_ = false;
        return false;
    }
    const char* port_text = property_byname(section, rule.port_property);
    if (port_text == nullptr) {
        error("%s error: no ethernet_port property defined for this gateway: the low level communication will not "
              "start",
              head_.c_str());
        link_unreachable_ = false;
        return false;
    }
    const NumberRead port = whole_number(port_text, NumberRule::Strtol32NotEmpty);
    if (!port || port.value < rule.least_port || port.value > 65535) {
        error("%s error: invalid numeric argument for ethernet_port '%s'", head_.c_str(), port_text);
        link_unreachable_ = false;
        return false;
    }
    held.reset(connect_with_attempts(address, static_cast<int>(port.value), rule.attempts, rule.pause));
    if (!held) {
        if (rule.retry_after)
            error("%s error: cannot connect to %s ETHERNET address '%s', port %d, retry after %d us", head_.c_str(),
                  text(traits_.bus_upper).c_str(), address, static_cast<int>(port.value),
                  static_cast<int>(rule.retry_after->count()));
        else
            error("%s error: cannot connect to %s ETHERNET address '%s', port %d", head_.c_str(),
                  text(traits_.bus_upper).c_str(), address, static_cast<int>(port.value));
        return false;
    }
    const int on = 1;
    if (rule.keepalive && setsockopt(held.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        error("%s error: cannot switch on socket keepalive", head_.c_str());
        held.reset();
        return false;
    }
    link_opened_[link_key(kind.link, section)] = Clock::now();
    return true;
}

void Gateway::accept_link_peer() {
    sockaddr_storage from{};
    socklen_t from_size = sizeof from;
    UniqueFd peer(accept4(link_listen_.get(), reinterpret_cast<sockaddr*>(&from), &from_size, SOCK_CLOEXEC));
    if (!peer) return;
    const LinkKind* kind = nullptr;
    for (const LinkKind& k : traits_.kinds)
        if (k.link != nullptr && k.link->way == SharedLink::Way::Accept) kind = &k;
    if (kind == nullptr) return;
    UniqueFd& held = link_of(kind->link, link_opener_);
    if (held && !link_dead(held.get())) return;  // one peer at a time: a second one is closed
    if (kind != nullptr && kind->link->peer_allowed != nullptr && !kind->link->peer_allowed(link_opener_, from))
        return;
    held = std::move(peer);
    for (size_t i = 0; i < low_.size(); ++i) {
        if (!low_[i].awaiting_peer) continue;
        low_[i].awaiting_peer = false;
        communication_level_startup(sections_[i].Name, i, traits_.startup_all);
    }
    watch_all();
}

// ---- Starting children ------------------------------------------------------------------------

int Gateway::lowstaticupdate_line_child(size_t index, size_t line_child, int write_endpoint, pid_t pid) {
    std::vector<LineChildLow>& others = low_[index].Others;
    if (line_child >= others.size()) return 0;
    if (write_endpoint != -1) others[line_child].Writeto.reset(write_endpoint);
    if (pid != -1) others[line_child].child = {pid, Clock::now(), std::nullopt};
    return 0;
}

int Gateway::communication_level_startup(const std::string& name, size_t index, int startup_kind) {
    const LinkKind* kind = nullptr;
    for (const LinkKind& k : traits_.kinds) {
        if (k.exact_name ? lineproto::equals_nocase(name, k.keyword) : lineproto::starts_with_nocase(name, k.keyword)) {
            kind = &k;
            break;
        }
    }
    if (kind == nullptr) {
        warning("%s Communication section type unsupported '%s'",
                text(or_else(traits_.spelt.unsupported, traits_.bus_upper)).c_str(), name.c_str());
        if (traits_.unsupported_fails) return -1;
        lowstaticinit(sections_[index], -1, -1, -1, -1, index);
        low_[index].Gateway.Running = false;
        return 0;
    }
    low_[index].kind = kind;
    const Section& section = sections_[index];
    if (kind->link != nullptr && !link_ready(*kind, section)) {
        if (startup_kind == traits_.startup_all) {
            lowstaticinit(section, -1, -1, -1, -1, index);
            low_[index].kind = kind;
        }
        if (kind->link->way == SharedLink::Way::Accept) {
            // Started once the peer has connected.
            low_[index].awaiting_peer = true;
        } else if (traits_.section_restart_delay) {
            // A section that restarts whole tries its link again after the delay.
            low_[index].Gateway.Running = true;
            const bool connect_failed = kind->link->retry_after && property_byname(section, kind->link->address_property) &&
                                        property_byname(section, kind->link->port_property);
            low_[index].restart_due =
                Clock::now() + (connect_failed ? std::chrono::duration_cast<Clock::duration>(*kind->link->retry_after)
                                               : std::chrono::duration_cast<Clock::duration>(*traits_.section_restart_delay));
        } else if (!link_unreachable_) {
            if (startup_kind == traits_.startup_all) low_[index].Gateway.Running = false;
        } else {
            // A device that was down when the box started, or that dropped
            // its link, is tried again after a wait that lengthens while it
            // stays away: the section starts whole once the link is back.
            SectionLow& entry = low_[index];
            for (size_t slot = 0; slot < slots(entry); ++slot) {
                Child& child = child_at(entry, slot);
                if (child.pid > 0) end_group(child.pid, SIGKILL);
                child = Child{};
                end_at(entry, slot).reset();
            }
            entry.buffer.clear();
            entry.Gateway.Running = false;
            entry.restart_due = Clock::now() + link_backoff(link_key(kind->link, section)).next();
        }
        publish_groups();
        return 0;
    }
    if (kind->before_children != nullptr) kind->before_children(*this, section, startup_kind);
    const auto pipe_failed = [this] {
        error("%s->%s_communication_level_startup pipe failed with error '%s'", text(traits_.file).c_str(),
              text(or_else(traits_.spelt.startup, traits_.bus)).c_str(), strerror(errno));
        suitekill();
        prockit::end_process(1);
    };
    // A launcher whose fork failed gives 0: recorded as no child, which the
    // next suite check starts again once its pace allows.
    const auto pid_of = [](pid_t pid) { return pid > 0 ? pid : -1; };
    const int all = traits_.startup_all;
    int listener_read = -1;
    pid_t listener = -1;
    if (startup_kind == 0 || startup_kind == all) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) pipe_failed();
        listener = pid_of(start_child(*kind->listener_launcher, kind->listener, ends[1], ends[0], section, kind->link));
        close(ends[1]);
        listener_read = ends[0];
        in_flight_ends_.push_back(listener_read);
        if (startup_kind == 0) lowstaticupdate(index, listener_read, -1, listener, -1);
    }
    // The parent's end of a pipe to a child that takes lines: written without blocking.
    const auto start_taker = [&](const LauncherRow& row, ChildBody body, pid_t& pid) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) pipe_failed();
        pid = pid_of(start_child(row, body, ends[0], ends[1], section, kind->link));
        close(ends[0]);
        fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
        in_flight_ends_.push_back(ends[1]);
        return ends[1];
    };
    int speaker_write = -1;
    pid_t speaker = -1;
    const bool has_speaker = kind->speaker != nullptr;
    if (has_speaker && (startup_kind == 1 || startup_kind == all)) {
        speaker_write = start_taker(*kind->speaker_launcher, kind->speaker, speaker);
        if (startup_kind == 1) lowstaticupdate(index, -1, speaker_write, -1, speaker);
    }
    std::vector<std::pair<int, pid_t>> others(kind->line_children.size(), {-1, -1});
    for (size_t i = 0; i < others.size(); ++i) {
        const LineChild& child = kind->line_children[i];
        if (startup_kind != child.startup_kind && startup_kind != all) continue;
        others[i].first = start_taker(*child.launcher, child.body, others[i].second);
        if (startup_kind != all) lowstaticupdate_line_child(index, i, others[i].first, others[i].second);
    }
    in_flight_ends_.clear();
    if (startup_kind == all) {
        lowstaticinit(section, listener_read, speaker_write, listener, speaker, index);
        low_[index].kind = kind;
        low_[index].Others = std::vector<LineChildLow>(others.size());
        for (size_t i = 0; i < others.size(); ++i)
            lowstaticupdate_line_child(index, i, others[i].first, others[i].second);
        low_[index].Gateway.Running = true;
        low_[index].restart_due.reset();
        if (kind->link != nullptr && traits_.section_reset != nullptr) traits_.section_reset(*this, index);
    }
    // A start that found no child to run (a failed fork) is tried again by the pace timer.
    SectionLow& entry = low_[index];
    for (size_t slot = 0; slot < slots(entry); ++slot) {
        const bool started = startup_kind == all || startup_kind == startup_kind_of(entry, slot);
        if (slot == 1 && !has_speaker) continue;
        if (started && child_at(entry, slot).pid < 0) child_at(entry, slot).due = Clock::now() + kUncountedRestartPace;
    }
    publish_groups();
    return 0;
}

namespace {

// Whether slot `slot` of the section holds a child (a kind may have no speaker).
bool has_child(const SectionLow& entry, size_t slot) {
    return slot != 1 || entry.kind == nullptr || entry.kind->speaker != nullptr;
}

}  // namespace

void Gateway::publish_groups() const {
    size_t at = 0;
    for (const SectionLow& entry : low_) {
        const auto publish = [&](const Child& child) {
            if (at < std::size(fatal_groups)) fatal_groups[at++] = entry.Gateway.Running ? child.pid : -1;
        };
        publish(entry.Listener);
        publish(entry.Speaker);
        for (const LineChildLow& other : entry.Others) publish(other.child);
    }
    while (at < std::size(fatal_groups)) fatal_groups[at++] = -1;
}

bool Gateway::child_gone(SectionLow& entry, size_t slot) {
    const pid_t pid = child_at(entry, slot).pid;
    if (pid <= 0) return true;
    // A child whose pipe has ended is gone, whatever waitpid says yet: its
    // descriptors close before it becomes a zombie, so a check run on the end
    // of its pipe could find it "still running" and never start it again.
    // Whatever is left of its group goes now.
    if (!end_at(entry, slot)) {
        end_group(pid, SIGKILL);
        return true;
    }
    // Any member of the child's group: a child that forked keeps its group.
    const pid_t reaped = waitpid(-pid, nullptr, WNOHANG);
    if (reaped < 0)
        error("%s->%ssuitecheck waitpid with error '%s'", text(traits_.file).c_str(), text(traits_.bus).c_str(),
              strerror(errno));
    if (reaped == 0 && traits_.still_running_line)
        verbose_debug("[hvrad] The %d still running", static_cast<int>(pid));
    return reaped != 0;
}

size_t Gateway::slots(const SectionLow& entry) const { return 2 + entry.Others.size(); }

Child& Gateway::child_at(SectionLow& entry, size_t slot) {
    if (slot == 0) return entry.Listener;
    if (slot == 1) return entry.Speaker;
    return entry.Others[slot - 2].child;
}

UniqueFd& Gateway::end_at(SectionLow& entry, size_t slot) {
    if (slot == 0) return entry.Readfrom;
    if (slot == 1) return entry.Writeto;
    return entry.Others[slot - 2].Writeto;
}

int Gateway::startup_kind_of(const SectionLow& entry, size_t slot) const {
    if (slot < 2 || entry.kind == nullptr) return static_cast<int>(slot);
    return entry.kind->line_children[slot - 2].startup_kind;
}

std::string_view Gateway::counted_name(const SectionLow& entry, size_t slot) const {
    if (slot < 2) return traits_.counted_names[slot];
    return entry.kind != nullptr ? entry.kind->line_children[slot - 2].name : std::string_view();
}

// One child of a running section: true when it was started again (or its
// start now waits for its pace).
bool Gateway::check_child(size_t index, size_t slot) {
    SectionLow& entry = low_[index];
    // A section that a child checked before this one stopped whole waits for
    // its start: its other slots are empty, not gone.
    if (entry.restart_due || !entry.Gateway.Running) return false;
    Child& child = child_at(entry, slot);
    if (!has_child(entry, slot)) return false;
    const auto restart = [&] {
        child.due.reset();
        end_at(entry, slot).reset();
        communication_level_startup(entry.Gateway.Name, index, startup_kind_of(entry, slot));
    };
    if (child.due) {
        if (Clock::now() < *child.due) return false;
        restart();
        return true;
    }
    const pid_t pid = child.pid;
    if (!child_gone(entry, slot)) return false;
    verbose_debug("[hvrad] The %d has exited, trying to reactivate it...", static_cast<int>(pid));
    const bool counted = traits_.restart_rule != RestartRule::ExactName ||
                         (entry.kind != nullptr && entry.Gateway.Name == entry.kind->keyword);
    if (counted && entry.kind != nullptr && entry.kind->counter < restart_counters_.size()) {
        ++restart_counters_[entry.kind->counter];
        // Past the limit the tries go on for as long as the peer stays away:
        // the limit line said so once, a line for each try would only fill the log.
        if (!traits_.counted_line.empty() && !limit_reached_[entry.kind->counter])
            logged_info("%s%s", text(traits_.counted_line).c_str(), text(counted_name(entry, slot)).c_str());
    }
    if (entry.kind != nullptr && entry.kind->link != nullptr && link_of(entry.kind->link, entry.Gateway) &&
        link_dead(link_of(entry.kind->link, entry.Gateway).get())) {
        // The device has closed the shared link: every child still on it
        // would talk into nothing, so each section on it starts again whole
        // on a link opened anew, after a wait that lengthens while the device
        // keeps dropping its link soon after it was opened.
        const LinkKey dead = link_key(entry.kind->link, entry.Gateway);
        links_[dead].reset();
        RestartBackoff& backoff = link_backoff(dead);
        const auto opened = link_opened_.find(dead);
        if (opened != link_opened_.end() && backoff.held(Clock::now() - opened->second)) backoff.reset();
        const Clock::time_point due = Clock::now() + backoff.next();
        for (size_t i = 0; i < low_.size(); ++i) {
            SectionLow& user = low_[i];
            if (!user.Gateway.Running || user.kind == nullptr || link_key(user.kind->link, user.Gateway) != dead)
                continue;
            for (size_t s = 0; s < slots(user); ++s) {
                Child& c = child_at(user, s);
                if (c.pid > 0) end_group(c.pid, SIGKILL);
                c = Child{};
                end_at(user, s).reset();
            }
            user.buffer.clear();
            user.Gateway.Running = false;
            user.restart_due = due;
        }
        publish_groups();
        return true;
    }
    const bool limited = counted && traits_.restart_rule != RestartRule::Unlimited;
    if (limited && entry.kind != nullptr && entry.kind->counter < restart_counters_.size()) {
        const Clock::duration held_back = limit_wait(entry.kind->counter, child.started);
        if (held_back != Clock::duration::zero()) {
            child.pid = -1;
            child.due = Clock::now() + held_back;
            end_at(entry, slot).reset();
            publish_groups();
            return true;
        }
    }
    // A child no counter holds back could fail and be forked again as fast as
    // the loop turns; one that ends within its first second waits for the
    // rest of that second. Its parent end is closed at once, so a command
    // meanwhile is answered as not posted.
    if (!limited && Clock::now() - child.started < kUncountedRestartPace) {
        child.pid = -1;
        child.due = child.started + kUncountedRestartPace;
        end_at(entry, slot).reset();
        publish_groups();
        return true;
    }
    restart();
    return true;
}

// Stops section `index` whole, and every other section that talks over the
// same shared link, each to start again after the delay.
void Gateway::restart_sections(size_t index, Clock::duration held_back) {
    const bool shares_link = low_[index].kind != nullptr && low_[index].kind->link != nullptr;
    const LinkKey key = link_key(shares_link ? low_[index].kind->link : nullptr, low_[index].Gateway);
    if (shares_link) links_[key].reset();
    const Clock::time_point due = Clock::now() + *traits_.section_restart_delay + held_back;
    for (size_t i = 0; i < low_.size(); ++i) {
        SectionLow& entry = low_[i];
        const bool affected = i == index || (shares_link && entry.Gateway.Running && entry.kind != nullptr &&
                                             link_key(entry.kind->link, entry.Gateway) == key && !entry.restart_due);
        if (!affected) continue;
        entry.buffer.clear();
        for (size_t slot = 0; slot < slots(entry); ++slot) {
            end_at(entry, slot).reset();
            Child& child = child_at(entry, slot);
            if (child.pid > 0) {
                verbose_info("[hvrad] Sending SIGTERM to process group %d", static_cast<int>(child.pid));
                end_group(child.pid, SIGTERM);
            }
            child = Child{};
        }
        entry.restart_due = due;
        if (traits_.section_reset != nullptr) traits_.section_reset(*this, i);
    }
    publish_groups();
}

namespace {

// True once no member of `group` is left to wait for.
bool reap_group(pid_t group) {
    pid_t reaped = 0;
    while ((reaped = waitpid(-group, nullptr, WNOHANG)) > 0) {
    }
    return reaped < 0;
}

}  // namespace

void Gateway::end_group(pid_t pid, int signo) {
    kill(-pid, signo);
    if (!reap_group(pid)) to_reap_.push_back(pid);
}

std::chrono::steady_clock::duration restart_limit_wait(int& count, RestartBackoff& backoff,
                                                       std::chrono::steady_clock::duration lasted,
                                                       bool& started_over) {
    started_over = false;
    if (count <= kFreeRestarts) return {};
    if (backoff.held(lasted)) {
        backoff.reset();
        count = 1;
        started_over = true;
        return {};
    }
    return backoff.next();
}

// How long a counted restart of counter `counter` waits, for a child that
// started at `started`: nothing below the limit; past it a wait that
// lengthens, until a child that ran steadily shows its peer back.
Gateway::Clock::duration Gateway::limit_wait(size_t counter, Clock::time_point started) {
    if (traits_.restart_rule == RestartRule::Unlimited) return {};
    bool started_over = false;
    const Clock::duration wait =
        restart_limit_wait(restart_counters_[counter], limit_backoff_[counter], Clock::now() - started, started_over);
    if (started_over) {
        if (limit_reached_[counter])
            logged_info("%s->%ssuitecheck: %s connections running steadily again, restarts no longer held back",
                        text(traits_.file).c_str(), text(traits_.bus).c_str(),
                        text(traits_.restart_counters[counter]).c_str());
        limit_reached_[counter] = false;
    }
    return wait;
}

RestartBackoff& Gateway::link_backoff(const LinkKey& key) {
    return link_backoffs_.try_emplace(key, kRetryFirst, kRetryMost, kSteadyRun).first->second;
}

void Gateway::suitecheck() {
    std::erase_if(to_reap_, reap_group);
    // Past its limit a counter no longer stops the restarts for good (the
    // process would live on without its children, and the watchdog would
    // never replace it): its restarts wait, longer each time, until a child
    // runs steadily again. The limit line marks the change, once.
    for (size_t c = 0; c < restart_counters_.size(); ++c) {
        if (traits_.restart_rule != RestartRule::Unlimited && restart_counters_[c] > 4 && !limit_reached_[c]) {
            limit_reached_[c] = true;
            error("%s->%ssuitecheck with error: loop counter for %s connections limit reached, stop the cyclical "
                  "startup of communication sections to avoid out of memory...",
                  text(traits_.file).c_str(), text(traits_.bus).c_str(), text(traits_.restart_counters[c]).c_str());
        }
    }
    bool changed = false;
    for (size_t i = 0; i < low_.size(); ++i) {
        SectionLow& entry = low_[i];
        if (entry.restart_due) {
            if (Clock::now() < *entry.restart_due) continue;
            entry.restart_due.reset();
            communication_level_startup(entry.Gateway.Name, i, traits_.startup_all);
            changed = true;
            continue;
        }
        if (!entry.Gateway.Running) continue;
        if (!traits_.section_restart_delay) {
            for (size_t slot = 0; slot < slots(entry); ++slot) changed |= check_child(i, slot);
            continue;
        }
        bool gone = false;
        for (size_t slot = 0; slot < slots(entry) && !gone; ++slot)
            gone = has_child(entry, slot) && child_gone(entry, slot);
        if (!gone) continue;
        error("%s->%ssuitecheck restarting listener and speaker", text(traits_.file).c_str(),
              text(traits_.bus).c_str());
        const bool counted = traits_.restart_rule != RestartRule::ExactName ||
                             (entry.kind != nullptr && entry.Gateway.Name == entry.kind->keyword);
        Clock::duration held_back{};
        if (counted && entry.kind != nullptr && entry.kind->counter < restart_counters_.size()) {
            ++restart_counters_[entry.kind->counter];
            held_back = limit_wait(entry.kind->counter, entry.Listener.started);
        }
        restart_sections(i, held_back);
        changed = true;
    }
    if (changed) watch_all();
    arm_pace_timer();
}

void Gateway::arm_pace_timer() {
    std::optional<Clock::time_point> next;
    for (SectionLow& entry : low_) {
        if (entry.restart_due && (!next || *entry.restart_due < *next)) next = entry.restart_due;
        for (size_t slot = 0; slot < slots(entry); ++slot) {
            const Child& child = child_at(entry, slot);
            if (child.due && (!next || *child.due < *next)) next = child.due;
        }
    }
    if (!pace_timer_) return;
    itimerspec when{};
    if (next) {
        const auto left = std::max<Clock::duration>(*next - Clock::now(), std::chrono::milliseconds(1));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        when.it_value = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    timerfd_settime(pace_timer_.get(), 0, &when, nullptr);
}

void Gateway::signal_groups(int signo, const char* word) {
    for (SectionLow& entry : low_) {
        if (!entry.Gateway.Running) continue;
        for (size_t slot = 0; slot < slots(entry); ++slot) {
            const pid_t pid = child_at(entry, slot).pid;
            if (pid <= 0) continue;
            verbose_info("[hvrad] Sending %s to process group %d", word, static_cast<int>(pid));
            kill(-pid, signo);
        }
    }
}

void Gateway::suiteterminate() { signal_groups(SIGTERM, "SIGTERM"); }

void Gateway::suitekill() { signal_groups(SIGKILL, "SIGKILL"); }

void Gateway::fail_and_kill(const std::string& line) {
    error("%s", line.c_str());
    suitekill();
    prockit::end_process(1);
}

// ---- The loop ---------------------------------------------------------------------------------

void Gateway::watch_all() {
    // Re-watched in their order on every change: listeners in section order
    // before the command endpoint, whatever order the restarts came in.
    // Every entry goes, also those of ends closed since: a descriptor number
    // the kernel hands out again must never reach an old entry's handler.
    for (const int fd : watched_) loop_.unwatch(fd);
    watched_.clear();
    const auto watch = [this](int fd, ServerLoop::Handler handler) {
        loop_.watch(fd, std::move(handler));
        watched_.push_back(fd);
    };
    for (size_t i = 0; i < low_.size(); ++i)
        if (low_[i].Gateway.Running && low_[i].Readfrom)
            watch(low_[i].Readfrom.get(), [this, i] { listener_intake(i); });
    for (const auto& [fd, on_ready] : clients_) watch(fd, on_ready);
    if (traits_.endpoint.accept != nullptr) {
        // A gateway serving an endpoint of its own accepts its clients itself.
        watch(command_in_.get(), [this] { traits_.endpoint.accept(*this, command_in_.get()); });
    } else if (traits_.serves_commands) {
        if (!commands_)
            listen_for_commands();
        else
            commands_->watch_listener();
        watched_.push_back(command_in_.get());
    }
    if (link_listen_) watch(link_listen_.get(), [this] { accept_link_peer(); });
    if (pace_timer_)
        watch(pace_timer_.get(), [this] {
            uint64_t expirations = 0;
            if (read(pace_timer_.get(), &expirations, sizeof expirations) < 0) return;
            if (!terminating_) suitecheck();
        });
}

void Gateway::watch_client(int fd, ServerLoop::Handler on_ready) {
    clients_.emplace_back(fd, std::move(on_ready));
    watch_all();
}

void Gateway::unwatch_client(int fd) {
    std::erase_if(clients_, [fd](const auto& client) { return client.first == fd; });
    loop_.unwatch(fd);
    std::erase(watched_, fd);
}

void Gateway::listener_intake(size_t index) {
    SectionLow& entry = low_[index];
    char bytes[kPipeReadBytes];
    const int fd = entry.Readfrom.get();
    const ssize_t n = read(fd, bytes, std::min(sizeof bytes, traits_.pipe_read_bytes));
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        fail_and_kill(head_ + " read failed with error '" + strerror(errno) + "' on fd " + std::to_string(fd));
    }
    if (n == 0) {
        // The listener is gone (this process holds no write end of its own):
        // its end is closed and the suite check starts a new one.
        loop_.unwatch(fd);
        std::erase(watched_, fd);
        entry.Readfrom.reset();
        entry.buffer.clear();
        if (!terminating_) suitecheck();
        return;
    }
    const std::string_view read_bytes(bytes, static_cast<size_t>(n));
    if (!traits_.reads_hold_secrets)
        debug("%s From %s '%s' '%.*s'", head_.c_str(), text(traits_.listener_label).c_str(),
              entry.Gateway.Name.c_str(), static_cast<int>(n), bytes);
    if (!entry.buffer.append(read_bytes)) {
        if (!traits_.drop_overlong_lines)
            fail_and_kill(head_ + " buffer overflow reading the current datagram from " + lines_from() + " listener");
        // What is held and this read up to its first line feed belong to one
        // line too long to keep; the rest of the read starts afresh.
        error("%s error: a line from %s listener longer than %zu bytes, dropping it", head_.c_str(),
              lines_from().c_str(), traits_.reassembly_bytes);
        entry.buffer.clear();
        const size_t end = read_bytes.find('\n');
        if (end != std::string_view::npos) entry.buffer.append(read_bytes.substr(end + 1));
    }
    while (const auto line = entry.buffer.next_line()) handle_line(index, *line);
    if (traits_.lines_handled != nullptr) traits_.lines_handled(*this);
}

void Gateway::handle_line(size_t index, const std::string& line) {
    const std::vector<std::string_view> fields = pipelines::split_fields(line);
    for (const ListenerKind& kind : traits_.listener_kinds) {
        if (!lineproto::equals_nocase(fields[0], kind.word)) continue;
        if (fields.size() < kind.fields.size()) {
            if (!traits_.short_line_tail.empty())
                warning("%s strtok failed parsing '%s' tag%s", head_.c_str(), text(kind.fields[fields.size()]).c_str(),
                        text(traits_.short_line_tail).c_str());
            else
                error("%s strtok failed parsing '%s' tag", head_.c_str(), text(kind.fields[fields.size()]).c_str());
            if (traits_.unhandled_line != nullptr) traits_.unhandled_line(*this, index);
            return;
        }
        kind.handle(*this, index, kind.all_fields ? std::span(fields) : std::span(fields).first(kind.fields.size()));
        return;
    }
    if (!traits_.unknown_line.empty())
        warning("%s %s", head_.c_str(), text(traits_.unknown_line).c_str());
    else
        error("%s unknown Request '%s' from %slisteners, ignoring notify", head_.c_str(), text(fields[0]).c_str(),
              lines_from().c_str());
    if (traits_.unhandled_line != nullptr) traits_.unhandled_line(*this, index);
}

std::string Gateway::lines_from() const {
    return text(traits_.lines_from.empty() ? traits_.bus : traits_.lines_from);
}

namespace {

// The opening every request for one section shares (see Traits::SectionRequest).
int serve_in_section(Gateway& gateway, const Traits& traits, const gwrequest::Request& request,
                     std::span<const gwrequest::TagRow> tags, int connection) {
    const Traits::SectionRequest& rule = *traits.section_request;
    if (!rule.words_first.empty() &&
        std::none_of(rule.words_first.begin(), rule.words_first.end(),
                     [&](std::string_view word) { return lineproto::equals_nocase(request.name, word); }))
        return traits.code_base + kWordNotServed;
    gateway.log_request(connection, request, tags);
    if (rule.serve_first != nullptr) return rule.serve_first(gateway, request);
    const Gateway::OpenedSection opened = gateway.open_section(request);
    if (!opened.section) return opened.code;
    return rule.serve(gateway, request, *opened.section);
}

}  // namespace

void Gateway::listen_for_commands() {
    RequestService service;
    service.first_read = kRequestBytes;
    service.timeout = kClientDeadline;
    service.shut_down = true;
    commands_ = std::make_unique<RequestListener>(loop_, command_in_.get(), service, [this](ReceivedRequest& received) {
        const int fd = received.connection.get();
        const gwrequest::Parse parse = gwrequest::parse_request(received.bytes, traits_.grammar);
        const std::span<const gwrequest::TagRow> logged_tags =
            parse.tags.empty() ? traits_.grammar.tags : parse.tags;
        const std::string printable = gwrequest::printable(lineproto::until_zero(received.bytes), logged_tags);
        debug("%s: endpoint data read '%s'", head_.c_str(), printable.c_str());
        int code = 0;
        switch (parse.fault) {
            case gwrequest::Fault::None:
                code = traits_.section_request ? serve_in_section(*this, traits_, parse.request, logged_tags, fd)
                                               : traits_.serve(*this, parse.request, fd);
                break;
            case gwrequest::Fault::UnknownWord:
                if (traits_.unknown_word_unanswered) {
                    error("%s error: unsupported function '%s'", head_.c_str(), parse.request.name.c_str());
                    return;
                }
                code = traits_.code_base + kWordNotServed;
                break;
            default:
                if (traits_.malformed_code) {
                    error("%s: not a local well formed request, request tag: '%s' not parsed as '%s'", head_.c_str(),
                          parse.offending.c_str(), parse.expected.c_str());
                    code = *traits_.malformed_code;
                    break;
                }
                warning("%s: not a local well formed request, request tag: '%s' not parsed as '%s'", head_.c_str(),
                        parse.offending.c_str(), parse.expected.c_str());
                return;
        }
        if (!send_whole(fd, gwrequest::answer_text(traits_.prefix, traits_.digits, code)))
            error("%s error: send failed with error '%s'", head_.c_str(), strerror(errno));
    });
}

void Gateway::on_sigterm() {
    terminating_ = 1;
    verbose_info("[hvrad] Total %s request served: %012ld", text(traits_.bus_upper).c_str(), request_number_);
    if (traits_.stopping != nullptr) traits_.stopping(*this);
    suiteterminate();
    prockit::short_pause(std::chrono::microseconds{10});
    suitekill();
    prockit::end_process(0);
}

void Gateway::on_child_signal(const char* signal_name) {
    if (terminating_) return;
    const bool own_name = !traits_.sigpipe_name.empty() && std::string_view(signal_name) == "SIGPIPE";
    verbose_info("[hvrad] %s received a %s from childs that %s",
                 text(own_name ? traits_.sigpipe_name : traits_.process_name).c_str(), signal_name,
                 text(traits_.children_of).c_str());
    suitecheck();
}

void Gateway::install_signals() {
    fatal_lines.segv = text(traits_.process_name) + " has received a 'Segmentation Fault' signal: check code";
    fatal_lines.abrt =
        text(traits_.process_name) + " has received an 'Abort' signal: check code, probably memory problem";
    std::vector<prockit::FatalSignal> fatal{{SIGSEGV, fatal_lines.segv}};
    if (traits_.handles_sigabrt) fatal.push_back({SIGABRT, fatal_lines.abrt});
    prockit::on_fatal(traits_.segv_terminates_first ? terminate_then_kill_groups_now : kill_groups_now);
    // Installed without SA_RESTART, so that a wait they interrupt returns at
    // once and the loop does their work before it waits again.
    const int child_flags = traits_.child_signal_flags;
    bool ok = prockit::install_fatal_signals(fatal) &&
              prockit::on_loop_signal(loop_, SIGPIPE, [this] { on_child_signal("SIGPIPE"); }, child_flags);
    if (ok && traits_.handles_sigchld)
        ok = prockit::on_loop_signal(
            loop_, SIGCHLD, [this] { on_child_signal(text(traits_.sigchld_word).c_str()); }, child_flags);
    const KeepAliveAnswer keepalive{
        traits_.process_name, traits_.keepalive_process.empty() ? traits_.process_name : traits_.keepalive_process,
        traits_.keepalive_head};
    ok = ok && answer_keepalive_on(loop_, keepalive, ghvra_fsmcommand_socket_file) &&
         prockit::on_loop_signal(loop_, SIGTERM, [this] { on_sigterm(); }, 0);
    if (!ok) prockit::end_process(1);
}

void Gateway::open_command_endpoint() {
    if (!traits_.serves_commands) return;
    if (traits_.endpoint.open != nullptr) {
        command_in_.reset(traits_.endpoint.open());
        if (!command_in_) {
            error("%s error: %s", head_.c_str(), text(traits_.endpoint.failure).c_str());
            prockit::end_process(1);
        }
        return;
    }
    if (traits_.tcp_port != nullptr)
        command_in_.reset(make_internet_socket(*traits_.tcp_port, ghvra_sockets_backlog(), "127.0.0.1"));
    else
        command_in_.reset(make_local_socket(*traits_.socket_file, ghvra_sockets_backlog()));
    if (!command_in_) {
        error("%s error: cannot initialize local %s commands endpoint", head_.c_str(),
              text(or_else(traits_.spelt.endpoint_failure, traits_.bus)).c_str());
        prockit::end_process(1);
    }
    verbose_info("[hvrad] Local socket endpoint for %s commands created as <%d>",
                 text(or_else(traits_.spelt.endpoint_created, traits_.bus)).c_str(),
                 command_in_.get());
}

std::chrono::microseconds Gateway::wait_time() const {
    const long setting = *traits_.loop_timeout;
    switch (traits_.timeout_unit) {
        case TimeoutUnit::Seconds: return std::chrono::seconds(setting);
        case TimeoutUnit::FixedSecond: return std::chrono::seconds(1);
        case TimeoutUnit::Microseconds: break;
    }
    // A whole number of microseconds, one second and more included: the wait
    // is never handed to select as a microsecond field beyond its range.
    return std::chrono::microseconds(std::max(setting, traits_.timeout_floor_us));
}

std::optional<std::chrono::microseconds> Gateway::wait_limit() const {
    // A timeout whose step would do nothing (no polling, no step after each
    // wake, an idle line the log level drops) is not waited for: the loop
    // sleeps until something comes rather than wake every loop timeout (a
    // bridge a thousand times a second) to say nothing, and a busy bus does
    // not pay a timer for every wait.
    const bool idle_line_kept = traits_.idle_line_debug ? debug_enabled() : verbose_info_enabled();
    if (traits_.polling == nullptr && traits_.each_pass == nullptr && !idle_line_kept) return std::nullopt;
    return wait_time();
}

void Gateway::run(std::optional<int> process_id) {
    current = this;
    process_id_ = process_id;
    terminating_ = 0;
    prockit::set_identity({head_, text(traits_.process_name)});
    install_signals();
    traits_.read_settings(ghvra_database_config_table);
    open_command_endpoint();
    pace_timer_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));

    const SectionQuery query{traits_.section_type, traits_.loader, traits_.max_sections, process_id};
    const int found = load_sections(query, *traits_.property_table, sections_);
    if (traits_.sections_read != nullptr) traits_.sections_read();
    if (found < 1) {
        // The endpoint goes first: a client must not wait on a gateway that is ending.
        command_in_.reset();
        error("%s error: no %s communication way defined", head_.c_str(), text(traits_.ways_of).c_str());
        prockit::end_process(1);
    }
    verbose_info("[hvrad] Found %d communication ways for %s", static_cast<int>(sections_.size()),
                 text(traits_.ways_for).c_str());
    low_.resize(sections_.size());
    for (size_t i = 0; i < sections_.size(); ++i) communication_level_startup(sections_[i].Name, i, traits_.startup_all);
    watch_all();
    arm_pace_timer();
    if (traits_.started != nullptr) traits_.started(*this);

    prockit::log_loop_started();
    const bool seconds = traits_.timeout_unit == TimeoutUnit::Seconds;
    // The setting is read afresh before each wait.
    loop_.after_wake([this](const ServerLoop::Wake& wake) {
        if (!wake.timed_out && wake.ready > 0) request_number_ = next_served(request_number_, traits_);
        loop_.set_timeout(wait_limit());
        if (traits_.each_pass != nullptr) traits_.each_pass(*this);
    });
    loop_.set_timeout(wait_limit());
    loop_.on_idle([this, seconds] {
        const auto idle_line = traits_.idle_line_debug ? debug : verbose_info;
        idle_line("[hvrad] %s: Nothing to process in the last %03ld %s%s", text(traits_.idle_tag).c_str(),
                  static_cast<long>(*traits_.loop_timeout), seconds ? "seconds" : "µseconds",
                  text(traits_.idle_tail).c_str());
        if (traits_.polling != nullptr) traits_.polling(*this);
    });
    for (;;)
        if (loop_.run() != 0)
            error("%s select failed with error '%s'",
                  traits_.select_head.empty() ? head_.c_str() : text(traits_.select_head).c_str(), strerror(errno));
}

}  // namespace gwskel
