// The servant's wait in a forked child: a resume that arrives after the
// pending request was written but before the wait ends it at once; without
// any resume it ends by itself after the expiry and its margin.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "servant_wait.h"

namespace {

using namespace std::chrono_literals;

// Runs `body` in a child and gives its exit status (-1 when it did not exit).
template <class Body>
int in_child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServantWait, ResumeBeforeTheWaitIsKept) {
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ServantWait wait;
        char byte = 'r';
        (void)!write(to_parent[1], &byte, 1);  // the request is "written"
        (void)!read(to_child[0], &byte, 1);    // the resume has been sent
        const auto begin = std::chrono::steady_clock::now();
        const bool resumed = wait.wait(time(nullptr) + 60);
        _exit(resumed && std::chrono::steady_clock::now() - begin < 5s ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(to_parent[0], &byte, 1), 1);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_EQ(write(to_child[1], &byte, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

TEST(ServantWait, ResumeDuringTheWait) {
    const pid_t pid = fork();
    if (pid == 0) {
        ServantWait wait;
        _exit(wait.wait(time(nullptr) + 60) ? 0 : 1);
    }
    usleep(200000);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ServantWait, EndsByItselfAfterTheMarginAndRestoresTheMask) {
    EXPECT_EQ(in_child([] {
                  const time_t expire = time(nullptr) - kWaitMargin.count() + 1;
                  bool resumed = true;
                  {
                      ServantWait wait;
                      resumed = wait.wait(expire);
                  }
                  sigset_t now;
                  sigprocmask(SIG_BLOCK, nullptr, &now);
                  return !resumed && !sigismember(&now, SIGCONT) ? 0 : 1;
              }),
              0);
}

}  // namespace
