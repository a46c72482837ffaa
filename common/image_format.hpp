#pragma once
// Files that are images of another kind than the programmer takes: an object
// file or an S-record file read as raw bytes would put its headers and text into
// the chip's flash and report success.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/cstring.hpp"

class FileIO;
class MFilePath;

namespace quillon {

// What the first bytes of a file plainly are when that is an image format
// the programmer does not take ("an ELF object file", "a Motorola S-record
// file"); empty otherwise (a raw image, however it begins).
std::string UntakenImageFormat(const uint8_t* head, size_t size);

// False, with the reason in err, when the file at path is plainly of such a
// format. The stream is opened on path and closed again.
bool ImageFormatTaken(FileIO& stream, const MFilePath& path, CString* err);

}  // namespace quillon
