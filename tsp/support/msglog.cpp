// SPDX-License-Identifier: Apache-2.0
#include "msglog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

char g_szFuncInOutInfo[128];

namespace {

constexpr char kColourError[] = "\033[1;33;41m";
constexpr char kColourWarning[] = "\033[1;37;44m";
// Has to follow each coloured line, or the terminal keeps the colour for later output.
constexpr char kColourReset[] = "\033[0m";

// Returns 0 for an unknown name. ReadConfigure later replaces a 0 in the tag table with the
// default level.
unsigned long LevelFromName(const std::string& name) {
  if (name == "info") return MSGLOG_LEVEL_INFO;
  if (name == "warning") return MSGLOG_LEVEL_WARNING;
  if (name == "error") return MSGLOG_LEVEL_ERROR;
  if (name == "none") return MSGLOG_LEVEL_NONE;
  return 0;
}

// Appends one line without following a symbolic link, and only to a regular
// file of this user with no other name: /tmp is shared, and a planted link,
// hard link or another user's file must not redirect the log. Opening does not
// wait: a FIFO planted there would otherwise block every thread's next line.
void AppendLine(const std::string& path, const char* text) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd == -1) return;
  struct stat info {};
  // The checks use the open descriptor, not the path, so the file examined is the file written
  // even if the name is replaced meanwhile.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1) {
    // Text and newline go out in a single write, so with O_APPEND another process's line is not
    // placed between them.
    std::string line(text);
    line += '\n';
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  }
  close(fd);
}

// Every format returned must take the same four arguments in the same order: tag, process id,
// thread id, time. VLogString passes them whichever one is chosen.
const char* LevelPrefix(unsigned long level) {
  if (level == MSGLOG_LEVEL_ERROR) return "[%s %X-%lX] [%s] ERR: >> ";
  if (level == MSGLOG_LEVEL_WARNING) return "[%s %X-%lX] [%s] WRN: ";
  return "[%s %X-%lX] [%s] ";
}

}  // namespace

CMsgLog::CMsgLog() : CMsgLog(kDefaultLogFile) {}

CMsgLog::CMsgLog(std::string logFilePath) : m_logFilePath(std::move(logFilePath)) {}

CMsgLog::~CMsgLog() = default;

bool CMsgLog::CanOutput() const {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  return m_canOutput;
}

bool CMsgLog::NeedReadConfigure() const {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  return m_needConfigure;
}

// Null becomes an empty string here and in the setters below, since a std::string must not be
// assigned a null pointer.
void CMsgLog::SetTagName(const char* tag) {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  m_tagName = tag ? tag : "";
}

void CMsgLog::SetLevel(unsigned long level) {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  m_level = level;
}

// Has to run before the first successful ReadConfigure to affect log points, which do not read the
// file again after that.
void CMsgLog::SetEnvRoot(const char* root) {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  m_envRoot = root ? root : "";
}

void CMsgLog::SetPosition(const char* file, unsigned long line) {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  m_positionFile = file ? file : "";
  m_positionLine = line;
}

std::string CMsgLog::PositionFile() const {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  return m_positionFile;
}

unsigned long CMsgLog::PositionLine() const {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  return m_positionLine;
}

// If the file cannot be opened, m_needConfigure stays true, so the next log point tries again.
bool CMsgLog::ReadConfigure() {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  const std::string root = m_envRoot.empty() ? "." : m_envRoot;
  std::ifstream file(root + "/" + "conf" + "/" + "msglog.cfg");
  if (!file) return false;

  unsigned long defaultLevel = MSGLOG_LEVEL_NONE;
  std::string line;
  while (std::getline(file, line)) ApplyConfigLine(line, defaultLevel);
  // Defaults are filled in after the whole file is read, so LOG_DEFAULT_LEVEL may stand before or
  // after the tags it applies to. Without it they get MSGLOG_LEVEL_NONE.
  for (auto& [tag, level] : m_tagTable)
    if (level == 0) level = defaultLevel;

  if (m_logToStdout && (stdout == nullptr || stderr == nullptr)) m_logToStdout = false;
  m_needConfigure = false;
  return true;
}

