#pragma once
// Files given by name that need not be regular files: reading an input whole,
// as every loader of images, settings and password files needs it, with a
// bound that fits the kind of file and without hanging on a pipe nobody
// writes into; and writing an output (a chip read back) so that a file is
// replaced whole or not at all while a pipe or a device is written into.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// The most bytes an image file may hold: the largest flash any chip has,
// written as Intel HEX (about three characters a byte) with room to spare.
inline constexpr std::size_t kMaxImageFileBytes = 64u << 20;

// Reads the file at path into out. A regular file larger than limit is
// refused before anything is read; a pipe or a character device (process
// substitution, /dev/stdin) is read as its data comes, until its writer
// closes it, and refused once it gives more than limit bytes. A folder,
// socket or block device is refused. The wait for a pipe ends when
// CancelInputReads() is called (from a signal handler, say): error then says
// so. False with the reason in error, out empty.
bool ReadBoundedFile(const std::string& path, std::size_t limit, std::string& out, std::string& error);

// The two steps of ReadBoundedFile for a reader that keeps the bytes itself
// (a password file, read into a buffer it wipes): OpenInputFile opens path
// for reading without blocking (-1 with the reason in error; stream tells
// whether it is a pipe or device), ReadInput reads up to n bytes, waiting for
// a stream's data until it comes or CancelInputReads() is called: the count,
// 0 at the end, -1 with the reason in error.
int OpenInputFile(const std::string& path, bool& stream, std::string& error);
long ReadInput(int fd, bool stream, void* buffer, std::size_t n, std::string& error);

// Whether path names something ReadBoundedFile reads as a stream (a pipe or
// a character device) rather than a regular file. False when it does not exist.
bool IsStreamFile(const std::string& path);

// Whether an output can go to path, asked before the work that makes it: a
// new or regular file (a symbolic link counts as the file it leads to) whose
// folder takes a file, a pipe some process reads, or a character device.
// False with the reason. A pipe's write end stays open from here to the
// write, so its reader does not see the end of its input before the bytes.
bool CheckOutputFile(const std::string& path, std::string& error);

// Writes bytes to path: a regular file (or the file a symbolic link leads
// to) is replaced whole by way of a temporary file beside it, keeping its
// permission bits; a pipe or character device is written into as it is;
// anything else is refused. A pipe no process reads is refused rather than
// waited for. A name of one of the process's own descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, process substitution, or a link to one) is
// written into that descriptor whatever it is open on, a file included: the
// file the shell opened for it keeps what was written before. A descriptor
// the program opened for itself (one marked to close on exec) is refused.
// False with the reason.
bool WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

// The descriptor the names of standard output (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1 and links to them) mean to CheckOutputFile and
// WriteOutputFile: 1 unless a program that pointed its descriptor 1 elsewhere
// (at standard error, say, to keep libraries' traces off its output) names
// here where its standard output went.
void SetStandardOutput(int fd);

// Ends every wait of ReadBoundedFile, now and later. Async-signal-safe.
void CancelInputReads();
bool InputReadsCancelled();

}  // namespace quillon
