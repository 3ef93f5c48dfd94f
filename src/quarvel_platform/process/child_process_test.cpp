// Real children (Debian's python3 and /bin/sh): the exchange on three pipes,
// how a child ends, and what it is started with.

#include "quarvel_platform/process/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "quarvel_platform/fs/tree.hpp"

namespace quarvel_platform::process {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Runs `code` as python3's -c argument, in the caller's working folder and with its environment
// unchanged; a test that needs other settings changes the returned command before running it.
ChildCommand python(std::string code) { return ChildCommand{kPython, {"-c", std::move(code)}, std::nullopt, {}}; }

// The child upper-cases its input on one stream and reports its length on the other, so "hello"
// must give HELLO and n=5 with neither stream leaking into the other.
TEST(ChildProcess, SendsInputAndCollectsBothStreams) {
  const auto out = run_child(python("import sys\n"
                                    "data = sys.stdin.read()\n"
                                    "sys.stdout.write(data.upper())\n"
                                    "sys.stderr.write('n=%d' % len(data))\n"),
                             "hello");
  EXPECT_TRUE(out.exited_with(0));
  EXPECT_FALSE(out.signal);
  EXPECT_EQ(out.standard_output, "HELLO");
  EXPECT_EQ(out.standard_error, "n=5");
  EXPECT_FALSE(out.input_cut_short);
}

// The child puts out 2 MiB on each output stream, flushed, before it reads any of the 8 MiB sent
// to it. A parent that wrote all the input first, or drained one output to its end before the
// other, would wait for a child that waits for it.
TEST(ChildProcess, AChildWritingBeforeItReadsDoesNotBlockTheExchange) {
  // Far beyond a pipe's buffer on all three streams.
  const std::string input(8 << 20, 'x');
  const auto out = run_child(python("import sys\n"
                                    "sys.stdout.write('o' * (2 << 20)); sys.stdout.flush()\n"
                                    "sys.stderr.write('e' * (2 << 20)); sys.stderr.flush()\n"
                                    "data = sys.stdin.buffer.read()\n"
                                    "sys.stdout.write(str(len(data)))\n"),
                             input);
  EXPECT_TRUE(out.exited_with(0));
  // The tail after the 2 MiB of 'o' is the byte count the child read: 8 << 20 is 8388608, seven
  // digits, so 2097159 bytes in all.
  EXPECT_EQ(out.standard_output.size(), (2u << 20) + std::to_string(input.size()).size());
  EXPECT_EQ(out.standard_output.substr(2u << 20), std::to_string(input.size()));
  EXPECT_EQ(out.standard_error.size(), 2u << 20);
}

TEST(ChildProcess, InputProducedInPiecesArrivesWhole) {
  int calls = 0;
  const InputProducer produce = [&](std::string& chunk) {
    chunk.append(std::to_string(calls) + ",");
    // The return value says whether more is to come, and the chunk filled by the last call still
    // counts: call 1000 appends "999," and returns false, and "999," is expected in the output.
    return ++calls < 1000;
  };
  const auto out = run_child(python("import sys\nsys.stdout.write(sys.stdin.read())"), produce);
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += std::to_string(i) + ",";
  EXPECT_EQ(out.standard_output, expected);
}

TEST(ChildProcess, StreamedInputIsReadWhileItIsStillBeingWritten) {
  // Many small pieces, together more than a widened pipe holds: the writing
  // can only end because the child reads while it goes on.
  std::string sent;
  int sends = 0;
  const InputStreamer stream = [&](ChildInput& input) {
    for (int i = 0; i < 300000; ++i) {
      const std::string line = std::to_string(i) + "\n";
      input.send(line);
      input.send("");  // nothing to send is fine
      sent += line;
      ++sends;
    }
  };
  const auto out = run_child(python("import sys\n"
                                    "n = 0\n"
                                    "for line in sys.stdin:\n"
                                    "    n += int(line)\n"
                                    "sys.stdout.write(str(n))\n"),
                             stream);
  EXPECT_TRUE(out.exited_with(0));
  // The sum of 0 to 299999 is 44999850000, too large for 32 bits, hence the LL. One lost, repeated
  // or split line would change it.
  EXPECT_EQ(out.standard_output, std::to_string(299999LL * 300000 / 2));
  EXPECT_EQ(sends, 300000);
  // Guards the test's own premise: the lines come to 1988890 bytes, above the 1 MiB that a widened
  // pipe is taken to hold.
  EXPECT_GT(sent.size(), std::size_t{1} << 20);
  EXPECT_FALSE(out.input_cut_short);
}

TEST(ChildProcess, AStreamerIsStoppedWhenTheChildClosesItsInput) {
  // The child leaves at once; the streamer would send 64 GiB.
  std::size_t blocks = 0;
  const std::string block(1 << 20, 'x');
  // The loop never asks whether the child still reads, so only send() can end it early. The count
  // is raised after send(), so a block whose send did not return is not counted.
  const InputStreamer endless = [&](ChildInput& input) {
    for (std::size_t i = 0; i < (std::size_t{64} << 10); ++i) {
      input.send(block);
      ++blocks;
    }
  };
  const auto out = run_child(python("import sys; sys.stdin.close(); sys.exit(5)"), endless);
  EXPECT_TRUE(out.exited_with(5));
  EXPECT_TRUE(out.input_cut_short);
  // All 65536 blocks would mean that the streamer ran to its end although nobody was reading.
  EXPECT_LT(blocks, std::size_t{64} << 10);
}

TEST(ChildProcess, AStreamersOwnFailureComesBackAfterTheChildEnded) {
  // A type local to this test: catching it below shows that the streamer's own exception comes out
  // of run_child with its type and text, not wrapped in another.
  struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  const InputStreamer failing = [&](ChildInput& input) {
    // The child has part of its input by now and reads until end of file, so a failure that left
    // the pipe open would keep it waiting.
    input.send("part");
    throw Broken("no more input");
  };
  try {
    run_child(python("import sys; sys.stdout.write(sys.stdin.read())"), failing);
    FAIL() << "the streamer's failure was lost";
  } catch (const Broken& e) {
    EXPECT_STREQ(e.what(), "no more input");
  }
}

TEST(ChildProcess, LargeOutputsArriveWhole) {
  // Tens of megabytes on standard output, as a whole curve's answer.
  const auto out = run_child(python("import sys\n"
                                    "sys.stdout.write(''.join('%07d,' % i for i in range(4000000)))\n"),
                             "");
  ASSERT_TRUE(out.exited_with(0));
  // An ASSERT, since substr below throws when its start lies past the end. Each number takes seven
  // digits and a comma, so 4000000 of them make 32000000 bytes and number i starts at byte 8 * i;
  // the checks at the front, the middle and the end would show a shift.
  ASSERT_EQ(out.standard_output.size(), 32000000u);
  EXPECT_EQ(out.standard_output.substr(0, 16), "0000000,0000001,");
  EXPECT_EQ(out.standard_output.substr(32000000 - 8), "3999999,");
  EXPECT_EQ(out.standard_output.substr(8 * 1234567, 8), "1234567,");
}

TEST(ChildProcess, HowTheChildEndedIsReported) {
  // Just one of `status` and `signal` is set in each case: a child that exits has no signal, and
  // one that is killed has no exit status, not even 0.
  struct Case {
    const char* code;
    std::optional<int> status;
    std::optional<int> signal;
  } cases[] = {
      {"import sys; sys.exit(0)", 0, std::nullopt},
      {"import sys; sys.exit(3)", 3, std::nullopt},
      {"import os; os.kill(os.getpid(), 9)", std::nullopt, 9},
      {"import os; os.kill(os.getpid(), 15)", std::nullopt, 15},
  };
  for (const auto& c : cases) {
    const auto out = run_child(python(c.code), "");
    EXPECT_EQ(out.exit_status, c.status) << c.code;
    EXPECT_EQ(out.signal, c.signal) << c.code;
  }
  EXPECT_EQ(signal_description(9), "terminated by signal 9");
}

TEST(ChildProcess, AChildThatExitsBeforeReadingCutsTheInputShortWithoutAnError) {
  // 16 MiB is far more than a pipe takes in, so the write cannot finish into the buffer before the
  // child is gone.
  const std::string input(16 << 20, 'x');
  const auto out = run_child(python("import sys; sys.stderr.write('gone'); sys.exit(4)"), input);
  EXPECT_TRUE(out.exited_with(4));
  EXPECT_EQ(out.standard_error, "gone");
  EXPECT_TRUE(out.input_cut_short);
  // The process is still alive and SIGPIPE did not end it: run another.
  EXPECT_TRUE(run_child(python("pass"), input).exited_with(0));
}

TEST(ChildProcess, WorkingFolderAndOneReplacedVariable) {
  const auto dir = fs::TempDir::create("quarvel-child-");
  ::setenv("QUARVEL_CHILD_TEST_KEEP", "kept", 1);
  ::setenv("QUARVEL_CHILD_TEST_SET", "old", 1);
  ChildCommand c = python("import os\n"
                          "print(os.getcwd())\n"
                          "print(os.environ.get('QUARVEL_CHILD_TEST_KEEP'))\n"
                          "print(os.environ.get('QUARVEL_CHILD_TEST_SET'))\n"
                          "print(sum(1 for k in os.environ if k == 'QUARVEL_CHILD_TEST_SET'))\n");
  c.working_directory = dir.path();
  // Replaces this one variable for the child; the KEEP variable, set in the parent and not named
  // here, must still be inherited.
  c.environment_overrides = {{"QUARVEL_CHILD_TEST_SET", "new"}};
  const auto out = run_child(c, "");
  // getcwd gives the folder with symbolic links resolved, so the expected path is made canonical
  // too; otherwise a linked temporary folder would fail the comparison.
  EXPECT_EQ(out.standard_output, std::filesystem::canonical(dir.path()).string() + "\nkept\nnew\n1\n");
  ::unsetenv("QUARVEL_CHILD_TEST_KEEP");
  ::unsetenv("QUARVEL_CHILD_TEST_SET");
}

TEST(ChildProcess, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // The argument "sh" after the script becomes $0 and is not part of "$@". printf repeats its
  // format for each of the four that remain, so the bar ends each one and the empty last argument
  // shows as the second of the two closing bars.
  const auto out = run_child(
      ChildCommand{"/bin/sh", {"-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", "*", ""}, std::nullopt, {}}, "");
  EXPECT_EQ(out.standard_output, "a b|$HOME|*||");
}

TEST(ChildProcess, BareNamesAreSearchedOnPath) {
  EXPECT_TRUE(run_child(ChildCommand{"sh", {"-c", "exit 0"}, std::nullopt, {}}, "").exited_with(0));
}

TEST(ChildProcess, AProgramThatCannotStartThrowsTheSpawnError) {
  // An empty name, an absolute path that does not exist and a bare name found nowhere on PATH must
  // all report ENOENT.
  for (const char* program : {"", "/nonexistent/python", "quarvel-no-such-program-anywhere"}) {
    try {
      run_child(ChildCommand{program, {}, std::nullopt, {}}, "x");
      // ADD_FAILURE rather than FAIL, which would return from the test and leave the remaining
      // names untried.
      ADD_FAILURE() << program;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ENOENT) << program;
    }
  }
}