// Takes a bare switch or a key and level pair. "TSP_TKR9K = error" splits at the equals sign, and
// mode 3 trims the halves to "TSP_TKR9K" and "error", so the table gets 0x100 for that tag. A
// repeated tag keeps its last level.
void CMsgLog::ApplyConfigLine(std::string line, unsigned long& defaultLevel) {
  line = msglog_RemoveSpaceChar(line, 1);
  if (line.empty() || line[0] == '#' || line[0] == ';') return;
  if (line == "LOG_TO_FILE") m_logToFile = true;
  else if (line == "LOG_TO_STDOUT") m_logToStdout = true;
  else if (line == "LOG_TO_DBGVIEW") m_logToDbgView = true;
  else if (line == "LOG_FUNCTION_CALL") m_logFunctionCall = true;
  else if (line == "SHOW_UNDEFINED_TAGNAME") m_showUndefinedTags = true;
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return;
  const std::string key = msglog_RemoveSpaceChar(line.substr(0, equals), 3);
  const unsigned long level = LevelFromName(msglog_RemoveSpaceChar(line.substr(equals + 1), 3));
  if (key == "LOG_DEFAULT_LEVEL") {
    if (level != 0) defaultLevel = level;
  } else {
    m_tagTable[key] = level;
  }
}

bool CMsgLog::CheckTagLevel(const char* tag, unsigned long level) {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  const auto found = m_tagTable.find(tag ? tag : "");
  if (found == m_tagTable.end()) {
    if (m_showUndefinedTags) {
      m_level = MSGLOG_LEVEL_WARNING;
      _DoLog(("WRN: Undefined tag: [" + std::string(tag ? tag : "") + "].").c_str());
    }
    return false;
  }
  // The table holds the lowest level that passes. With warning (0x10), an error (0x100) is written
  // and an info (1) is not; none (0x1000) lies above all three.
  return level >= found->second;
}

void CMsgLog::LogString(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  va_list args;
  va_start(args, format);
  VLogString(format, args);
  va_end(args);
}

void CMsgLog::VLogString(const char* format, va_list args) {
  if (format == nullptr || *format == '\0') return;
  std::memset(m_buffer, 0, sizeof m_buffer);

  char timeText[32] = "0000-00-00 00:00:00";
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) {
    const unsigned long savedLevel = m_level;
    m_level = MSGLOG_LEVEL_WARNING;
    _DoLog("MSGLOG:: Can not get time.");
    m_level = savedLevel;
  } else {
    strftime(timeText, sizeof timeText, "%Y-%m-%d %H:%M:%S", &local);
  }

  const size_t capacity = sizeof m_buffer - 1;
  int used = snprintf(m_buffer, capacity + 1, LevelPrefix(m_level), m_tagName.c_str(), static_cast<unsigned>(getpid()),
                      static_cast<unsigned long>(pthread_self()), timeText);
  if (used < 0) return;
  if (static_cast<size_t>(used) < capacity) vsnprintf(m_buffer + used, capacity + 1 - used, format, args);
  _DoLog(m_buffer);
}

// Holding the lock across both calls keeps the dump directly under its heading. The dump skips
// m_buffer, so its 512 bytes do not limit it.
void CMsgLog::LogBinary(const unsigned char* bytes, unsigned long length) {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  LogString("%s", "BINARY DATA (hex):");
  _DoLog(msglog_BinaryToHexStr(bytes, length).c_str());
}

void CMsgLog::_DoLog(const char* text) {
  std::lock_guard<std::recursive_mutex> guard(m_lineLock);
  if (m_logToStdout) {
    // The level affects only the colour here; filtering has already happened in CheckTagLevel.
    const bool coloured = m_level == MSGLOG_LEVEL_ERROR || m_level == MSGLOG_LEVEL_WARNING;
    if (m_level == MSGLOG_LEVEL_ERROR) fputs(kColourError, stderr);
    if (m_level == MSGLOG_LEVEL_WARNING) fputs(kColourWarning, stderr);
    fputs(text, stderr);
    if (coloured) fputs(kColourReset, stderr);
    fputc('\n', stderr);
    fflush(stderr);
  }
  if (m_logToFile) AppendLine(m_logFilePath, text);
}

CMsgLog* get_msg_logger() {
  // Constructed on the first call, which C++ makes thread-safe, and shared by all later callers.
  static CMsgLog logger;
  return &logger;
}

