// The leak check stays whole in the database test programs: a block lost after the engine has
// run is still reported when such a program ends.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DbFixture.h"

namespace {

[[gnu::noinline]] void LoseABlock() {
  char* block = new char[4093];
  asm volatile("" : : "r"(block) : "memory");  // kept, then forgotten
}

class LeakCheck : public DbFixture {};

// Run only by the test below, in a program of its own.
TEST_F(LeakCheck, DISABLED_ABlockLostAfterTheEngineRan) {
  ASSERT_EQ(Rows("SELECT COUNT(*) FROM RDB$DATABASE"), std::vector<std::string>{"1"});
  LoseABlock();
}

TEST(LeakCheckOfThisProgram, ReportsABlockLostAfterTheEngineRan) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "built without the address sanitizer";
#else
  benthora::testing::TempFolder tmp;
  const std::string log = tmp.File("child.log");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + ":detect_leaks=1";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execl("/proc/self/exe", "leak-check", "--gtest_filter=LeakCheck.DISABLED_*",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  const std::string output = text.str();
  EXPECT_NE(output.find("[       OK ] LeakCheck.DISABLED_ABlockLostAfterTheEngineRan"), std::string::npos) << output;
  EXPECT_NE(output.find("LeakSanitizer: detected memory leaks"), std::string::npos) << output;
  EXPECT_NE(output.find("4093 byte(s)"), std::string::npos) << output;
  EXPECT_EQ(output.find("Tracer caught signal"), std::string::npos) << output;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
