// SPDX-License-Identifier: Apache-2.0
#include "process_mutex.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "crc32.h"

namespace our_test_namespace {

namespace {

// Linux leaves this union to the caller.
union SemArg {
  int val;
  semid_ds* buf;
  unsigned short* array;
};

// The fuzz build (TKR9K_MUTEX_OPEN_NO_WAIT) opens a token for every input and
// never takes its lock, so each open would wait in vain for the creator.
#ifdef TKR9K_MUTEX_OPEN_NO_WAIT
constexpr int kOpenWaitChecks = 0;
#else
constexpr int kOpenWaitChecks = 100;
#endif
constexpr useconds_t kOpenWaitPauseUs = 20;

// The set: the mutex, then the counter in two semaphores of 15 bits each (a
// semaphore holds at most 32767), low half first.
enum Semaphore : unsigned short { kMutexSem = 0, kCounterLowSem = 1, kCounterHighSem = 2, kSetSize = 3 };
constexpr int kCounterHalfBits = 15;
constexpr uint32_t kCounterHalfMask = (1u << kCounterHalfBits) - 1;

// Who in this process holds one semaphore. A forked child inherits its
// parent's records; the process id tells them apart from its own.
struct HolderRecord {
  pid_t pid = 0;
  pthread_t owner{};
  int count = 0;    // holds of the owner through all objects
  int objects = 0;  // objects open on the semaphore
};

struct HolderRecords {
  std::mutex lock;
  std::map<int, HolderRecord> bySemId;
};

// Never destroyed: objects of other libraries' static destructors may close late.
HolderRecords& Records() {
  static HolderRecords* records = new HolderRecords;
  return *records;
}

bool OwnedByCaller(const HolderRecord& record) {
  return record.count > 0 && record.pid == getpid() && pthread_equal(record.owner, pthread_self());
}

int WaitAndTake(int semId) {
  sembuf ops[2] = {{kMutexSem, 0, 0}, {kMutexSem, 1, SEM_UNDO}};
  int rc;
  do {
    rc = semop(semId, ops, 2);
  } while (rc == -1 && errno == EINTR);
  return rc == -1 ? kMutexSysError : kMutexOk;
}

int Give(int semId) {
  if (semctl(semId, kMutexSem, GETVAL) == 0) return kMutexOk;
  sembuf op = {kMutexSem, -1, SEM_UNDO};
  return semop(semId, &op, 1) == -1 ? kMutexSysError : kMutexOk;
}

int ReadCounterOf(int semId, uint32_t* value) {
  const int low = semctl(semId, kCounterLowSem, GETVAL);
  const int high = semctl(semId, kCounterHighSem, GETVAL);
  if (low == -1 || high == -1) return kMutexSysError;
  *value = static_cast<uint32_t>(high) << kCounterHalfBits | static_cast<uint32_t>(low);
  return kMutexOk;
}

}  // namespace

key_t StringToKey(const char* name) {
  static const CCRC32 crc;
  const uint32_t value = crc.GetCRC32(name);
  return value == 0 ? static_cast<key_t>(-1) : static_cast<key_t>(value);
}

CProcessMutex::CProcessMutex() = default;

CProcessMutex::~CProcessMutex() { Close(); }

int CProcessMutex::Create(const char* name) {
  std::lock_guard<std::mutex> guard(Records().lock);
  if (m_semId != -1) return kMutexExists;
  const key_t key = StringToKey(name);
  if (key == static_cast<key_t>(-1)) return kMutexNoKey;
  const int id = semget(key, kSetSize, IPC_CREAT | IPC_EXCL | 0666);
  if (id == -1) return errno == EEXIST ? kMutexExists : kMutexSysError;
  m_semId = id;
  ++Records().bySemId[id].objects;
  unsigned short values[kSetSize] = {0, 0, 0};
  SemArg arg{};
  arg.array = values;
  if (semctl(m_semId, 0, SETALL, arg) == -1) return kMutexSysError;
  m_created = true;
  return kMutexOk;
}

int CProcessMutex::Open(const char* name) {
  const key_t key = StringToKey(name);
  int id = -1;
  {
    std::lock_guard<std::mutex> guard(Records().lock);
    if (m_semId != -1) return kMutexNotOpenOrOpen;
    if (key == static_cast<key_t>(-1)) return kMutexNoKey;
    id = semget(key, 0, 0666);
    if (id == -1) return kMutexMissing;
    m_semId = id;
    ++Records().bySemId[id].objects;
  }
  // A creator sets the value before anyone operates on it; give it a moment.
  for (int check = 0; check < kOpenWaitChecks; ++check) {
    semid_ds info{};
    SemArg arg{};
    arg.buf = &info;
    if (semctl(id, 0, IPC_STAT, arg) == -1) return kMutexSysError;
    if (info.sem_otime != 0) {
      m_created = false;
      break;
    }
    usleep(kOpenWaitPauseUs);
  }
  return kMutexOk;
}

int CProcessMutex::Close() {
  std::lock_guard<std::mutex> guard(Records().lock);
  if (m_semId == -1) return kMutexOk;
  const auto found = Records().bySemId.find(m_semId);
  int rv = kMutexOk;
  if (found != Records().bySemId.end()) {
    HolderRecord& record = found->second;
    if (m_holds > 0 && record.pid == getpid() && record.count >= m_holds) {
      record.count -= m_holds;
      if (record.count == 0) rv = Give(m_semId);
    }
    if (--record.objects <= 0 && record.count == 0) Records().bySemId.erase(found);
  }
  m_holds = 0;
  m_semId = -1;
  return rv;
}

int CProcessMutex::ReMove(const char* name) {
  const key_t key = StringToKey(name);
  if (key == static_cast<key_t>(-1)) return kMutexNoKey;
  const int id = semget(key, 0, 0);
  if (id == -1) return kMutexMissing;
  semctl(id, 0, IPC_RMID);
  return kMutexOk;
}

int CProcessMutex::Lock() {
  int id = -1;
  {
    std::lock_guard<std::mutex> guard(Records().lock);
    if (m_semId == -1) return kMutexNotOpenOrOpen;
    HolderRecord& record = Records().bySemId[m_semId];
    if (OwnedByCaller(record)) {
      ++record.count;
      ++m_holds;
      return kMutexOk;
    }
    id = m_semId;
  }
  // Other threads of this process wait here too, in the kernel, like other processes.
  if (WaitAndTake(id) != kMutexOk) return kMutexSysError;
  std::lock_guard<std::mutex> guard(Records().lock);
  if (m_semId != id) {
    // Closed while this thread waited: the hold belongs to nobody.
    Give(id);
    return kMutexNotOpenOrOpen;
  }
  HolderRecord& record = Records().bySemId[id];
  record.pid = getpid();
  record.owner = pthread_self();
  record.count = 1;
  m_holds = 1;
  return kMutexOk;
}

int CProcessMutex::Unlock() {
  {
    std::lock_guard<std::mutex> guard(Records().lock);
    if (m_semId == -1) return kMutexNotOpenOrOpen;
    HolderRecord& record = Records().bySemId[m_semId];
    if (!OwnedByCaller(record) || m_holds == 0) return kMutexOk;
    --m_holds;
    if (--record.count > 0) return kMutexOk;
    if (Give(m_semId) != kMutexOk) return kMutexSysError;
  }
  usleep(1);
  return kMutexOk;
}

int CProcessMutex::ReadCounter(uint32_t* value) const {
  const int id = OpenId();
  return id == -1 ? kMutexNotOpenOrOpen : ReadCounterOf(id, value);
}

int CProcessMutex::AdvanceCounter(uint32_t* value) {
  const int id = OpenId();
  if (id == -1) return kMutexNotOpenOrOpen;
  uint32_t current = 0;
  const int rv = ReadCounterOf(id, &current);
  if (rv != kMutexOk) return rv;
  const uint32_t next = (current + 1) % kCounterModulus;
  // Both halves change in one operation, without SEM_UNDO: the count outlives
  // the process. A half that stays the same takes no operation, since an
  // operation of 0 would wait for the value 0.
  sembuf ops[2];
  size_t count = 0;
  for (const auto& [sem, shift] : {std::pair{kCounterLowSem, 0}, std::pair{kCounterHighSem, kCounterHalfBits}}) {
    const int delta =
        static_cast<int>(next >> shift & kCounterHalfMask) - static_cast<int>(current >> shift & kCounterHalfMask);
    if (delta != 0) ops[count++] = {sem, static_cast<short>(delta), IPC_NOWAIT};
  }
  if (semop(id, ops, count) == -1) return kMutexSysError;
  *value = next;
  return kMutexOk;
}

int CProcessMutex::OpenId() const {
  std::lock_guard<std::mutex> guard(Records().lock);
  return m_semId;
}

namespace {

int InterlockedAdd(const char* name, long* counter, long delta) {
  CProcessMutex mutex;
  int rv = mutex.Open(name);
  if (rv != kMutexOk) rv = mutex.Create(name);
  // Two processes that both found no mutex race to create it: the one that
  // lost opens the winner's instead of failing the update.
  if (rv == kMutexExists) rv = mutex.Open(name);
  if (rv != kMutexOk) return 0;
  if (mutex.Lock() != kMutexOk) return 0;
  *counter += delta;
  if (mutex.Unlock() != kMutexOk) return 0;
  if (delta < 0 && *counter == 0) mutex.Close();
  return 1;
}

}  // namespace

int InterlockedIncrement(const char* name, long* counter) { return InterlockedAdd(name, counter, 1); }

int InterlockedDecrement(const char* name, long* counter) { return InterlockedAdd(name, counter, -1); }

}  // namespace our_test_namespace
