// SPDX-License-Identifier: Apache-2.0
// The library's diagnostic log. A configuration file decides per tag whether and
// where messages are written; without one nothing is written.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "export.h"

inline constexpr unsigned long MSGLOG_LEVEL_INFO = 1;
inline constexpr unsigned long MSGLOG_LEVEL_WARNING = 0x10;
inline constexpr unsigned long MSGLOG_LEVEL_ERROR = 0x100;
inline constexpr unsigned long MSGLOG_LEVEL_NONE = 0x1000;

inline constexpr char kTkr9kLogTag[] = "TSP_TKR9K";
inline constexpr char kDefaultLogFile[] = "/tmp/Keyvane.log";

class TKR9K_EXPORT CMsgLog {
 public:
  CMsgLog();
  // Tests point the log file somewhere private.
  explicit CMsgLog(std::string logFilePath);
  virtual ~CMsgLog();

  bool CanOutput() const;
  bool NeedReadConfigure() const;
  bool ReadConfigure();
  bool CheckTagLevel(const char* tag, unsigned long level);
  void SetTagName(const char* tag);
  void SetLevel(unsigned long level);
  void SetEnvRoot(const char* root);
  void SetPosition(const char* file, unsigned long line);
  // Where the last written line was logged from: function (or file) and line.
  std::string PositionFile() const;
  unsigned long PositionLine() const;
  void LogString(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogBinary(const unsigned char* bytes, unsigned long length);
  void _DoLog(const char* text);

  // Held by a log point from the tag check to the written line, so lines of
  // concurrent threads never interleave; every member above takes it too.
  std::recursive_mutex& LineLock() { return m_lineLock; }

 private:
  void VLogString(const char* format, va_list args);
  void ApplyConfigLine(std::string line, unsigned long& defaultLevel);

  unsigned long m_level = MSGLOG_LEVEL_NONE;
  std::string m_positionFile;
  unsigned long m_positionLine = 0;
  char m_buffer[512] = {};
  std::string m_tagName;
  std::map<std::string, unsigned long> m_tagTable;
  bool m_canOutput = true;
  bool m_needConfigure = true;
  bool m_logToFile = false;
  bool m_logToStdout = false;
  bool m_logToDbgView = false;
  bool m_logFunctionCall = false;
  bool m_showUndefinedTags = false;
  std::string m_envRoot;
  std::string m_logFilePath;
  mutable std::recursive_mutex m_lineLock;
};

// Scope logger for the loading module: records entry and exit in g_szFuncInOutInfo.
class TKR9K_EXPORT CMsgLogFuncInOut {
 public:
  CMsgLogFuncInOut(const char* tag, const char* functionName);
  virtual ~CMsgLogFuncInOut();

 private:
  char m_functionName[128];
  char m_tagName[64];
};

TKR9K_EXPORT CMsgLog* get_msg_logger();
TKR9K_EXPORT std::string msglog_BinaryToHexStr(const unsigned char* bytes, unsigned long length);
// mode bit 1: drop leading blanks; mode 3: then cut at the first remaining blank.
TKR9K_EXPORT std::string msglog_RemoveSpaceChar(const std::string& text, int mode);

extern "C" TKR9K_EXPORT char g_szFuncInOutInfo[128];

// One log point: reads the configuration on first use, writes if the tag's level
// allows, never changes errno or the caller's result.
TKR9K_EXPORT void msglog_Write(const char* tag, unsigned long level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The same log point, recording the function and line of the caller in the
// log's position fields (not part of the written line).
void msglog_WriteAt(const char* function, unsigned long line, const char* tag, unsigned long level, const char* format,
                    ...) __attribute__((format(printf, 5, 6)));

// The same log point on a given logger (tests use private ones).
void msglog_WriteTo(CMsgLog& logger, const char* tag, unsigned long level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define TKR9K_LOG_ERROR(...) msglog_WriteAt(__func__, __LINE__, kTkr9kLogTag, MSGLOG_LEVEL_ERROR, __VA_ARGS__)

// The library's one error idiom. A failing condition logs its line and returns
// its code:
//   TKR9K_CHECK(pKey == nullptr, TR_ARGUMENTS_BAD, "Invalid Param(pBuffer1).");
#define TKR9K_CHECK(condition, code, ...) \
  do {                                    \
    if (condition) {                      \
      TKR9K_LOG_ERROR(__VA_ARGS__);       \
      return (code);                      \
    }                                     \
  } while (0)

// A failing call (non-zero result) passes its result on, first logging its
// line when a format is given; the result is the format's one argument:
//   TKR9K_TRY(cmd_SelectAppDF(), "ChangeDir failed! rv = 0x%x");
//   TKR9K_TRY(RequireApp());
#define TKR9K_TRY(call, ...)                               \
  do {                                                     \
    if (const uint32_t tkr9k_rv = (call); tkr9k_rv != 0) { \
      __VA_OPT__(TKR9K_LOG_ERROR(__VA_ARGS__, tkr9k_rv);)  \
      return tkr9k_rv;                                     \
    }                                                      \
  } while (0)
