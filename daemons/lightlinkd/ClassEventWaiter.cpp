// lightlinkd's core call and event waiter (see the header).
#include "ClassEventWaiter.h"

#include <syslog.h>

#include <algorithm>
#include <chrono>

#include "Tarsel02.h"
#include "gtw_command_port.h"

ClassEventWaiter::ClassEventWaiter() { FD_ZERO(&ready); }

ClassEventWaiter::~ClassEventWaiter() = default;

bool ClassEventWaiter::OpenCoreEndpoint(int32_t port) {
    if (endpoint) return false;
    auto opened = port >= 1 ? std::make_unique<gtw_tech>(static_cast<int>(port)) : std::make_unique<gtw_tech>();
    opened->set_selecttimeout_microseconds(0);
    opened->set_selecttimeout_seconds(5);
    if (opened->initialize() != 0) return false;
    endpointFd = opened->commandendpoint.get();
    endpoint = std::move(opened);
    return true;
}

int ClassEventWaiter::CloseCoreEndpoint() {
    if (!endpoint) return 0;
    endpoint.reset();
    endpointFd = -1;
    return 1;
}

int ClassEventWaiter::GetCorePort() const { return endpoint ? endpoint->get_localport() : -1; }

int ClassEventWaiter::SetTimeout(int32_t milliseconds) {
    if (milliseconds <= 0) return 0;
    timeoutMs = milliseconds;
    return 1;
}

int ClassEventWaiter::ApplyTimeout() {
    if (!endpoint) return 0;
    endpoint->set_selecttimeout_seconds(timeoutMs / 1000);
    endpoint->set_selecttimeout_microseconds((timeoutMs % 1000) * 1000);
    return 1;
}

int ClassEventWaiter::AddFD(int fd) {
    // A descriptor at FD_SETSIZE or above cannot go into the select set:
    // refused here rather than written past the set's end.
    if (fd < 0 || fd >= FD_SETSIZE) return 0;
    const std::lock_guard guard(tables);
    if (descriptors.contains(fd)) return 0;
    descriptors[fd] = nullptr;
    watches[fd] = true;
    return 1;
}

int ClassEventWaiter::RemoveFD(int fd) {
    const std::lock_guard guard(tables);
    if (descriptors.erase(fd) == 0) return 0;
    watches.erase(fd);
    return 1;
}

int ClassEventWaiter::EnableFD(int fd) {
    if (fd < 0) return 0;
    const std::lock_guard guard(tables);
    if (const auto watch = watches.find(fd); watch != watches.end()) watch->second = true;
    return 1;
}

int ClassEventWaiter::SetFDData(int fd, void* data) {
    if (fd < 0) return 0;
    const std::lock_guard guard(tables);
    const auto entry = descriptors.find(fd);
    if (entry == descriptors.end()) return 0;
    entry->second = data;
    return 1;
}

int ClassEventWaiter::ClearFDData(int fd) { return SetFDData(fd, nullptr); }

bool ClassEventWaiter::IsFDReady(int fd) const { return fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, &ready); }

bool ClassEventWaiter::IsCoreCall() const { return IsFDReady(endpointFd); }

int ClassEventWaiter::RunAndWaitEvent() {
    FD_ZERO(&ready);
    NewCoreCall = false;
    int top = -1;
    if (endpointFd >= 0) {
        FD_SET(endpointFd, &ready);
        top = endpointFd;
    }
    const int seconds = timeoutMs / 1000;
    const int microseconds = (timeoutMs % 1000) * 1000;
    {
        const std::lock_guard guard(tables);
        for (const auto& [fd, data] : descriptors) {
            // A descriptor without a watch entry counts as not watched, and
            // gets that entry now.
            const auto watch = watches.try_emplace(fd, false).first;
            if (!watch->second) continue;
            FD_SET(fd, &ready);
            top = std::max(top, static_cast<int>(fd));
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The self-pipe of gtw_tech's signals is watched beside the set: a
    // SIGTERM ends the process as the loop's own pass would end it.
    const int ret = gtwport::wait_ready(ready, top, seconds, microseconds, gtw_tech::serve_signal);
    if (ret < 0) FD_ZERO(&ready);
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()),
                 std::chrono::microseconds(0));
    syslog(LOG_INFO, "RunAndWaitEvent(): Timeout %ld,%08ld", static_cast<long>(left.count() / 1000000),
           static_cast<long>(left.count() % 1000000));
    if (ret <= 0) return ret;
    syslog(LOG_DEBUG, "RunAndWaitEvent(): ret = %d", ret);
    if (!IsCoreCall()) return ret;

    // The endpoint is ready: this pass accepts at once, answers the core and
    // keeps the call.
    endpoint->reset_readset();
    const int taken = endpoint->run();
    syslog(LOG_DEBUG, "Corecall info\n");
    // gtw_tech leaves an earlier CORECALL status after a pass that took
    // another request: only its new-call mark tells a call of this pass.
    if (taken == 0 && endpoint->runstatus == gtwhandlernamespace::CORECALL && endpoint->newcall && endpoint->lastcall)
        take_call(*endpoint->lastcall);
    return ret;
}

void ClassEventWaiter::take_call(const roe_call& call) {
    syslog(LOG_DEBUG, "CallerID %s", call.callerId.c_str());
    CallerID = static_cast<int32_t>(Tarsel02::StringToLong(call.callerId));
    object_id = call.objectId;
    syslog(LOG_DEBUG, "object_id %ld", static_cast<long>(object_id));
    action = call.action;
    syslog(LOG_DEBUG, "action %s", action.c_str());
    hashcode = call.hashcode;
    syslog(LOG_DEBUG, "hashcode %s", hashcode.c_str());
    optionals = call.optionals;
    syslog(LOG_DEBUG, "optionals %s", optionals.c_str());
    value = call.value;
    syslog(LOG_DEBUG, "value %s\n", value.c_str());
    NewCoreCall = true;
}
