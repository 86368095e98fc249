// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "support/process_mutex.h"

using namespace our_test_namespace;

namespace {

class ProcessMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A semaphore is visible to the whole system, so the name carries the process id and the test
    // name to keep runs apart.
    name_ = "tokra-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // System V semaphores outlive the process that made them, so one left by a failed test is
  // removed as well. The result is ignored because there may be none.
  void TearDown() override { CProcessMutex().ReMove(name_.c_str()); }

  int Semctl(int command) const {
    // Without IPC_CREAT this only looks the semaphore up; -1 means that it does not exist.
    const int id = semget(StringToKey(name_.c_str()), 0, 0);
    return id == -1 ? -1 : semctl(id, 0, command);
  }
  int SemaphoreValue() const { return Semctl(GETVAL); }
  // Threads and processes waiting in Lock, which waits for the value 0.
  int Waiters() const { return Semctl(GETZCNT); }
  // Polls without a time limit, so the count asked for must be one that the contenders will reach.
  void WaitForWaiters(int count) const {
    while (Waiters() != count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Runs body in a child process and returns its exit status.
  template <typename Body>
  static int InChild(Body body) {
    const pid_t pid = fork();
    // _exit keeps the child from running the test program's exit handlers and from flushing output
    // buffers copied from the parent. The body's result must fit an exit status, 0 to 255.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string name_;
};

TEST_F(ProcessMutexTest, ResultCodesForBadStates) {
  CProcessMutex mutex;
  // The same code stands for an object that is not open yet and, in the last check, for one that
  // already is.
  EXPECT_EQ(mutex.Lock(), kMutexNotOpenOrOpen);
  EXPECT_EQ(mutex.Unlock(), kMutexNotOpenOrOpen);
  EXPECT_EQ(mutex.Open(name_.c_str()), kMutexMissing);
  EXPECT_EQ(mutex.ReMove(name_.c_str()), kMutexMissing);
  EXPECT_EQ(mutex.Create(""), kMutexNoKey);
  EXPECT_EQ(mutex.Create(name_.c_str()), kMutexOk);
  EXPECT_EQ(mutex.Create(name_.c_str()), kMutexExists);
  EXPECT_EQ(mutex.Open(name_.c_str()), kMutexNotOpenOrOpen);
}

TEST_F(ProcessMutexTest, SecondProcessCreateFindsItAndOpens) {
  CProcessMutex creator;
  ASSERT_EQ(creator.Create(name_.c_str()), kMutexOk);
  const std::string name = name_;
  EXPECT_EQ(InChild([&] {
              CProcessMutex other;
              // Create does not open a semaphore that it finds, so Open must follow. The exit
              // codes 1 and 2 tell which step failed.
              if (other.Create(name.c_str()) != kMutexExists) return 1;
              return other.Open(name.c_str()) == kMutexOk ? 0 : 2;  // never locked: bounded wait
            }),
            0);
}

TEST_F(ProcessMutexTest, RecursiveHoldExcludesOtherProcessUntilFullyReleased) {
  CProcessMutex mutex;
  ASSERT_EQ(mutex.Create(name_.c_str()), kMutexOk);
  // Three locks by one thread need three unlocks before anyone else gets in.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mutex.Lock(), kMutexOk);

  // The child writes a byte here once it holds the mutex, so an empty pipe means that it is still
  // outside.
  int acquired[2];
  ASSERT_EQ(pipe(acquired), 0);
  const std::string name = name_;
  const pid_t child = fork();
  if (child == 0) {
    CProcessMutex other;
    if (other.Open(name.c_str()) != kMutexOk || other.Lock() != kMutexOk) _exit(1);
    [[maybe_unused]] auto n = write(acquired[1], "x", 1);
    other.Unlock();
    _exit(0);
  }
  pollfd waiting{acquired[0], POLLIN, 0};
  // The child must be blocked in Lock before the first unlock, or the checks below would prove
  // nothing.
  WaitForWaiters(1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(mutex.Unlock(), kMutexOk);
    EXPECT_EQ(Waiters(), 1) << "other process got in after " << i + 1 << " unlocks";
    // A timeout of 0 only looks whether the byte has come and does not wait for it.
    EXPECT_EQ(poll(&waiting, 1, 0), 0);
  }
  ASSERT_EQ(mutex.Unlock(), kMutexOk);
  // The third unlock lets the child in; ten seconds is the limit for its byte to arrive.
  EXPECT_EQ(poll(&waiting, 1, 10000), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(acquired[0]);
  close(acquired[1]);
}

TEST_F(ProcessMutexTest, KernelReleasesHoldOfADeadProcess) {
  CProcessMutex mutex;
  ASSERT_EQ(mutex.Create(name_.c_str()), kMutexOk);
  const std::string name = name_;
  EXPECT_EQ(InChild([&] {
              CProcessMutex other;
              if (other.Open(name.c_str()) != kMutexOk || other.Lock() != kMutexOk) return 1;
              return 0;  // exits holding the mutex
            }),
            0);
  // InChild has already waited for the child's end, and the child never called Unlock, so the
  // value must have gone back to 0 without it.
  EXPECT_EQ(SemaphoreValue(), 0);
  EXPECT_EQ(mutex.Lock(), kMutexOk);
  EXPECT_EQ(SemaphoreValue(), 1);
  EXPECT_EQ(mutex.Unlock(), kMutexOk);
}

TEST_F(ProcessMutexTest, UnlockFromAnotherThreadChangesNothing) {
  CProcessMutex mutex;
  ASSERT_EQ(mutex.Create(name_.c_str()), kMutexOk);
  ASSERT_EQ(mutex.Lock(), kMutexOk);
  int result = -1;
  std::thread([&] { result = mutex.Unlock(); }).join();
  // An unlock by a thread that is not the owner still answers kMutexOk, so the code alone does not
  // show a release; the semaphore's value does.
  EXPECT_EQ(result, kMutexOk);
  EXPECT_EQ(SemaphoreValue(), 1);
  EXPECT_EQ(mutex.Close(), kMutexOk);  // releases the owner's hold
  EXPECT_EQ(SemaphoreValue(), 0);
}

TEST_F(ProcessMutexTest, InterlockedCountersUpdateAndReportFailure) {
  long counter = 0;
  // The return value 1 means success and is not the new count, which is read from the counter. The
  // test never calls Create, so the function must set up the semaphore itself.
  EXPECT_EQ(InterlockedIncrement(name_.c_str(), &counter), 1);
  EXPECT_EQ(InterlockedIncrement(name_.c_str(), &counter), 1);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(InterlockedDecrement(name_.c_str(), &counter), 1);
  EXPECT_EQ(InterlockedDecrement(name_.c_str(), &counter), 1);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(SemaphoreValue(), 0);
  EXPECT_EQ(InterlockedIncrement("", &counter), 0);
}

// A counter in memory shared by two processes adds up only if the mutex keeps
// their read-modify-write steps apart.
TEST_F(ProcessMutexTest, InterlockedCountersAddUpAcrossProcesses) {
  constexpr int kRounds = 300;
  // MAP_SHARED keeps one counter for both processes after the fork; with ordinary memory each
  // would count to 300 in its own copy.
  void* shared = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  long* counter = static_cast<long*>(shared);
  *counter = 0;
  const std::string name = name_;
  const auto addRounds = [&] {
    for (int i = 0; i < kRounds; ++i) {
      if (InterlockedIncrement(name.c_str(), counter) != 1) return 1;
    }
    return 0;
  };
  const pid_t child = fork();
  if (child == 0) _exit(addRounds());
  EXPECT_EQ(addRounds(), 0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Both processes add 300 at the same time. A lost update would leave the sum below 600.
  EXPECT_EQ(*counter, 2 * kRounds);
  munmap(shared, sizeof(long));
}

// Threads of one process wait for each other in the kernel, as processes do.
TEST_F(ProcessMutexTest, ThreadsExcludeEachOtherThroughTheirOwnObjects) {
  CProcessMutex mutex;
  ASSERT_EQ(mutex.Create(name_.c_str()), kMutexOk);
  ASSERT_EQ(mutex.Lock(), kMutexOk);
  std::atomic<bool> released{false};
  std::future<bool> other = std::async(std::launch::async, [&] {
    CProcessMutex own;
    if (own.Open(name_.c_str()) != kMutexOk || own.Lock() != kMutexOk) return false;
    // The flag is set just before the owner unlocks, so reading true here shows that Lock really
    // waited.
    const bool afterRelease = released;
    return own.Unlock() == kMutexOk && afterRelease;
  });
  // Setting the flag before the thread is blocked would make it true even if Lock had not waited.
  WaitForWaiters(1);
  released = true;
  ASSERT_EQ(mutex.Unlock(), kMutexOk);
  EXPECT_TRUE(other.get());
  EXPECT_EQ(SemaphoreValue(), 0);
}

// One record of owner and count per semaphore: a thread holding the mutex
// through one object does not wait on itself through another.
TEST_F(ProcessMutexTest, AThreadHoldsTheMutexThroughEveryObjectOfTheName) {
  CProcessMutex first;
  CProcessMutex second;
  ASSERT_EQ(first.Create(name_.c_str()), kMutexOk);
  ASSERT_EQ(second.Open(name_.c_str()), kMutexOk);
  ASSERT_EQ(first.Lock(), kMutexOk);
  ASSERT_EQ(second.Lock(), kMutexOk);
  // The second lock only raises the count in the shared record; the semaphore stays at 1.
  EXPECT_EQ(SemaphoreValue(), 1);
  EXPECT_EQ(second.Unlock(), kMutexOk);
  EXPECT_EQ(second.Unlock(), kMutexOk);  // holds nothing more: changes nothing
  EXPECT_EQ(SemaphoreValue(), 1);
  EXPECT_EQ(first.Unlock(), kMutexOk);
  EXPECT_EQ(SemaphoreValue(), 0);
}

// Closing an object gives up the holds taken through it, even when another
// thread took them; the holds of other objects stay.
TEST_F(ProcessMutexTest, CloseGivesUpTheObjectsHoldsFromAnyThread) {
  CProcessMutex closed;
  CProcessMutex kept;
  ASSERT_EQ(closed.Create(name_.c_str()), kMutexOk);
  ASSERT_EQ(kept.Open(name_.c_str()), kMutexOk);
  // The first promise reports that the three holds are taken; the second keeps the holder thread
  // alive while this thread closes the object.
  std::promise<void> locked;
  std::promise<void> finish;
  std::thread holder([&] {
    EXPECT_EQ(closed.Lock(), kMutexOk);
    EXPECT_EQ(closed.Lock(), kMutexOk);
    EXPECT_EQ(kept.Lock(), kMutexOk);
    locked.set_value();
    finish.get_future().wait();
    EXPECT_EQ(kept.Unlock(), kMutexOk);
  });
  locked.get_future().wait();
  EXPECT_EQ(closed.Close(), kMutexOk);
  // The two holds through the closed object are gone and the one through the other object remains,
  // so the mutex is still held.
  EXPECT_EQ(SemaphoreValue(), 1);
  finish.set_value();
  holder.join();
  EXPECT_EQ(SemaphoreValue(), 0);
}

}  // namespace

// The counter beside the mutex: every process that opens the name sees one
// count, kept when a process ends, carried from the low half of the set to
// the high one and back to 0 at the modulus.
TEST_F(ProcessMutexTest, CounterIsSharedAndCarries) {
  CProcessMutex mutex;
  uint32_t value = 99;
  EXPECT_EQ(mutex.ReadCounter(&value), kMutexNotOpenOrOpen);
  EXPECT_EQ(mutex.AdvanceCounter(&value), kMutexNotOpenOrOpen);
  ASSERT_EQ(mutex.Create(name_.c_str()), kMutexOk);
  ASSERT_EQ(mutex.ReadCounter(&value), kMutexOk);
  EXPECT_EQ(value, 0u);
  const std::string name = name_;
  EXPECT_EQ(InChild([&] {
              CProcessMutex other;
              uint32_t advanced = 0;
              if (other.Open(name.c_str()) != kMutexOk || other.Lock() != kMutexOk) return 1;
              return other.AdvanceCounter(&advanced) == kMutexOk && advanced == 1 ? 0 : 2;
            }),
            0);
  ASSERT_EQ(mutex.ReadCounter(&value), kMutexOk);
  EXPECT_EQ(value, 1u);

  const int id = semget(StringToKey(name_.c_str()), 0, 0);
  struct Case {
    int low, high;   // the halves before
    uint32_t after;  // the count after one advance
  };
  for (const Case& c : {Case{32767, 0, 32768}, Case{32767, 32767, 0}, Case{5, 2, 2u << 15 | 6}}) {
    ASSERT_EQ(semctl(id, 1, SETVAL, c.low), 0);
    ASSERT_EQ(semctl(id, 2, SETVAL, c.high), 0);
    ASSERT_EQ(mutex.AdvanceCounter(&value), kMutexOk);
    EXPECT_EQ(value, c.after);
    ASSERT_EQ(mutex.ReadCounter(&value), kMutexOk);
    EXPECT_EQ(value, c.after);
  }
  EXPECT_EQ(SemaphoreValue(), 0);  // the mutex itself stays free
}

// A set made with the mutex alone has no counter; asking for it fails and
// leaves the mutex usable.
TEST_F(ProcessMutexTest, SetWithoutCounterFailsTheCounterOnly) {
  ASSERT_NE(semget(StringToKey(name_.c_str()), 1, IPC_CREAT | IPC_EXCL | 0666), -1);
  CProcessMutex mutex;
  ASSERT_EQ(mutex.Open(name_.c_str()), kMutexOk);
  uint32_t value = 0;
  EXPECT_EQ(mutex.ReadCounter(&value), kMutexSysError);
  EXPECT_EQ(mutex.AdvanceCounter(&value), kMutexSysError);
  EXPECT_EQ(mutex.Lock(), kMutexOk);
  EXPECT_EQ(mutex.Unlock(), kMutexOk);
}
