#include "process_mutex.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cerrno>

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

bool CalledByOwner(pthread_t owner, int count) { return count > 0 && pthread_equal(owner, pthread_self()); }

}  // namespace

key_t StringToKey(const char* name) {
  static const CCRC32 crc;
  const uint32_t value = crc.GetCRC32(name);
  return value == 0 ? static_cast<key_t>(-1) : static_cast<key_t>(value);
}

CProcessMutex::CProcessMutex() = default;

CProcessMutex::~CProcessMutex() {
  if (m_semId != -1) Close();
}

int CProcessMutex::Create(const char* name) {
  if (m_semId != -1) return kMutexExists;
  const key_t key = StringToKey(name);
  if (key == static_cast<key_t>(-1)) return kMutexNoKey;
  const int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
  if (id == -1) return errno == EEXIST ? kMutexExists : kMutexSysError;
  m_semId = id;
  unsigned short values[1] = {0};
  SemArg arg{};
  arg.array = values;
  if (semctl(m_semId, 0, SETALL, arg) == -1) return kMutexSysError;
  m_created = true;
  return kMutexOk;
}

int CProcessMutex::Open(const char* name) {
  if (m_semId != -1) return kMutexNotOpenOrOpen;
  const key_t key = StringToKey(name);
  if (key == static_cast<key_t>(-1)) return kMutexNoKey;
  const int id = semget(key, 0, 0666);
  if (id == -1) return kMutexMissing;
  m_semId = id;
  // A creator sets the value before anyone operates on it; give it a moment.
  for (int check = 0; check < kOpenWaitChecks; ++check) {
    semid_ds info{};
    SemArg arg{};
    arg.buf = &info;
    if (semctl(m_semId, 0, IPC_STAT, arg) == -1) return kMutexSysError;
    if (info.sem_otime != 0) {
      m_created = false;
      break;
    }
    usleep(kOpenWaitPauseUs);
  }
  return kMutexOk;
}

int CProcessMutex::Close() {
  while (m_semId != -1 && CalledByOwner(m_owner, m_count)) {
    if (Unlock() != kMutexOk) break;
  }
  m_semId = -1;
  return kMutexOk;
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
  if (m_semId == -1) return kMutexNotOpenOrOpen;
  if (CalledByOwner(m_owner, m_count)) {
    ++m_count;
    return kMutexOk;
  }
  sembuf ops[2] = {{0, 0, 0}, {0, 1, SEM_UNDO}};
  int rc;
  do {
    rc = semop(m_semId, ops, 2);
  } while (rc == -1 && errno == EINTR);
  if (rc == -1) return kMutexSysError;
  m_owner = pthread_self();
  m_count = 1;
  return kMutexOk;
}

int CProcessMutex::Unlock() {
  if (m_semId == -1) return kMutexNotOpenOrOpen;
  if (!CalledByOwner(m_owner, m_count)) return kMutexOk;
  if (--m_count > 0) return kMutexOk;
  if (semctl(m_semId, 0, GETVAL) != 0) {
    m_owner = 0;
    sembuf op = {0, -1, SEM_UNDO};
    if (semop(m_semId, &op, 1) == -1) return kMutexSysError;
    usleep(1);
  }
  return kMutexOk;
}

namespace {

int InterlockedAdd(const char* name, long* counter, long delta) {
  CProcessMutex mutex;
  if (mutex.Open(name) != kMutexOk && mutex.Create(name) != kMutexOk) return 0;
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