TEST(ChildProcess, BoundsEndTheChildAndAllItStarted) {
  using std::chrono::milliseconds;
  // No `status` means the child must have been killed, and a null `output` leaves the text
  // unchecked, as for the capped run, where only the flag and the signal matter.
  struct Case {
    const char* script;
    std::optional<milliseconds> time_limit;
    std::optional<std::size_t> output_cap;
    bool timed_out, capped;
    std::optional<int> status;
    const char* output;
  } cases[] = {
      {"sleep 30", milliseconds(200), std::nullopt, true, false, std::nullopt, ""},
      // The background sleep holds standard output open: only killing the
      // group lets the run end. What was written before stays; the limit
      // leaves a loaded machine time to write it.
      {"sleep 30 & echo started; wait", milliseconds(2000), std::nullopt, true, false, std::nullopt, "started\n"},
      // More than a widened pipe holds, so the writer is still running when
      // the cap is passed and is killed with the rest.
      {"(sleep 30; echo late) & head -c 8000000 /dev/zero", milliseconds(20000), 4096, false, true, std::nullopt,
       nullptr},
      {"echo within", milliseconds(20000), 4096, false, false, 0, "within\n"},
      {"printf 12345678", std::nullopt, 8, false, false, 0, "12345678"},  // at the cap is within it
  };
  for (const auto& c : cases) {
    ChildCommand command{"/bin/sh", {"-c", c.script}, std::nullopt, {}};
    command.time_limit = c.time_limit;
    command.output_cap = c.output_cap;
    const auto t0 = std::chrono::steady_clock::now();
    const auto out = run_child(command);
    // Ten seconds is below both the 30 second sleeps and the 20 second limits, so a capped run
    // passes only if the cap itself ended it, not the time limit or the sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << c.script;
    EXPECT_EQ(out.timed_out, c.timed_out) << c.script;
    EXPECT_EQ(out.output_capped, c.capped) << c.script;
    EXPECT_EQ(out.exit_status, c.status) << c.script;
    if (!c.status) {
      // A bound ends the child with SIGKILL, which a script cannot catch or ignore.
      EXPECT_EQ(out.signal, SIGKILL) << c.script;
    }
    if (c.output) {
      EXPECT_EQ(out.standard_output, c.output) << c.script;
    }
  }
}

TEST(ChildProcess, WithoutInputStandardInputIsTheNullDevice) {
  const auto out = run_child(python("import os, stat, sys\n"
                                    "print(stat.S_ISCHR(os.fstat(0).st_mode), repr(sys.stdin.read()))\n"));
  EXPECT_TRUE(out.exited_with(0));
  // True means that descriptor 0 is a character device, which a pipe is not, and the empty string
  // that reading it meets end of file at once.
  EXPECT_EQ(out.standard_output, "True ''\n");
  EXPECT_FALSE(out.timed_out);
  EXPECT_FALSE(out.output_capped);
}

}  // namespace
}  // namespace quarvel_platform::process
