// Run-time-library helpers over os::services(): directory search records,
// path splitting, ANSI-aware case mapping and comparison.
//
// Every function goes through the services in use, so a test that installs
// its own with os::ScopedServices sees these helpers follow it (code page,
// drives, current directory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/services.h"

namespace os {

// Filter bits a search may ask for (the class library's fa* values).
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

struct TSearchRec {
  int Time = 0;  // last-write time, local, packed as DOS date (high) and time (low)
  std::int64_t Size = 0;
  int Attr = 0;
  std::string Name;
  int ExcludeAttr = 0;
  HANDLE FindHandle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA FindData;
};

// An entry is returned unless it carries one of hidden, system, volume or
// directory that `attr` does not include. Return 0 on success, else the
// Win32 error code (ERROR_NO_MORE_FILES at the end). FindFirst closes its
// own handle when it fails; after a success the caller calls FindClose.
int FindFirst(const std::string& path, int attr, TSearchRec& f);
int FindNext(TSearchRec& f);
void FindClose(TSearchRec& f);

// "C:" for "C:\dir\x", "\\server\share" for "\\server\share\dir\x", else "".
std::string ExtractFileDrive(const std::string& path);
// The part after the last '\' or ':', stepping over double-byte pairs.
std::string ExtractFileName(const std::string& path);
// The part up to and including the last '\' or ':'.
std::string ExtractFilePath(const std::string& path);
// True for an existing entry that is not a directory.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// File-name case mapping: in a double-byte code page only A-Z / a-z change,
// so no trail byte is ever altered.
std::string AnsiLowerFileName(const std::string& s);
std::string AnsiUpperFileName(const std::string& s);
// Whole-text case mapping through CharUpperBuffA / CharLowerBuffA.
std::string AnsiUpperCase(const std::string& s);
std::string AnsiLowerCase(const std::string& s);
// CompareStringA for the user locale, with / without NORM_IGNORECASE;
// <0, 0, >0.
int AnsiCompareText(const std::string& a, const std::string& b);
int AnsiCompareStr(const std::string& a, const std::string& b);

// The current directory of the current drive ("" if it cannot be read).
std::string GetCurrentDir();

// Lead byte of a double-byte pair in the ANSI code page.
bool IsLeadByte(char c);
// The next character after `p` (one byte, or two for a lead byte followed by
// a non-NUL byte); never steps past the terminating NUL.
const char* CharNext(const char* p);
// Index of the last character of `s` that is one of `delims`, never matching
// a trail byte; std::string::npos if none.
std::size_t LastDelimiter(const std::string& delims, const std::string& s);

}  // namespace os
