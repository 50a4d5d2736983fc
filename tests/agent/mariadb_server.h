// Debian's MariaDB server inside the test's sandbox, as the box runs it for
// the watcher: a fresh data folder on the sandbox's /tmp, port 3306 on
// 127.0.0.1, the database selka with its process_live row 1, and the user
// tellura. A test without the server fails: scripts/install-deps installs
// mariadb-server.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport.h"

namespace hvratest {

class MariadbServer {
public:
    static constexpr const char* kPassword = "a1b2c3d4e5";

    void start() {
        ASSERT_EQ(std::system("command -v mariadbd mariadb-install-db mariadb >/dev/null"), 0)
            << "MariaDB's server is missing: scripts/install-deps installs mariadb-server";
        ASSERT_EQ(std::system("mariadb-install-db --no-defaults --datadir=/tmp/mysql --user=root --skip-test-db"
                              " --auth-root-authentication-method=socket >/tmp/mysql-install.log 2>&1"),
                  0)
            << read_file("/tmp/mysql-install.log");
        process_ = Process::start_program(
            "mariadbd", {"mariadbd", "--no-defaults", "--datadir=/tmp/mysql", "--socket=/tmp/mysql.sock",
                         "--port=3306", "--bind-address=127.0.0.1", "--user=root", "--skip-name-resolve",
                         "--pid-file=/tmp/mysql.pid"});
        ASSERT_TRUE(process_.ready(prints("ready for connections"), 60s));
        ASSERT_EQ(sql(std::string("CREATE DATABASE selka;"
                                  " CREATE TABLE selka.process_live (id INT PRIMARY KEY, qhnnet VARCHAR(20),"
                                  " other VARCHAR(20));"
                                  " INSERT INTO selka.process_live VALUES (1, 'none', 'x'), (2, 'none', 'y');"
                                  " CREATE USER 'tellura'@'127.0.0.1' IDENTIFIED BY '") +
                      kPassword + "'; GRANT ALL ON selka.* TO 'tellura'@'127.0.0.1';"),
                  "");
    }
    void stop() { process_.stop(); }

    // Statements as root through the socket; what the client printed (rows
    // tab-separated, no column names).
    std::string sql(const std::string& statements) {
        write_file("/tmp/mysql-statements.sql", statements);
        FILE* pipe = popen("mariadb --no-defaults -S /tmp/mysql.sock -u root -N -B < /tmp/mysql-statements.sql 2>&1", "r");
        std::string out;
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
        return out;
    }
    std::string stamp(int id = 1) {
        std::string value = sql("SELECT qhnnet FROM selka.process_live WHERE id=" + std::to_string(id) + ";");
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

private:
    Process process_;
};

}  // namespace hvratest
