// The core and main manager with the recording proxy in front of the core,
// the mail sender, the web application's script runner and the PBX script as
// stand-ins at their fixed paths, and the object rows the notification,
// browser, call and system-command tests build on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "envutil.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recorded_core_fixture.h"

namespace coretest {

class Notifications : public hvratest::RecordedCoreFixture {
protected:
    static constexpr const char* kMailCalls = "/var/run/hvrasendemail.calls";

    void SetUp() override {
        ModelFixture::SetUp();
        hvratest::make_dirs("/tmp/hvra_variables/email");
        hvratest::install_standin("hvrasendemail.sh", ghvra_mail_send_script);
        hvratest::write_file(kMailCalls, "");
        hvratest::make_dirs("/web/html/smarthalvora/modules/scripting");
        hvratest::make_dirs("/web/html/smarthalvora/modules/pbx");
        hvratest::install_standin("runscript.php", "/web/html/smarthalvora/modules/scripting/runscript.php");
        hvratest::install_standin("hvracliaction.php", "/web/html/smarthalvora/modules/pbx/hvracliaction.php");
        hvratest::write_file("/var/run/runscript.calls", "");
    }

    static int roe(const std::string& id, const std::string& operation, const std::string& payload = "NO-PAYLOAD",
                   const std::string& optionals = "NO-OPTIONALS") {
        return request(fsmreq::SERVICE_RUNONELEMENT,
                       {id, operation, payload, optionals, "NO-HASHCODE", "WEB-HALVORA_SOAP"});
    }

    static void object(int id, const std::string& type, const std::string& msp, const std::string& values_type,
                       int section, int track = 0, const std::string& description = "",
                       const std::string& value = "", const std::string& name = "n",
                       const std::string& optionalp = "") {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, CURRENT_VALUE, MSP, VALUES_TYPE, "
                      "OPTIONALP, COMMUNICATIONSECTION_ID, TRACK_FLAG, STATUS_ID) VALUES (" +
                      std::to_string(id) + ", '" + type + "', '" + name + "', '" + description + "', '" + value +
                      "', '" + msp + "', '" + values_type + "', '" + optionalp + "', " + std::to_string(section) +
                      ", " + std::to_string(track) + ", 1);"),
                  "");
    }
    // Rows of (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, ORDER_NUM, RELATION_WEB_TIPOLOGY).
    static void relations(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                      "ACTION_VALUE, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES " +
                      rows + ";"),
                  "");
    }
    static void section(int id, const std::string& name) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (" + std::to_string(id) +
                      ", '" + name + "', 'SMSTOOL');"),
                  "");
    }

    std::vector<std::string> sent(std::string_view name) const { return proxy_.joined(name); }
    // The requests an action sent to other objects (not the test's own).
    std::vector<std::string> fired() const {
        std::vector<std::string> out;
        for (const auto& r : sent(fsmreq::SERVICE_RUNONELEMENT))
            if (!r.ends_with("|WEB-HALVORA_SOAP")) out.push_back(r);
        return out;
    }
    // The values of the track records sent.
    std::vector<std::string> track_values() const {
        std::vector<std::string> out;
        for (const auto& r : proxy_.named(fsmreq::INSERTTRACKMESSAGE))
            if (r.params.size() > 1) out.push_back(r.params[1]);
        return out;
    }

    // The mail sender's calls, each as its arguments.
    static std::vector<std::vector<std::string>> mail_calls() {
        std::vector<std::vector<std::string>> out;
        const std::string all = hvratest::read_file(kMailCalls);
        size_t from = 0;
        for (size_t end; (end = all.find('\n', from)) != std::string::npos; from = end + 1) {
            const std::string line = all.substr(from, end - from);
            std::vector<std::string> args;
            if (line.size() < 2) continue;
            const std::string inner = line.substr(1, line.size() - 2);
            size_t at = 0;
            for (size_t cut; (cut = inner.find("><", at)) != std::string::npos; at = cut + 2)
                args.push_back(inner.substr(at, cut - at));
            args.push_back(inner.substr(at));
            out.push_back(args);
        }
        return out;
    }
    static std::vector<std::string> last_mail_call() {
        const auto calls = mail_calls();
        return calls.empty() ? std::vector<std::string>{} : calls.back();
    }

    static size_t warnings(const std::string& fragment) {
        size_t n = 0;
        for (const auto& e : hvratest::syslog_entries())
            if (e.message.find(fragment) != std::string::npos) ++n;
        return n;
    }

    // Waits until browser `id` holds the redirect record of `stored_url` (a
    // JSON string) with some time stamp.
    static ::testing::AssertionResult eventually_redirect(int id, const std::string& stored_url) {
        const std::string head = "{\"url\":" + stored_url + "[COMMA] \"timestamp\":";
        std::string last;
        const bool held = hvratest::wait_until([&] {
            last = sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = " + std::to_string(id) + ";");
            if (last.rfind(head, 0) != 0 || last.size() < head.size() + 3) return false;
            const std::string tail = last.substr(head.size());
            return tail.find_first_not_of("0123456789") == tail.size() - 2 && tail.substr(tail.size() - 2) == "}\n";
        });
        if (held) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "browser " << id << " holds " << last << " want " << head << "N}";
    }

};

}  // namespace coretest