std::string msglog_BinaryToHexStr(const unsigned char* bytes, unsigned long length) {
  std::string dump;
  if (bytes == nullptr) return dump;
  char entry[4];
  for (unsigned long rowStart = 0; rowStart < length; rowStart += 16) {
    const unsigned long count = std::min<unsigned long>(16, length - rowStart);
    dump += "    ";
    for (unsigned long i = 0; i < count; ++i) {
      snprintf(entry, sizeof entry, "%02X ", bytes[rowStart + i]);
      dump += entry;
      // A full row takes 16 * 3 + 2 = 50 characters. Ten bytes take 30 plus 2 for the dash, so 18
      // blanks follow; eight bytes get no dash and 26 blanks.
      if (i == 7 && count > 8) dump += "- ";
    }
    // The hexadecimal column is always 50 characters wide.
    dump.append(50 - 3 * count - (count > 8 ? 2 : 0), ' ');
    dump += "    ";
    for (unsigned long i = 0; i < count; ++i) {
      // Must stay unsigned: isprint is undefined for negative values other than EOF.
      const unsigned char c = bytes[rowStart + i];
      dump += std::isprint(c) ? static_cast<char>(c) : '.';
    }
    // Only a full row ends with a newline, so a shorter last row leaves the ending to the caller.
    if (count == 16) dump += '\n';
  }
  return dump;
}

std::string msglog_RemoveSpaceChar(const std::string& text, int mode) {
  std::string result = text;
  if (mode & 1)
    result.erase(
        0, result.find_first_not_of(" \t") == std::string::npos ? result.size() : result.find_first_not_of(" \t"));
  if (mode == 3) {
    const size_t blank = result.find_first_of(" \t");
    if (blank != std::string::npos) result.erase(blank);
  }
  return result;
}

CMsgLogFuncInOut::CMsgLogFuncInOut(const char* tag, const char* functionName) {
  snprintf(m_tagName, sizeof m_tagName, "%s", tag ? tag : "");
  snprintf(m_functionName, sizeof m_functionName, "%s",
           functionName && *functionName ? functionName : "Function_Name_Not_Define");
  // The fixed text is 11 characters, so 116 of the name plus the terminator fill the 128 bytes
  // exactly. The destructor's text has the same length.
  snprintf(g_szFuncInOutInfo, sizeof g_szFuncInOutInfo, "  >> Enter %.116s", m_functionName);
}

CMsgLogFuncInOut::~CMsgLogFuncInOut() {
  snprintf(g_szFuncInOutInfo, sizeof g_szFuncInOutInfo, "  << Leave %.116s", m_functionName);
}

namespace {

// Shared body of the write functions. It consumes args, while the caller keeps va_start and
// va_end.
void WriteLine(CMsgLog& logger, const char* function, unsigned long line, const char* tag, unsigned long level,
               const char* format, va_list args) {
  // File and console calls may change errno, so it is saved first and restored once the lock is
  // released.
  const int savedErrno = errno;
  {
    std::lock_guard<std::recursive_mutex> guard(logger.LineLock());
    if (logger.CanOutput() && (!logger.NeedReadConfigure() || logger.ReadConfigure()) &&
        logger.CheckTagLevel(tag, level)) {
      logger.SetPosition(function, line);
      logger.SetTagName(tag);
      logger.SetLevel(level);
      char message[512];
      vsnprintf(message, sizeof message, format, args);
      // The finished message is passed as an argument, not as the format, so a percent sign in it
      // is not interpreted again.
      logger.LogString("%s", message);
    }
  }
  errno = savedErrno;
}

}  // namespace

void msglog_Write(const char* tag, unsigned long level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Null and 0 clear the stored position when the line is written, so it never refers to an
  // earlier log point.
  WriteLine(*get_msg_logger(), nullptr, 0, tag, level, format, args);
  va_end(args);
}

void msglog_WriteAt(const char* function, unsigned long line, const char* tag, unsigned long level, const char* format,
                    ...) {
  va_list args;
  va_start(args, format);
  WriteLine(*get_msg_logger(), function, line, tag, level, format, args);
  va_end(args);
}

void msglog_WriteTo(CMsgLog& logger, const char* tag, unsigned long level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(logger, nullptr, 0, tag, level, format, args);
  va_end(args);
}
