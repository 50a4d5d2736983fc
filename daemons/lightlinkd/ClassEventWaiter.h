// ClassEventWaiter: the one place where lightlinkd's main thread waits, for
// calls of the core on its command endpoint (a gtw_tech) and for data on the
// descriptors the daemon registers (the FreeNET notify pipe). When the
// endpoint is ready the waiter lets gtw_tech take the call, which answers
// the core at once, and keeps a copy of a new SERVICE_RUNONELEMENT call in
// its public fields for the command handler.
//
// The descriptor tables are guarded by a lock so that another thread may
// register or change descriptors while the main thread waits; the wait
// holds it only while it builds its set, so a change takes effect at the
// next wait. The ready set, the call fields and the endpoint belong to the
// waiting thread.
//
// The signals that gtw_tech catches are served during the wait as a pass of
// gtw_tech serves them (SIGTERM ends the process with status 0, SIGPIPE and
// SIGCHLD do nothing): they do not end the wait as a failure.
#pragma once

#include <sys/select.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "gtw_tech.h"

class ClassEventWaiter {
public:
    ClassEventWaiter();
    ClassEventWaiter(const ClassEventWaiter&) = delete;
    ClassEventWaiter& operator=(const ClassEventWaiter&) = delete;
    ~ClassEventWaiter();

    // `port` 1 or more: that TCP port; else one the system chooses. False
    // when an endpoint is open already or it cannot be opened.
    bool OpenCoreEndpoint(int32_t port);
    // 1 after closing the endpoint, 0 without one.
    int CloseCoreEndpoint();
    // -1 without an endpoint.
    int GetCorePort() const;

    // 1 and stored; 0 for a value of 0 or less, which changes nothing.
    int SetTimeout(int32_t milliseconds);
    // 1: the endpoint's own pass time-out becomes the waiter's; 0 without one.
    int ApplyTimeout();

    // Registered, without data, watched: 1. 0 for a negative descriptor, one
    // beyond select's reach, or one registered already.
    int AddFD(int fd);
    // 1 when it was registered.
    int RemoveFD(int fd);
    // 1: its watch entry, when there is one, becomes true; 0 for a negative one.
    int EnableFD(int fd);
    // A reference the daemon keeps with a registered descriptor (not owned).
    int SetFDData(int fd, void* data);
    int ClearFDData(int fd);

    // What the last wait found ready.
    bool IsFDReady(int fd) const;
    bool IsCoreCall() const;

    // One wait: the number of ready descriptors, 0 after the time-out, -1
    // when select failed.
    int RunAndWaitEvent();

    // The last call taken, read by the caller right after a wait that set
    // NewCoreCall.
    int32_t CallerID = 0;
    int32_t object_id = 0;
    std::string value;
    std::string hashcode;
    std::string action;
    std::string optionals;
    bool NewCoreCall = false;

private:
    std::map<int32_t, void*> descriptors;
    std::map<int32_t, bool> watches;
    int32_t endpointFd = -1;
    int32_t timeoutMs = 5000;
    fd_set ready{};
    std::unique_ptr<gtw_tech> endpoint;
    std::mutex tables;

    void take_call(const roe_call& call);
};
