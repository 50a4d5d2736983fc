// A model test with the real main manager and core, and a recording proxy in
// front of the core that keeps every request the core's servants send to it.
//
// Header only, like the recording proxy: its users link the core.
#pragma once

#include "dbsettings_core.h"
#include "model_fixture.h"
#include "recording_proxy.h"

namespace hvratest {

class RecordedCoreFixture : public coretest::ModelFixture {
protected:
    static constexpr const char* kRecord = "/tmp/core-requests";

    void TearDown() override {
        proxy_ = {};
        ModelFixture::TearDown();
    }

    void start_recorded_core() {
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = RecordingProxy::start(ghvra_fsmcommand_socket_file, kRecord);
    }

    RecordingProxy proxy_;
};

}  // namespace hvratest
